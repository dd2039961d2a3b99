// The GIF recording fed frames directly: its timing at every frame rate, the end of a run that no
// frame limit announced, and a change of the DAC's colours mid-run.
#include <gtest/gtest.h>
#include <stdint.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hosts/record/gif_recording.h"
#include "pc/pc.h"
#include "support/files.h"
#include "support/gif_frames.h"

namespace {

using testing_support::GifFrames;
using testing_support::read_gif;
using testing_support::ScratchDir;

using Rgb = std::array<uint8_t, pc::DAC_BYTES>;
using Frame = std::vector<uint8_t>;

// A frame that varies along both axes, with a 16 x 16 block of index 255 at (x, y).
Frame frame_with_block(int x, int y) {
    Frame frame(pc::FRAME_BYTES);
    for (int i = 0; i < pc::FRAME_BYTES; ++i) {
        frame[i] = static_cast<uint8_t>((i % 320) / 3 + (i / 320) / 2);
    }
    for (int row = y; row < y + 16; ++row) {
        for (int column = x; column < x + 16; ++column) {
            frame[row * 320 + column] = 255;
        }
    }
    return frame;
}

Rgb colours(int seed) {
    Rgb rgb;
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return rgb;
}

// The frame as 24-bit pixels through `rgb`: what a viewer shows of it.
std::vector<uint8_t> shown(const Frame& frame, const Rgb& rgb) {
    std::vector<uint8_t> pixels;
    for (uint8_t index : frame) {
        pixels.insert(pixels.end(), rgb.begin() + 3 * index, rgb.begin() + 3 * index + 3);
    }
    return pixels;
}

std::unique_ptr<hosts::FrameSink> open_square(const std::filesystem::path& path,
                                              const hosts::GifTiming& timing) {
    std::string why;
    std::unique_ptr<hosts::FrameSink> sink =
        hosts::open_gif_recording(path.string(), hosts::PixelAspect::square, 1, timing, &why);
    EXPECT_NE(sink, nullptr) << why;
    return sink;
}

TEST(GifTiming, PlaysAtTheRunsRateWithNoDelayABrowserWouldSlow) {
    for (uint32_t fps = 1; fps <= 1000; ++fps) {
        SCOPED_TRACE(fps);
        hosts::GifTiming timing = hosts::gif_timing(fps, 0);
        // The fewest frames left out: one fewer a step would be faster than 50 a second.
        ASSERT_LE(fps, timing.step * 50);
        ASSERT_GT(fps, (timing.step - 1) * 50);
        uint64_t hundredths = 0;
        for (uint64_t k = 0; k < 2 * fps; ++k) {
            uint32_t delay = timing.delay_cs(k);
            ASSERT_GE(delay, 2u) << "frame " << k;
            hundredths += delay;
            // The running time stays within half a hundredth of the run's own clock.
            double run_time = static_cast<double>((k + 1) * timing.step) * 100.0 / fps;
            ASSERT_LE(std::abs(static_cast<double>(hundredths) - run_time), 0.5) << "frame " << k;
        }
    }
}

TEST(GifTiming, KeptFramesEndOnAKnownLastFrame) {
    struct Case {
        uint32_t fps;
        uint64_t last;
        uint64_t first;
    };
    for (const Case& c : {Case{70, 0, 1}, Case{70, 2574, 2}, Case{70, 41, 1}, Case{50, 8, 1},
                          Case{1000, 19, 19}, Case{1000, 45, 5}}) {
        hosts::GifTiming timing = hosts::gif_timing(c.fps, c.last);
        EXPECT_EQ(timing.first, c.first) << c.fps << " fps, last " << c.last;
        if (c.last != 0) {
            EXPECT_TRUE(timing.keeps(c.last));
        }
    }
}

TEST(GifRecording, ARunThatEndsBetweenKeptFramesEndsOnItsLastFrame) {
    ScratchDir dir;
    Rgb rgb = colours(0);
    std::vector<Frame> frames;
    for (int k = 0; k < 6; ++k) {
        frames.push_back(frame_with_block(10 + 20 * k, 5 + 10 * k));
    }
    std::unique_ptr<hosts::FrameSink> sink = open_square(dir / "run.gif", hosts::gif_timing(70, 0));
    for (const Frame& frame : frames) {
        ASSERT_TRUE(sink->add_frame(frame.data(), rgb.data())) << sink->error();
    }
    ASSERT_TRUE(sink->finish(frames[5].data(), rgb.data())) << sink->error();
    GifFrames gif = read_gif(dir / "run.gif");
    EXPECT_EQ(gif.width, 320);
    EXPECT_EQ(gif.height, 200);
    // Frames 1 and 3 as kept; the sixth in place of the fifth, with the fifth's delay.
    ASSERT_EQ(gif.pictures.size(), 3u);
    EXPECT_EQ(gif.pictures[0], shown(frames[0], rgb));
    EXPECT_EQ(gif.pictures[1], shown(frames[2], rgb));
    EXPECT_EQ(gif.pictures[2], shown(frames[5], rgb));
    EXPECT_EQ(gif.delays, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(gif.whole, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "run.gif");
}

TEST(GifRecording, NewColoursRedrawTheWholePictureInThem) {
    ScratchDir dir;
    Frame frame = frame_with_block(100, 100);
    Frame moved = frame_with_block(102, 102);
    const Rgb first = colours(0);
    const Rgb second = colours(1);
    std::unique_ptr<hosts::FrameSink> sink = open_square(dir / "run.gif", hosts::gif_timing(50, 0));
    ASSERT_TRUE(sink->add_frame(frame.data(), first.data()));
    ASSERT_TRUE(sink->add_frame(frame.data(), second.data()));
    ASSERT_TRUE(sink->add_frame(moved.data(), second.data()));
    ASSERT_TRUE(sink->add_frame(moved.data(), first.data()));
    ASSERT_TRUE(sink->finish(moved.data(), first.data()));
    GifFrames gif = read_gif(dir / "run.gif");
    ASSERT_EQ(gif.pictures.size(), 4u);
    EXPECT_EQ(gif.pictures[1], shown(frame, second));
    EXPECT_EQ(gif.pictures[2], shown(moved, second));
    EXPECT_EQ(gif.pictures[3], shown(moved, first));
    EXPECT_EQ(gif.whole, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(gif.delays, (std::vector<int>{2, 2, 2, 2}));
}

// Frames that push the LZW code and the transparent pixels to their ends decode to exactly
// themselves: noise that fills the code table every few rows and uses every index, flat frames
// whose strings grow through every code width, and colours held at several indices at once, whose
// pixels move between the indices of one colour.
TEST(GifRecording, FramesOfEveryKindDecodeToExactlyThemselves) {
    auto noise = [](uint32_t seed) {
        Frame frame(pc::FRAME_BYTES);
        for (uint8_t& pixel : frame) {
            seed = seed * 1103515245u + 12345u;
            pixel = static_cast<uint8_t>(seed >> 16);
        }
        return frame;
    };
    auto flat = [](uint8_t index) { return Frame(pc::FRAME_BYTES, index); };
    // Each colour at two indices, 2k and 2k + 1; the frame takes one or the other by `pick`.
    Rgb twins;
    for (int i = 0; i < pc::DAC_ENTRIES; ++i) {
        for (int c = 0; c < 3; ++c) {
            twins[3 * i + c] = static_cast<uint8_t>((i / 2) * (c + 3));
        }
    }
    auto twin_frame = [](int pick, int shift) {
        Frame frame(pc::FRAME_BYTES);
        for (int i = 0; i < pc::FRAME_BYTES; ++i) {
            int colour = (i % 320 + i / 320 * 3 + shift) % 128;
            frame[i] = static_cast<uint8_t>(2 * colour + ((i + pick) % 2));
        }
        return frame;
    };
    struct Case {
        const char* name;
        Rgb rgb;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"noise", colours(3), {noise(1), noise(2), noise(3)}},
        {"flat", colours(5), {flat(0), flat(200), flat(200), flat(7)}},
        {"noise then flat", colours(9), {noise(4), flat(1), noise(5)}},
        {"twin colours",
         twins,
         {twin_frame(0, 0), twin_frame(1, 0), twin_frame(1, 5), twin_frame(0, 9)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::unique_ptr<hosts::FrameSink> sink =
            open_square(dir / "run.gif", hosts::gif_timing(50, 0));
        for (const Frame& frame : c.frames) {
            ASSERT_TRUE(sink->add_frame(frame.data(), c.rgb.data())) << sink->error();
        }
        ASSERT_TRUE(sink->finish(c.frames.back().data(), c.rgb.data())) << sink->error();
        GifFrames gif = read_gif(dir / "run.gif");
        ASSERT_EQ(gif.pictures.size(), c.frames.size());
        for (size_t k = 0; k < c.frames.size(); ++k) {
            EXPECT_TRUE(gif.pictures[k] == shown(c.frames[k], c.rgb)) << "frame " << k;
        }
    }
}

TEST(GifRecording, ARecordingGivenUpLeavesNoFile) {
    ScratchDir dir;
    Frame frame = frame_with_block(0, 0);
    Rgb rgb = colours(0);
    {
        std::unique_ptr<hosts::FrameSink> sink =
            open_square(dir / "run.gif", hosts::gif_timing(70, 0));
        for (int k = 0; k < 40; ++k) {
            ASSERT_TRUE(sink->add_frame(frame.data(), rgb.data()));
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
