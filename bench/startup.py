#!/usr/bin/env python3
"""How long lens takes to start and end: `lens --headless --frames 1` against the same program
built without the window host (-DLENS_WINDOW_HOST=OFF) and against an empty C program, run in
turn on one core, so that the machine's drift falls on all three alike.

    bench/startup.py [--build build/release] [--windowless build/windowless] [--runs 400]
                     [--before OTHER_BUILD]

The window-less build is configured in its folder if it is not yet, and brought up to date. Each run
is the whole process, from spawn to its end, on the default picture in a scratch folder; the
figures are medians, with the middle half's range beside them. --before adds the lens of another
build (an earlier version's, say) to the same interleaved runs.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What the window build should come within, against the window-less build and the empty program.
TARGET_WINDOWLESS = 1.3
TARGET_EMPTY = 2.5


def build_windowless(folder):
    if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", SOURCE, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                        "-DLENS_WINDOW_HOST=OFF", "-DLENS_BUILD_TESTS=OFF",
                        "-DLENS_BUILD_BENCHMARKS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", "lens", "-j", "6"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(folder, "lens")


def build_empty(scratch):
    source = os.path.join(scratch, "empty.c")
    with open(source, "w") as out:
        out.write("int main(void) { return 0; }\n")
    program = os.path.join(scratch, "empty")
    subprocess.run(["cc", "-O2", "-o", program, source], check=True)
    return program


def run_once(argv, cwd):
    """The wall time of one whole run, in milliseconds."""
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} ended with status {os.waitstatus_to_exitcode(status)}")
    return elapsed


def pin_to_one_core():
    cores = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cores[-1]})
    return cores[-1]


def summary(times):
    quartiles = statistics.quantiles(times, n=4)
    return statistics.median(times), quartiles[0], quartiles[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "release"))
    parser.add_argument("--windowless", default=os.path.join(SOURCE, "build", "windowless"))
    parser.add_argument("--runs", type=int, default=400)
    parser.add_argument("--before")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="lens-startup-")
    try:
        shutil.copy(os.path.join(SOURCE, "default.bmp"), scratch)
        headless = ["--headless", "--frames", "1"]
        programs = {
            "lens": [os.path.join(args.build, "lens")] + headless,
            "window-less lens": [build_windowless(args.windowless)] + headless,
            "empty C program": [build_empty(scratch)],
        }
        if args.before:
            programs["lens before"] = [os.path.join(args.before, "lens")] + headless
        core = pin_to_one_core()
        times = {name: [] for name in programs}
        names = list(programs)
        for name in names:  # once each before counting: the files in the page cache
            run_once(programs[name], scratch)
        for _ in range(args.runs):
            random.shuffle(names)
            for name in names:
                times[name].append(run_once(programs[name], scratch))
    finally:
        shutil.rmtree(scratch)

    print(f"{args.runs} runs each, interleaved, on core {core}; median (middle half):")
    medians = {}
    for name, spans in times.items():
        median, low, high = summary(spans)
        medians[name] = median
        print(f"  {name:18} {median:6.2f} ms  ({low:.2f} to {high:.2f})")
    windowless = medians["lens"] / medians["window-less lens"]
    empty = medians["lens"] / medians["empty C program"]
    print(f"lens / window-less lens: {windowless:.2f} (target at most {TARGET_WINDOWLESS})")
    print(f"lens / empty C program:  {empty:.2f} (target at most {TARGET_EMPTY})")
    print(f"window-less lens / empty C program: "
          f"{medians['window-less lens'] / medians['empty C program']:.2f}")
    if args.before:
        print(f"lens before / empty C program: "
              f"{medians['lens before'] / medians['empty C program']:.2f}")


if __name__ == "__main__":
    main()
