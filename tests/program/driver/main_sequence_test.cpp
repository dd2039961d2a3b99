// The program driver over a machine that records what it is asked: the order of the machine calls
// in a whole run, and what a load leaves in the buffers, on the screen and in the DAC.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "process/files/output_file.h"
#include "program/driver/driver.h"
#include "support/files.h"
#include "support/recording_machine.h"

namespace {

using testing_support::Bytes;
using testing_support::make_bmp;
using testing_support::pattern_rows;
using testing_support::put_u16;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

Bytes picture_palette() {
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>(i * 3 + 7);
    }
    return palette;
}

// The machine calls on one line: each interrupt as "number:AX", each run of port writes as
// "ports:count".
std::string call_log() {
    std::string log;
    char item[32];
    size_t ports = 0;
    auto add_ports = [&](size_t upto) {
        if (upto > ports) {
            snprintf(item, sizeof item, "ports:%zu ", upto - ports);
            log += item;
            ports = upto;
        }
    };
    for (const recording::InterruptCall& call : recording::interrupts) {
        add_ports(call.port_writes_before);
        snprintf(item, sizeof item, "%02X:%04X ", call.number, call.in.eax & 0xFFFF);
        log += item;
    }
    add_ports(recording::port_writes.size());
    if (!log.empty()) {
        log.pop_back();
    }
    return log;
}

// The screenshot's temporary name for the clock's `second`: "scr" and five digits of base 36.
std::string temporary_name(time_t second) {
    std::string name = "scr00000.tmp";
    int64_t number = static_cast<int64_t>(second) % (36 * 36 * 36 * 36 * 36);
    for (int i = 7; i >= 3; --i, number /= 36) {
        name[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[number % 36];
    }
    return name;
}

void print_call_log() {
    fprintf(stderr, "%s\n", call_log().c_str());
}

// Runs the whole program in `folder` on a machine found in mode 12h, whose mouse reports the left
// button down from the first poll on; it ends the process.
[[noreturn]] void run_program_in(const ScratchDir& folder) {
    if (chdir(folder.path().c_str()) != 0 || !freopen("/dev/null", "r", stdin)) {
        _exit(127);
    }
    recording::reset();
    recording::reply.eax = 0x12;  // the mode that get_video_mode finds
    recording::reply.ebx = 1;     // the button word of every status poll
    atexit(print_call_log);
    char name[] = "lens";
    char* argv[] = {name, nullptr};
    lens_main(1, argv);
}

TEST(MainSequenceCalls, PrepareTheDisplayLoadAndRestoreTheModeFound) {
    struct Case {
        const char* name;
        bool with_picture;
        const char* calls;
    };
    // Mode read, 13h set, mouse reset, shown and hidden, the palette to the DAC and one frame
    // with its status poll when a picture was read, the mode found put back, and no mouse call
    // after the last poll.
    const Case cases[] = {
        {"a picture", true, "10:0F00 10:0013 33:0000 33:0001 33:0002 ports:769 33:0003 10:0012"},
        {"no picture", false, "10:0F00 10:0013 33:0000 33:0001 33:0002 10:0012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        if (c.with_picture) {
            write_file(folder / "default.bmp", make_bmp(320, 200, pattern_rows(320, 200)));
        }
        EXPECT_EXIT(run_program_in(folder), testing::ExitedWithCode(0),
                    std::string("^") + c.calls + "\n$");
    }
}

class Loading : public ::testing::Test {
  protected:
    void SetUp() override { start_afresh(); }
    void TearDown() override { release_buffers(); }

    // A frame that is not the picture, and no calls yet.
    static void start_afresh() {
        release_buffers();
        recording::reset();
        memset(machine_frame, 0x5A, sizeof machine_frame);
    }
    static void release_buffers() {
        free(source_picture);
        free(background);
        source_picture = background = nullptr;
    }
    std::string path(const char* name) const { return (folder / name).string(); }
    ScratchDir folder;
};

TEST_F(Loading, ALoadedPictureIsInBothBuffersOnScreenAndItsColoursInTheDac) {
    const Bytes rows = pattern_rows(320, 200);
    Bytes top_half = pattern_rows(320, 100);
    Bytes half_screen = top_half;
    half_screen.resize(64000, 0);  // below the picture, index 0
    const std::pair<Bytes, Bytes> cases[] = {
        {make_bmp(320, 200, rows, picture_palette()), rows},
        {make_bmp(320, 100, top_half, picture_palette()), half_screen},
    };
    for (const auto& [file, screen] : cases) {
        SCOPED_TRACE(file.size());
        start_afresh();
        write_file(path("pic.bmp"), file);
        ASSERT_EQ(load_picture(path("pic.bmp").c_str()), 1);
        EXPECT_EQ(Bytes(source_picture, source_picture + 64000), screen);
        EXPECT_EQ(Bytes(background, background + 64000), screen);
        EXPECT_EQ(Bytes(machine_frame, machine_frame + 64000), screen);
        EXPECT_EQ(Bytes(palette, palette + 768), picture_palette());
        // The colours reach the DAC as 6-bit components; no interrupt is needed for that.
        ASSERT_EQ(recording::port_writes.size(), 769u);
        for (size_t i = 0; i < 768; ++i) {
            ASSERT_EQ(recording::port_writes[1 + i].value, picture_palette()[i] / 4) << i;
        }
        EXPECT_TRUE(recording::interrupts.empty());
    }
}

TEST_F(Loading, AFailedLoadLeavesTheScreenTheDacAndThePalette) {
    Bytes deep = make_bmp(320, 200, pattern_rows(320, 200), picture_palette());
    put_u16(deep, 28, 24);
    write_file(path("deep.bmp"), deep);
    const Bytes before(palette, palette + 768);
    for (const char* name : {"missing.bmp", "deep.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load_picture(path(name).c_str()), 0);
        EXPECT_EQ(Bytes(machine_frame, machine_frame + 64000), Bytes(64000, 0x5A));
        EXPECT_TRUE(recording::port_writes.empty());
        EXPECT_EQ(Bytes(palette, palette + 768), before);
        start_afresh();
    }
}

// As root, in a folder that another user may write to: that user swaps each temporary of the
// screenshot for a link to a file of root's as fast as it can, on the names the clock gives. The
// screenshot goes only through the stream of its own exclusive create, so root's file is never
// written, however the race goes. A fixed number of runs, a few seconds at most.
TEST(Screenshot, AnotherUserOfTheFolderCannotTurnItsTemporaryIntoALink) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to act as another user of the machine";
    }
    constexpr uid_t OTHER = 54321;
    constexpr int RUNS = 400;
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::filesystem::path folder = dir / "shared";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const std::filesystem::path victim = dir / "victim";
    const Bytes old = {'r', 'o', 'o', 't', '\'', 's'};
    write_file(victim, old);

    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(OTHER) != 0 || setuid(OTHER) != 0 ||
            chdir(folder.c_str()) != 0) {
            _exit(2);
        }
        while (true) {
            std::string name = temporary_name(time(nullptr));
            if (unlink(name.c_str()) == 0) {
                symlink(victim.c_str(), name.c_str());
            }
        }
    }
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    recording::reset();
    memset(machine_frame, 0x33, sizeof machine_frame);
    int links_taken = 0;
    for (int run = 0; run < RUNS; ++run) {
        int error = 0;
        save_screen(&error);
        links_taken += std::filesystem::is_symlink(folder / "screen.bmp");
    }
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(read_file(victim), old) << "root's file was written through a link";
    // Not a check (the race may go either way): how often the other user got a link in.
    RecordProperty("links_renamed_to_screen_bmp", links_taken);
}

// A signal that ends the process while the screenshot is being written removes its temporary
// first, once the process entry has asked for that: each run writes screenshots until the signal
// comes, at a moment of its own, most often in the middle of one.
TEST(Screenshot, ASignalThatEndsTheProcessRemovesItsTemporaryFirst) {
    constexpr int RUNS = 30;
    int temporaries_left = 0;
    for (int run = 0; run < RUNS; ++run) {
        ScratchDir dir;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir.path().c_str()) != 0) {
                _exit(2);
            }
            files::remove_also(screenshot_temporary, &screenshot_temporary_held);
            files::remove_temporary_on_fatal_signals();
            while (true) {
                int error = 0;
                save_screen(&error);
            }
        }
        usleep(2000 + 100 * run);
        kill(child, SIGUSR1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << "status " << status;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            temporaries_left += entry.path().filename() != "screen.bmp";
        }
    }
    EXPECT_EQ(temporaries_left, 0);
}

}  // namespace
