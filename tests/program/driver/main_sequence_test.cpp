// The program driver over a machine that records what it is asked: the order of the machine calls
// in a whole run, and what a load leaves in the buffers, on the screen and in the DAC.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "program/driver/driver.h"
#include "support/files.h"
#include "support/recording_machine.h"

namespace {

using testing_support::Bytes;
using testing_support::make_bmp;
using testing_support::pattern_rows;
using testing_support::put_u16;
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

}  // namespace
