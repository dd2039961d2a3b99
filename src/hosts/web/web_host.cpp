#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <chrono>

#include "hosts/beat.h"

namespace hosts {
namespace {

using Clock = Beat::Clock;

// clang-format off
EM_JS(void, page_show_screen, (int shown), {
    Module.page.showScreen(shown !== 0);
});

// The views are taken here, at each call: memory that grows replaces the buffer under old views.
EM_JS(void, page_present, (const uint8_t* indices, int index_count, const uint8_t* rgb,
                           int rgb_count, double polls), {
    Module.page.present(HEAPU8.subarray(indices, indices + index_count),
                        HEAPU8.subarray(rgb, rgb + rgb_count), polls);
});

EM_JS(void, page_take_input, (int* input), {
    const taken = Module.page.takeInput();
    HEAP32.set(taken, input >> 2);
});

EM_JS(int, page_hidden, (), {
    return Module.page.hidden() ? 1 : 0;
});

// Unwinds to the browser until the page is shown again: a hidden tab costs no frames.
EM_ASYNC_JS(void, page_wait_until_shown, (), {
    await Module.page.whenShown();
});
// clang-format on

constexpr pc::MouseButton BUTTONS[] = {pc::MouseButton::left, pc::MouseButton::right,
                                       pc::MouseButton::middle};

class PageHost : public pc::Host {
  public:
    explicit PageHost(uint32_t fps)
        : fps_(fps), beat_(fps ? Beat::period_of(fps) : Clock::duration::zero()) {}

    void video_mode_changed(uint8_t mode) override {
        page_show_screen(mode == pc::GRAPHICS_MODE_320X200X256);
    }

    void mouse_polled() override {
        ++polls_;
        take_input();
        uint8_t rgb[pc::DAC_BYTES];
        pc::dac_palette_rgb8(rgb);
        page_present(pc::frame(), pc::FRAME_BYTES, rgb, pc::DAC_BYTES, static_cast<double>(polls_));
        pace();
    }

  private:
    // A press and release that both fall between two polls still reach the poll after them: the
    // page reports a button pressed since the last call as held, and its release comes a poll
    // later.
    void take_input() {
        int input[3] = {};
        page_take_input(input);
        pc::mouse_moved(input[1], input[2]);
        for (pc::MouseButton button : BUTTONS) {
            uint16_t bit = static_cast<uint16_t>(button);
            bool down = (input[0] & bit) != 0;
            if (down && !(held_ & bit)) {
                pc::mouse_button_down(button);
            } else if (!down && (held_ & bit)) {
                pc::mouse_button_up(button);
            }
            held_ = static_cast<uint16_t>(down ? held_ | bit : held_ & ~bit);
        }
    }

    // Sleeping hands the thread back to the browser, which then draws the page and delivers input.
    // Without a frame rate the host still yields, for no longer than the browser makes it.
    void pace() {
        if (page_hidden()) {
            // The beat then finds itself far behind and starts afresh instead of catching up.
            page_wait_until_shown();
        }
        if (fps_ == 0) {
            emscripten_sleep(0);
            return;
        }
        Clock::time_point due = beat_.next();
        Clock::time_point now = Clock::now();
        // Rounded up: a sleep that ends before the tick would leave it untaken, and the next poll
        // would come early.
        auto wait = due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now)
                              : std::chrono::milliseconds(0);
        emscripten_sleep(static_cast<unsigned>(wait.count()));
        beat_.take(Clock::now());
    }

    uint32_t fps_;
    Beat beat_;
    uint64_t polls_ = 0;
    uint16_t held_ = 0;
};

}  // namespace

pc::Host* page_host(const Options& options) {
    static PageHost host(options.fps);
    return &host;
}

}  // namespace hosts
