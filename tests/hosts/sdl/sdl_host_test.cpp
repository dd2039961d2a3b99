// The window host driven from the test's own process in a real X server, with frames of the
// test's making: changes at the screen's very edges and corners, where the lens never goes, so
// that the parts redrawn meet the edges of the view; at a whole and a fractional scale, after a
// resize, and after a change of the colours.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "hosts/sdl/expected_window.h"
#include "hosts/sdl/sdl_host.h"
#include "machine/machine.h"
#include "pc/pc.h"
#include "support/x_session.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr int COLUMNS = 320;
constexpr int ROWS = 200;

// Indices that vary along both axes, in a DAC whose colours tell them apart.
void draw_picture() {
    for (int i = 0; i < COLUMNS * ROWS; ++i) {
        machine_frame[i] = static_cast<uint8_t>((i % COLUMNS) * 7 + (i / COLUMNS) * 13);
    }
}

void set_dac_entry(int index, uint8_t red, uint8_t green, uint8_t blue) {
    machine_port_out(0x3C8, static_cast<uint8_t>(index));
    for (uint8_t component : {red, green, blue}) {
        machine_port_out(0x3C9, component);
    }
}

void set_dac() {
    for (int i = 0; i < 256; ++i) {
        set_dac_entry(i, static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i * 5) & 63),
                      static_cast<uint8_t>(63 - (i >> 2)));
    }
}

// A disc of the lens's size, in one index, its square's top-left corner at (left, top), clipped
// to the screen.
constexpr int DISC = 105;
constexpr uint8_t DISC_INDEX = 3;

void draw_disc(int left, int top) {
    int centre = DISC / 2;
    for (int i = 0; i < DISC; ++i) {
        for (int j = 0; j < DISC; ++j) {
            int row = top + i;
            int column = left + j;
            bool inside = (i - centre) * (i - centre) + (j - centre) * (j - centre) <= 2500;
            if (inside && row >= 0 && row < ROWS && column >= 0 && column < COLUMNS) {
                machine_frame[row * COLUMNS + column] = DISC_INDEX;
            }
        }
    }
}

void set_mode(uint8_t mode) {
    cpu_regs in = {};
    cpu_regs out = {};
    in.eax = mode;
    machine_interrupt(0x10, &in, &out);
}

// The program's poll of the mouse, once a frame: where the host does its per-frame work.
void poll_mouse() {
    cpu_regs in = {};
    cpu_regs out = {};
    in.eax = 3;
    machine_interrupt(0x33, &in, &out);
}

struct Step {
    const char* name;
    int disc_left;  // the disc moves here from where the last step had it
    int disc_top;
    std::optional<std::pair<int, int>> resize_to = std::nullopt;
    bool recolour = false;  // the disc's colour changes in the DAC
};

struct Layout {
    int width;
    int height;
    Rect view;
};

class WindowHost : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [name, value] : x.environment()) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::string why;
        ASSERT_TRUE(hosts::start_window_system(&why)) << why;
        hosts::WindowSettings settings;
        settings.fps = 1000;  // a present at every poll, and hardly a wait
        pc::power_on();
        pc::attach_host(hosts::window_host(settings));
        set_mode(pc::GRAPHICS_MODE_320X200X256);
        window = x.window_of(getpid());
        ASSERT_FALSE(window.empty());
    }
    void TearDown() override {
        // Closes the window while its X server still runs.
        set_mode(pc::TEXT_MODE_80X25);
        pc::attach_host(nullptr);
    }

    // Polls, as the program does once a frame, until the window shows the frame as `layout` has
    // it, or a few seconds have gone; the frame stays as it is meanwhile, so a part left undrawn
    // stays so. The differences of the last capture.
    int shown_differences(const Layout& layout, std::string* where) {
        uint8_t rgb[pc::DAC_BYTES];
        pc::dac_palette_rgb8(rgb);
        Image expected =
            expected_window(pc::frame(), rgb, layout.width, layout.height, layout.view);
        int count = -1;
        *where = "no capture of the window's size";
        Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
        while (count != 0 && Clock::now() < give_up) {
            for (int poll = 0; poll < 3; ++poll) {
                poll_mouse();
            }
            std::optional<Bytes> capture = x.capture(window);
            std::optional<Image> shown = capture ? x.decode(*capture) : std::nullopt;
            if (shown && shown->width == layout.width && shown->height == layout.height) {
                count = differences(*shown, expected, where);
            }
        }
        return count;
    }

    XServer x{1280, 1024};
    std::string window;
};

TEST_F(WindowHost, RedrawsWhatChangedUpToTheEdgesOfTheView) {
    const Layout start = {960, 720, {0, 0, 960, 720}};
    // 700 * 4 / 3 = 933.3 columns wide: 2.92 window pixels to a screen pixel.
    const Layout resized = {1000, 700, {33, 0, 933, 700}};
    const Step steps[] = {
        {"top left, half off the screen", -40, -30},
        {"top right", 260, -20},
        {"bottom right", 250, 150},
        {"bottom left", -50, 140},
        {"resized, the disc where it was", -50, 140, std::pair(1000, 700)},
        {"top left again", -1, -1},
        {"the middle of the top edge", 100, -52},
        {"bottom right again", 216, 96},
        {"recoloured", 216, 96, std::nullopt, true},
    };
    set_dac();
    draw_picture();
    std::string where;
    ASSERT_EQ(shown_differences(start, &where), 0) << "the picture: " << where;
    const Layout* layout = &start;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.resize_to) {
            x.tool({"xdotool", "windowsize", window, std::to_string(step.resize_to->first),
                    std::to_string(step.resize_to->second)});
            layout = &resized;
        }
        if (step.recolour) {
            set_dac_entry(DISC_INDEX, 63, 0, 63);
        }
        draw_picture();
        draw_disc(step.disc_left, step.disc_top);
        EXPECT_EQ(shown_differences(*layout, &where), 0) << where;
    }
}

}  // namespace
