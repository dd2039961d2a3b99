// The frame limit over the emulated PC's mouse driver, with a host under it that keeps what it saw.
#include "hosts/frame_limit.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/pc.h"
#include "program/display/display.h"

namespace {

// A host that keeps the driver's buttons as each of its polls began, and the mode switches it
// hears.
class WatchingHost : public pc::Host {
  public:
    void video_mode_changed(uint8_t mode) override { modes.push_back(mode); }
    void mouse_polled() override { buttons_seen.push_back(pc::mouse_buttons()); }
    std::vector<uint8_t> modes;
    std::vector<uint16_t> buttons_seen;
};

class FrameLimit : public ::testing::Test {
  protected:
    void SetUp() override { pc::power_on(); }
    void TearDown() override { pc::power_on(); }  // no host outlives its test
};

// The frame limit presses the left button at its N-th poll, before the host under it polls, so
// that host sees the press the program ends on; without a limit it never presses.
TEST_F(FrameLimit, PressesTheLeftButtonFromItsNthPollOn) {
    for (uint64_t limit : {uint64_t{0}, uint64_t{1}, uint64_t{3}}) {
        SCOPED_TRACE(limit);
        pc::mouse_button_up(pc::MouseButton::left);
        WatchingHost host;
        hosts::FrameLimit limited(&host, limit);
        pc::attach_host(&limited);
        std::vector<uint16_t> reported;
        for (int i = 0; i < 4; ++i) {
            uint16_t buttons = 0xAAAA, x = 0, y = 0;
            mouse_status(&buttons, &x, &y);
            reported.push_back(buttons);
        }
        std::vector<uint16_t> expected(4, 0);
        for (uint64_t k = limit; k != 0 && k <= 4; ++k) {
            expected[static_cast<size_t>(k - 1)] = 1;
        }
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(host.buttons_seen, expected);
        set_video_mode(0x13);
        EXPECT_EQ(host.modes, std::vector<uint8_t>{0x13}) << "mode changes pass through";
    }
}

}  // namespace
