// A million frames of the headless program on the shipped picture: its memory stays where a short
// run's is, and it ends on the frame that the lens's motion calls for.
//
// The motion repeats every 2,574 frames, so once a whole cycle has been drawn, every pixel was last
// written at the same point of the cycle: the screen after a million frames is the screen after
// 1,000,000 mod 2,574 frames plus one cycle. The test works that screen out in this process, with
// the reference loop, and runs the program for that short count too, as the measure of how much
// memory a run needs in the first place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "program/display/display.h"
#include "program/driver/animation.h"
#include "program/driver/driver.h"
#include "program/lens/lens.h"
#include "program/lens/lens_render.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

const fs::path PICTURE = fs::path(LENS_SOURCE_DIR) / "default.bmp";
constexpr int32_t CYCLE_FRAMES = 2574;
constexpr int32_t SOAK_FRAMES = 1000000;
constexpr int32_t SAME_FRAME_SHORTLY = SOAK_FRAMES % CYCLE_FRAMES + CYCLE_FRAMES;
// Far less than a million frames' worth of even the smallest block the heap hands out.
constexpr long MEMORY_GROWTH_BOUND_KB = 1024;
constexpr size_t PIXELS_IN_FILE = 1078;

struct HeadlessRun {
    int exit_status = -1;
    long peak_memory_kb = 0;  // the child's peak resident set
    Bytes screenshot;
};

// Runs the program in `folder` and takes its peak memory from what the kernel reports of it when
// it ends; the test's own memory is not in that figure.
HeadlessRun run_headless(int32_t frames, const fs::path& folder) {
    std::vector<std::string> argv = {LENS_EXE, "--headless", "--frames", std::to_string(frames),
                                     PICTURE.string()};
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    HeadlessRun run;
    pid_t pid = fork();
    if (pid == 0) {
        int nothing = open("/dev/null", O_RDWR);
        if (nothing < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        dup2(nothing, 0);
        dup2(nothing, 1);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_memory_kb = usage.ru_maxrss;
    run.screenshot = testing_support::read_file(folder / "screen.bmp");
    return run;
}

// What the program's screen shows after `frames` frames, drawn here by the reference loop.
std::vector<uint8_t> screen_after(int32_t frames) {
    pc::power_on();
    EXPECT_EQ(load_picture(PICTURE.c_str()), 1);
    lens_build_tables();
    LensMotion motion = lens_motion_start();
    for (int32_t frame = 1; frame <= frames; ++frame) {
        lens_draw_reference(motion.x, motion.y);
        lens_motion_advance(&motion);
    }
    free(source_picture);
    free(background);
    source_picture = background = nullptr;
    return std::vector<uint8_t>(screen, screen + SCREEN_BYTES);
}

int wrong_pixels(const Bytes& shot, const std::vector<uint8_t>& expected) {
    if (shot.size() != PIXELS_IN_FILE + SCREEN_BYTES) {
        return SCREEN_BYTES;
    }
    int wrong = 0;
    for (int32_t row = 0; row < SCREEN_HEIGHT; ++row) {
        const uint8_t* stored = &shot[PIXELS_IN_FILE + SCREEN_WIDTH * (SCREEN_HEIGHT - 1 - row)];
        for (int32_t column = 0; column < SCREEN_WIDTH; ++column) {
            wrong += stored[column] != expected[SCREEN_WIDTH * row + column];
        }
    }
    return wrong;
}

TEST(Soak, AMillionFramesKeepMemoryFlatAndEndOnTheFrameTheMotionCallsFor) {
    testing_support::ScratchDir short_folder;
    testing_support::ScratchDir soak_folder;
    HeadlessRun short_run = run_headless(SAME_FRAME_SHORTLY, short_folder.path());
    HeadlessRun soak = run_headless(SOAK_FRAMES, soak_folder.path());
    ASSERT_EQ(short_run.exit_status, 0);
    ASSERT_EQ(soak.exit_status, 0);
    RecordProperty("short_run_peak_memory_kb", std::to_string(short_run.peak_memory_kb));
    RecordProperty("soak_peak_memory_kb", std::to_string(soak.peak_memory_kb));
    EXPECT_LE(soak.peak_memory_kb, short_run.peak_memory_kb + MEMORY_GROWTH_BOUND_KB)
        << "a million frames took " << soak.peak_memory_kb << " KiB at peak, " << SAME_FRAME_SHORTLY
        << " frames " << short_run.peak_memory_kb << " KiB";

    std::vector<uint8_t> expected = screen_after(SAME_FRAME_SHORTLY);
    EXPECT_EQ(wrong_pixels(soak.screenshot, expected), 0);
    EXPECT_EQ(wrong_pixels(short_run.screenshot, expected), 0);
    EXPECT_TRUE(soak.screenshot == short_run.screenshot) << "the two screenshots differ";
}

}  // namespace
