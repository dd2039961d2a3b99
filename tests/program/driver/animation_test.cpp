// The animation: where the frames are drawn, which buttons end it, what it leaves on the screen,
// and the whole program run headless on a picture.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/pc.h"
#include "program/display/display.h"
#include "program/driver/animation.h"
#include "program/driver/driver.h"
#include "program/lens/lens.h"
#include "program/lens/lens_render.h"
#include "support/files.h"
#include "support/lens_pictures.h"

namespace {

using testing_support::PictureBuffers;

constexpr int32_t CYCLE_FRAMES = 2574;

// The corners of frames 1..count, as the animation draws them.
std::vector<LensMotion> frames(int32_t count) {
    std::vector<LensMotion> drawn;
    LensMotion motion = lens_motion_start();
    for (int32_t n = 0; n < count; ++n) {
        drawn.push_back(motion);
        lens_motion_advance(&motion);
    }
    return drawn;
}

struct FramePosition {
    int32_t frame;
    int16_t x, y;
};

TEST(LensMotion, FramesTurnOneStepPastTheBounds) {
    const FramePosition positions[] = {
        {1, 110, 50},  {2, 112, 52}, {3, 114, 54},  {19, 146, 86}, {20, 148, 84}, {49, 206, 26},
        {50, 204, 24}, {58, 188, 8}, {59, 186, 10}, {148, 8, 32},  {149, 10, 34},
    };
    std::vector<LensMotion> drawn = frames(150);
    for (const FramePosition& p : positions) {
        EXPECT_EQ(drawn[p.frame - 1].x, p.x) << "frame " << p.frame;
        EXPECT_EQ(drawn[p.frame - 1].y, p.y) << "frame " << p.frame;
    }
}

TEST(LensMotion, AWholeCycleStaysInItsBoundsAndRepeatsAfter2574Frames) {
    std::vector<LensMotion> drawn = frames(CYCLE_FRAMES + 1);
    int16_t left = 320, right = -1, top = 200, bottom = -1;
    for (int32_t n = 0; n < CYCLE_FRAMES; ++n) {
        const LensMotion& now = drawn[n];
        const LensMotion& next = drawn[n + 1];
        ASSERT_TRUE(now.x % 2 == 0 && now.y % 2 == 0) << "frame " << n + 1;
        ASSERT_TRUE(next.x - now.x == 2 || next.x - now.x == -2) << "frame " << n + 1;
        ASSERT_TRUE(next.y - now.y == 2 || next.y - now.y == -2) << "frame " << n + 1;
        left = now.x < left ? now.x : left;
        right = now.x > right ? now.x : right;
        top = now.y < top ? now.y : top;
        bottom = now.y > bottom ? now.y : bottom;
        bool back_at_start = n > 0 && now.x == drawn[0].x && now.y == drawn[0].y &&
                             now.dx == drawn[0].dx && now.dy == drawn[0].dy;
        EXPECT_FALSE(back_at_start) << "the motion repeats after only " << n << " frames";
        EXPECT_EQ(drawn[(n + 198) % CYCLE_FRAMES].x, now.x) << "frame " << n + 1;
        EXPECT_EQ(drawn[(n + 78) % CYCLE_FRAMES].y, now.y) << "frame " << n + 1;
    }
    EXPECT_EQ(left, 8);
    EXPECT_EQ(right, 206);
    EXPECT_EQ(top, 8);
    EXPECT_EQ(bottom, 86);
    const LensMotion& again = drawn[CYCLE_FRAMES];
    EXPECT_TRUE(again.x == 110 && again.y == 50 && again.dx == 2 && again.dy == 2);
}

// A host that holds buttons down from chosen polls on, and lets a test look at every frame.
class ButtonHost : public pc::Host {
  public:
    struct Press {
        int poll;  // 0: already down when the animation starts
        pc::MouseButton button;
    };
    explicit ButtonHost(std::vector<Press> presses) : presses_(std::move(presses)) {}
    void video_mode_changed(uint8_t) override {}
    void mouse_polled() override {
        ++polls;
        if (on_frame) {
            on_frame(polls);
        }
        press_at(polls);
    }
    void press_at(int poll) {
        for (const Press& press : presses_) {
            if (press.poll == poll) {
                pc::mouse_button_down(press.button);
            }
        }
    }
    int polls = 0;
    std::function<void(int)> on_frame;

  private:
    std::vector<Press> presses_;
};

// The program's state after a good load: the picture in both buffers and on the screen.
class Animation : public testing::Test {
  protected:
    void SetUp() override {
        pc::power_on();
        memcpy(screen, background, SCREEN_BYTES);
    }
    void TearDown() override { pc::power_on(); }
    void run(ButtonHost* host) {
        pc::attach_host(host);
        host->press_at(0);
        run_animation();
        pc::attach_host(nullptr);
    }
    // The screen as it must be after `frame`: the picture, with that frame's lens on it.
    std::vector<uint8_t> picture_with_lens_of_frame(int32_t frame) {
        std::vector<uint8_t> shown(screen, screen + SCREEN_BYTES);
        memcpy(screen, background, SCREEN_BYTES);
        LensMotion at = frames(frame).back();
        lens_draw_reference(at.x, at.y);
        std::vector<uint8_t> expected(screen, screen + SCREEN_BYTES);
        memcpy(screen, shown.data(), SCREEN_BYTES);
        return expected;
    }
    PictureBuffers pictures{true};
};

struct ExitCase {
    const char* name;
    std::vector<ButtonHost::Press> presses;
    int frames;
};

TEST_F(Animation, LeftOrRightEndsTheLoopAndMiddleDoesNot) {
    using pc::MouseButton;
    const ExitCase cases[] = {
        {"left held from the start", {{0, MouseButton::left}}, 1},
        {"right held from the start", {{0, MouseButton::right}}, 1},
        {"left", {{5, MouseButton::left}}, 5},
        {"right", {{12, MouseButton::right}}, 12},
        {"both", {{3, MouseButton::left}, {3, MouseButton::right}}, 3},
        {"middle alone goes on", {{0, MouseButton::middle}, {300, MouseButton::left}}, 300},
        {"middle with right", {{1, MouseButton::middle}, {7, MouseButton::right}}, 7},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::power_on();
        memcpy(screen, background, SCREEN_BYTES);
        ButtonHost host(c.presses);
        run(&host);
        EXPECT_EQ(host.polls, c.frames);
        EXPECT_TRUE(std::vector<uint8_t>(screen, screen + SCREEN_BYTES) ==
                    picture_with_lens_of_frame(c.frames))
            << "the screen does not show frame " << c.frames;
    }
}

// After every frame of a whole cycle, each pixel outside that frame's disc shows the picture.
TEST_F(Animation, TheLensLeavesNoTrail) {
    ButtonHost host({{CYCLE_FRAMES, pc::MouseButton::left}});
    std::vector<LensMotion> drawn = frames(CYCLE_FRAMES);
    int trail = 0;
    int first_trail_frame = 0;
    host.on_frame = [&](int frame) {
        const LensMotion& at = drawn[frame - 1];
        for (int32_t p = 0; p < SCREEN_BYTES; ++p) {
            if (screen[p] == background[p]) {
                continue;
            }
            int32_t i = p / 320 - at.y;
            int32_t j = p % 320 - at.x;
            bool in_disc = i >= 0 && i < LENS_SIZE && j >= 0 && j < LENS_SIZE &&
                           lens_map_x[LENS_SIZE * i + j] != LENS_OUTSIDE;
            if (!in_disc) {
                ++trail;
                first_trail_frame = first_trail_frame ? first_trail_frame : frame;
            }
        }
    };
    run(&host);
    EXPECT_EQ(host.polls, CYCLE_FRAMES);
    EXPECT_EQ(trail, 0) << "first at frame " << first_trail_frame;
}

// The built program, run headless on a picture whose telling samples are set.
struct ShotPixel {
    const char* name;
    int frames;
    int32_t column, row;
    int expected;  // PICTURE: the picture's own pixel there
};

constexpr int PICTURE = -1;

TEST(Program, ScreenshotShowsTheLensOfTheLastFrame) {
    using testing_support::Bytes;
    Bytes rows = testing_support::pattern_rows(320, 200);
    auto set = [&](int32_t column, int32_t row, uint8_t value) {
        rows[320 * row + column] = value;
    };
    set(162, 102, 200);  // under the centre cell of frame 1
    set(113, 53, 255);   // under the brightest cell of frame 1
    set(231, 153, 255);  // under the darkest cells of frame 1
    set(213, 171, 255);
    const ShotPixel pixels[] = {
        {"centre cell, factor 139 on index 200", 1, 162, 102, 185},
        {"brightest cell on index 255", 1, 130, 70, 255},
        {"darkest cell", 1, 202, 132, 0},
        {"other darkest cell", 1, 192, 142, 0},
        {"corner of the square", 1, 110, 50, PICTURE},
        {"outside the square", 1, 0, 0, PICTURE},
        {"bottom rim at row 86", 19, 198, 188, 11},
        {"right rim at column 206", 49, 308, 78, 11},
        {"top rim at row 8", 58, 240, 10, 102},
        {"left rim at column 8", 148, 10, 84, 102},
    };
    testing_support::ScratchDir dir;
    testing_support::write_file(dir / "picture.bmp", testing_support::make_bmp(320, 200, rows));
    int shot_of = 0;
    Bytes shot;
    for (const ShotPixel& pixel : pixels) {
        SCOPED_TRACE(pixel.name);
        if (pixel.frames != shot_of) {
            auto result = testing_support::run(
                {LENS_EXE, "--headless", "--frames", std::to_string(pixel.frames), "picture.bmp"},
                dir.path());
            ASSERT_EQ(result.exit_status, 0) << result.err;
            shot = testing_support::read_file(dir / "screen.bmp");
            ASSERT_EQ(shot.size(), 1078u + SCREEN_BYTES);
            shot_of = pixel.frames;
        }
        int32_t row_in_file = 199 - pixel.row;  // the file stores the bottom row first
        int expected =
            pixel.expected == PICTURE ? rows[320 * pixel.row + pixel.column] : pixel.expected;
        EXPECT_EQ(shot[1078 + 320 * row_in_file + pixel.column], expected);
    }
}

}  // namespace
