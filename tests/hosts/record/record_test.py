"""The recording, read back by another decoder (Pillow) and set against the run's own screenshots.

usage: record_test.py LENS_EXECUTABLE SOURCE_DIR [unittest arguments]

Each case runs the built lens headless in a scratch folder. Frames are compared as RGB pixels: a
screenshot is shown the way the recording documents it, its palette narrowed to the DAC's 6 bits
and widened again by rounding, and scaled by nearest neighbour with each pixel sampled at its
centre.
"""

import os
import pty
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

LENS = None
PICTURE = None  # the default picture
CLIP = None  # the README's clip of it
CLIP_FRAMES = 350

CYCLE = 2574  # frames in a period of the lens's motion
COLUMNS, ROWS = 320, 200


def dac_colour(component):
    """An 8-bit palette component as the DAC shows it: its top 6 bits widened with rounding."""
    return ((component >> 2) * 255 + 31) // 63


def shown(bmp, width, height):
    """The screenshot `bmp` as a width x height RGB picture, as the recording shows it."""
    with Image.open(bmp) as shot:
        palette = shot.getpalette()
        indices = shot.tobytes()
        assert shot.size == (COLUMNS, ROWS)
    colours = [tuple(dac_colour(c) for c in palette[3 * i:3 * i + 3]) for i in range(256)]
    columns = [(2 * x + 1) * COLUMNS // (2 * width) for x in range(width)]
    rows = [(2 * y + 1) * ROWS // (2 * height) for y in range(height)]
    out = bytearray()
    for row in rows:
        line = indices[row * COLUMNS:(row + 1) * COLUMNS]
        for column in columns:
            out += bytes(colours[line[column]])
    return bytes(out)


class Gif:
    """A GIF decoded whole: its frames as RGB bytes, their delays in hundredths, its loop count."""

    def __init__(self, path):
        with Image.open(path) as gif:
            self.size = gif.size
            self.loop = gif.info.get("loop")
            self.frames = []
            self.delays = []
            for index in range(gif.n_frames):
                gif.seek(index)
                self.delays.append(gif.info["duration"] // 10)
                self.frames.append(gif.convert("RGB").tobytes())


def read_text(path):
    with open(path) as file:
        return file.read()


def expected_delays(count):
    """1/35 s a frame to the nearest hundredth of the running time: 3, 3, 3, 2, 3, 3, 3, ..."""
    start = [(200 * k + 35) // 70 for k in range(count + 1)]
    return [start[k + 1] - start[k] for k in range(count)]


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lens-record-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def lens(self, *args, stdout=subprocess.PIPE, cwd=None):
        return subprocess.run([LENS, *args, PICTURE], cwd=cwd or self.dir, stdout=stdout,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)

    def screen_after(self, frames, width, height):
        """What `lens --headless --frames N` leaves in screen.bmp, shown at width x height."""
        folder = tempfile.mkdtemp(dir=self.dir)
        result = self.lens("--headless", "--frames", str(frames), cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        return shown(os.path.join(folder, "screen.bmp"), width, height)


class GifRecording(Scratch):
    def test_a_whole_cycle_loops_without_a_seam_at_the_runs_speed(self):
        result = self.lens("--headless", "--frames", str(CYCLE), "--record", "cycle.gif")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        gif = Gif(self.path("cycle.gif"))
        self.assertEqual(gif.size, (320, 240))
        self.assertEqual(gif.loop, 0)
        # Every second frame, counted back from the last: frames 2, 4, ..., 2574.
        self.assertEqual(len(gif.frames), CYCLE // 2)
        self.assertEqual(gif.delays, expected_delays(CYCLE // 2))
        self.assertEqual(sum(gif.delays), round(CYCLE * 100 / 70))
        self.assertEqual(gif.frames[-1], shown(self.path("screen.bmp"), 320, 240))
        for index in (1, 400, 1000):
            self.assertEqual(gif.frames[index], self.screen_after(2 + 2 * index, 320, 240),
                             f"GIF frame {index}")
        # The frame after the last one is the first one again.
        self.assertEqual(gif.frames[0], self.screen_after(CYCLE + 2, 320, 240))
        # Whole frames would take about 50 MB; the changed rectangles about a fifth of that.
        self.assertLess(os.path.getsize(self.path("cycle.gif")), 16 << 20)

    def test_the_readmes_clip_is_what_lens_records(self):
        result = self.lens("--headless", "--frames", str(CLIP_FRAMES), "--record", "clip.gif")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("clip.gif"), "rb") as made, open(CLIP, "rb") as committed:
            self.assertTrue(made.read() == committed.read(),
                            "docs/run.gif differs from what lens records; record it anew")
        self.assertLessEqual(os.path.getsize(CLIP), 2 << 20)

    def test_sizes_and_shapes(self):
        # An odd frame count keeps the odd frames; the last is the screenshot either way.
        cases = [
            ([], 320, 240),
            (["--square-pixels"], 320, 200),
            (["--record-scale", "2"], 640, 480),
            (["--square-pixels", "--record-scale", "3"], 960, 600),
        ]
        for options, width, height in cases:
            with self.subTest(options=options):
                result = self.lens("--headless", "--frames", "41", "--record", "run.gif", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                gif = Gif(self.path("run.gif"))
                self.assertEqual(gif.size, (width, height))
                self.assertEqual(len(gif.frames), 21)
                self.assertEqual(gif.delays, expected_delays(21))
                self.assertEqual(gif.frames[-1], shown(self.path("screen.bmp"), width, height))
                self.assertEqual(gif.frames[5], self.screen_after(11, width, height))

    def test_a_link_to_a_file_stays_and_the_file_is_replaced(self):
        os.mkdir(self.path("elsewhere"))
        with open(self.path("elsewhere/old.gif"), "w") as old:
            old.write("old")
        os.symlink("elsewhere/old.gif", self.path("run.gif"))
        result = self.lens("--headless", "--frames", "4", "--record", "run.gif")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(self.path("run.gif")))
        self.assertEqual(len(Gif(self.path("elsewhere/old.gif")).frames), 2)
        self.assertEqual(os.listdir(self.path("elsewhere")), ["old.gif"])

    def test_a_device_or_a_fifo_is_taken_by_what_it_is_not_by_its_name(self):
        result = self.lens("--headless", "--frames", "4", "--record", "/dev/null")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(self.path("screen.bmp")))
        fifo = self.path("to-the-encoder")
        os.mkfifo(fifo)
        # The reader is there first: lens opens a FIFO without waiting for one.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        os.set_blocking(reader, True)
        lens = subprocess.Popen([LENS, "--headless", "--frames", "4", "--record", fifo, PICTURE],
                                cwd=self.dir, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        # Until lens has the FIFO open, and after it has closed it, a read finds no writer.
        piped = b""
        while True:
            chunk = os.read(reader, 1 << 16)
            piped += chunk
            if not chunk and lens.poll() is not None:
                break
            if not chunk:
                time.sleep(0.01)
        os.close(reader)
        error = lens.stderr.read()
        lens.stderr.close()
        self.assertEqual(lens.wait(timeout=60), 0, error)
        with open(self.path("piped.gif"), "wb") as gif:
            gif.write(piped)
        self.assertEqual(len(Gif(self.path("piped.gif")).frames), 2)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_a_run_without_frames_records_the_screen_it_saves(self):
        missing = self.path("missing.bmp")
        result = subprocess.run([LENS, "--headless", "--frames", "9", "--record", "run.gif",
                                 missing], cwd=self.dir, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        gif = Gif(self.path("run.gif"))
        self.assertEqual(len(gif.frames), 1)
        self.assertEqual(gif.frames[0], shown(self.path("screen.bmp"), 320, 240))


class RawStream(Scratch):
    def test_every_frame_as_rgb_on_standard_output(self):
        for options, width, height in (([], 320, 240), (["--square-pixels"], 320, 200)):
            with self.subTest(options=options):
                result = self.lens("--headless", "--frames", "6", "--record", "-", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                frame_bytes = width * height * 3
                self.assertEqual(len(result.stdout), 6 * frame_bytes)
                frames = [result.stdout[i * frame_bytes:(i + 1) * frame_bytes] for i in range(6)]
                self.assertEqual(frames[5], shown(self.path("screen.bmp"), width, height))
                self.assertEqual(frames[2], self.screen_after(3, width, height))

    def test_a_reader_that_stops_ends_the_recording_not_the_run(self):
        lens = subprocess.Popen([LENS, "--headless", "--frames", "200", "--record", "-", PICTURE],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lens.stdout.read(1000)
        lens.stdout.close()
        error = lens.stderr.read()
        lens.stderr.close()
        self.assertEqual(lens.wait(timeout=60), 1)
        self.assertEqual(error.count(b"\n"), 1, error)
        self.assertIn(b"recording failed", error)
        self.assertTrue(os.path.exists(self.path("screen.bmp")))

    def test_a_terminal_or_a_closed_output_is_refused_before_the_run(self):
        terminal, terminal_side = pty.openpty()
        self.addCleanup(os.close, terminal)
        self.addCleanup(os.close, terminal_side)
        command = f"exec {LENS} --headless --frames 3 --record - {PICTURE}"
        for name, redirect, output in (("closed", " >&-", None), ("terminal", "", terminal_side)):
            with self.subTest(name):
                result = subprocess.run(command + redirect, shell=True, cwd=self.dir,
                                        stdout=output, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertFalse(os.path.exists(self.path("screen.bmp")))


def in_private_tmpfs(options, folder, command, listing):
    """Runs `command` with a tmpfs of `options` mounted on `folder`, seen by it alone, and writes
    what the tmpfs then holds to `listing`. None when this machine lets no test mount one.

    The mount lives in a mount namespace of its own, which goes with the command: as root, or as
    anyone in a user namespace of their own where the kernel allows those."""
    script = ('mount -t tmpfs -o "$1" tmpfs "$2" || exit 99; folder=$2 listing=$3; shift 3; '
              '"$@"; status=$?; ls -A "$folder" > "$listing"; exit $status')
    namespaces = [["--mount"], ["--user", "--map-root-user", "--mount"]]
    if os.geteuid() != 0:
        namespaces.reverse()
    for namespace in namespaces:
        try:
            result = subprocess.run(["unshare", *namespace, "--propagation", "private", "sh",
                                     "-c", script, "sh", options, folder, listing, *command],
                                    capture_output=True, timeout=120,
                                    cwd=os.path.dirname(listing))
        except FileNotFoundError:
            return None
        if result.returncode != 99 and b"unshare:" not in result.stderr:
            return result
    return None


class FailingDestination(Scratch):
    def assert_refused_before_the_run(self, result):
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"lens: cannot record to"), result.stderr)
        self.assertFalse(os.path.exists(self.path("screen.bmp")))

    def test_a_destination_that_cannot_be_written_is_refused_before_the_run(self):
        os.mkdir(self.path("a folder.gif"))
        os.mkfifo(self.path("unread.gif"))
        cases = {"missing folder": "no/such/folder/run.gif", "a folder": "a folder.gif",
                 "a pipe nobody reads": "unread.gif"}
        for name, target in cases.items():
            with self.subTest(name):
                self.assert_refused_before_the_run(
                    self.lens("--headless", "--frames", "3", "--record", target))
        self.assertEqual(sorted(os.listdir(self.dir)), ["a folder.gif", "unread.gif"])

    def test_a_read_only_folder_is_refused_before_the_run(self):
        folder = self.path("read-only")
        os.mkdir(folder)
        command = [LENS, "--headless", "--frames", "3", "--record", f"{folder}/run.gif", PICTURE]
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
            result = subprocess.run(command, cwd=self.dir, capture_output=True, timeout=60)
        else:
            # Root writes through permission bits; a file system mounted read-only stops it too.
            result = in_private_tmpfs("ro,size=64k", folder, command, self.path("listing"))
            if result is None:
                self.skipTest("running as root, and no tmpfs can be mounted read-only here")
        self.assert_refused_before_the_run(result)

    def test_a_full_file_system_ends_the_recording_and_leaves_the_old_gif(self):
        # Full midway, or only when the last buffered bytes go out as the GIF ends.
        for frames, size in (("400", "256k"), ("2", "16k")):
            with self.subTest(frames=frames, size=size):
                folder = tempfile.mkdtemp(dir=self.dir)
                screenshot = os.path.join(folder, "screen.bmp")
                # The GIF that a rename would replace; on a full disk it must stay as it was.
                command = ["sh", "-c", 'echo old > small/run.gif && exec "$0" --headless '
                           '--frames "$1" --record small/run.gif "$2"', LENS, frames, PICTURE]
                os.mkdir(os.path.join(folder, "small"))
                listing = os.path.join(folder, "listing")
                result = in_private_tmpfs(f"size={size}", os.path.join(folder, "small"), command,
                                          listing)
                if result is None:
                    self.skipTest("no tmpfs can be mounted here (it needs root, or a user "
                                  "namespace)")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertIn(b"No space left on device", result.stderr)
                # The run went on to its end: its screenshot is there, and only the old GIF.
                self.assertTrue(os.path.exists(screenshot))
                self.assertEqual(read_text(listing), "run.gif\n")

    def test_a_signal_ends_the_run_as_a_click_does_and_the_gif_is_whole(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal_number.name):
                folder = tempfile.mkdtemp(dir=self.dir)
                lens = subprocess.Popen([LENS, "--headless", "--frames", "100000000", "--record",
                                         "run.gif", PICTURE], cwd=folder,
                                        stderr=subprocess.DEVNULL)
                # Until the temporary holds frames, so that the run is under way.
                while lens.poll() is None and not any(os.path.getsize(os.path.join(folder, name))
                                                      > 0 for name in os.listdir(folder)):
                    time.sleep(0.01)
                lens.send_signal(signal_number)
                self.assertEqual(lens.wait(timeout=60), 0)
                self.assertEqual(sorted(os.listdir(folder)), ["run.gif", "screen.bmp"])
                self.assertGreater(len(Gif(os.path.join(folder, "run.gif")).frames), 0)

    def test_a_second_signal_ends_a_stuck_run_at_once_and_leaves_no_temporary(self):
        # Rows stored top row first: the allocation message, which then waits for a key.
        with open(PICTURE, "rb") as default:
            picture = bytearray(default.read())
        picture[22:26] = (-200).to_bytes(4, "little", signed=True)
        with open(self.path("top-down.bmp"), "wb") as top_down:
            top_down.write(picture)
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal_number.name):
                lens = subprocess.Popen([LENS, "--headless", "--frames", "10", "--record",
                                         "run.gif", "top-down.bmp"], cwd=self.dir,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
                self.assertIn(b"ERROR in allocation of CM.", lens.stdout.readline())
                lens.send_signal(signal_number)
                # Apart, so that the second is not merged into the first while that one waits.
                time.sleep(0.3)
                self.assertIsNone(lens.poll(), "one signal ends the run only at the next poll")
                lens.send_signal(signal_number)
                self.assertEqual(lens.wait(timeout=10), -signal_number)
                lens.stdin.close()
                lens.stdout.close()
                self.assertEqual(os.listdir(self.dir), ["top-down.bmp"])

    def test_a_full_device_through_a_link_ends_the_recording_not_the_run(self):
        os.symlink("/dev/full", self.path("full.gif"))
        result = self.lens("--headless", "--frames", "50", "--record", "full.gif")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        self.assertIn(b"No space left on device", result.stderr)
        self.assertTrue(os.path.exists(self.path("screen.bmp")))
        self.assertTrue(os.path.islink(self.path("full.gif")))


def without_core_files():
    """For a child that a signal with a core dump ends, so that it leaves no core in the folder."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class OwnersFiles(Scratch):
    def assert_refused(self, result, words):
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        self.assertIn(words, result.stderr)

    def test_a_recording_never_goes_over_the_picture_shown(self):
        shutil.copy(PICTURE, self.path("pic.bmp"))
        shutil.copy(PICTURE, self.path("default.bmp"))
        os.symlink("pic.bmp", self.path("link.gif"))
        os.link(self.path("pic.bmp"), self.path("hard.gif"))
        os.symlink("default.bmp", self.path("default.gif"))
        cases = {"a link to it": ["link.gif", "pic.bmp"], "its hard link": ["hard.gif", "pic.bmp"],
                 "the default": ["default.gif"]}
        for name, (record, *picture) in cases.items():
            with self.subTest(name):
                result = subprocess.run([LENS, "--headless", "--frames", "5", "--record", record,
                                         *picture], cwd=self.dir, capture_output=True, timeout=60)
                self.assert_refused(result, b"it is the picture shown")
                for shown_picture in ("pic.bmp", "default.bmp"):
                    with open(self.path(shown_picture), "rb") as after, open(PICTURE, "rb") as pic:
                        self.assertTrue(after.read() == pic.read(), f"{shown_picture} changed")
                self.assertFalse(os.path.exists(self.path("screen.bmp")))

    def test_every_signal_that_ends_the_process_removes_the_recordings_temporary(self):
        for signal_number in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                              signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGABRT):
            with self.subTest(signal_number.name):
                folder = tempfile.mkdtemp(dir=self.dir)
                lens = subprocess.Popen([LENS, "--headless", "--frames", "100000000", "--record",
                                         "run.gif", PICTURE], cwd=folder,
                                        stderr=subprocess.DEVNULL, preexec_fn=without_core_files)
                # Until the temporary holds frames, so that the run is under way.
                while lens.poll() is None and not any(os.path.getsize(os.path.join(folder, name))
                                                      > 0 for name in os.listdir(folder)):
                    time.sleep(0.01)
                lens.send_signal(signal_number)
                self.assertEqual(lens.wait(timeout=60), -signal_number)
                self.assertEqual(os.listdir(folder), [])

    def test_names_of_descriptors_are_written_straight(self):
        result = self.lens("--headless", "--frames", "4", "--record", "/dev/stdout")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("piped.gif"), "wb") as gif:
            gif.write(result.stdout)
        self.assertEqual(len(Gif(self.path("piped.gif")).frames), 2)
        command = f'exec "$0" --headless --frames 4 --record /dev/fd/3 "$1" 3>fd.gif'
        result = subprocess.run(["sh", "-c", command, LENS, PICTURE], cwd=self.dir,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(Gif(self.path("fd.gif")).frames), 2)
        self.assertEqual(sorted(os.listdir(self.dir)), ["fd.gif", "piped.gif", "screen.bmp"])

    def test_a_device_as_the_picture_is_said_in_one_line(self):
        for device in ("/dev/zero", "/dev/null"):
            with self.subTest(device):
                result = subprocess.run([LENS, "--headless", "--frames", "1", device],
                                        cwd=self.dir, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, f"lens: {device} is not a BMP (it does not start "
                                 'with "BM"); the screen stays blank\n'.encode())

    def test_as_root_another_users_link_in_a_shared_folder_is_not_followed(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to act as another user of the machine")
        with open(self.path("victim.conf"), "w") as victim:
            victim.write("old")
        os.mkdir(self.path("tmp"))
        os.chmod(self.path("tmp"), 0o1777)
        for target in ("victim.conf", "new.conf"):
            with self.subTest(target):
                link = self.path("tmp/evil.gif")
                if os.path.lexists(link):
                    os.remove(link)
                os.symlink(self.path(target), link)
                os.lchown(link, 54321, 54321)
                result = self.lens("--headless", "--frames", "4", "--record", "tmp/evil.gif")
                self.assert_refused(result, b"is a link in a shared folder owned by another user; "
                                    b"not followed")
                self.assertEqual(read_text(self.path("victim.conf")), "old")
                self.assertFalse(os.path.exists(self.path("new.conf")))
                self.assertEqual(os.listdir(self.path("tmp")), ["evil.gif"])


if __name__ == "__main__":
    LENS = os.path.abspath(sys.argv[1])
    PICTURE = os.path.join(os.path.abspath(sys.argv[2]), "default.bmp")
    CLIP = os.path.join(os.path.abspath(sys.argv[2]), "docs", "run.gif")
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
