#include "hosts/sdl/sdl_host.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <thread>

#include "hosts/beat.h"
#include "hosts/sdl/presenter.h"
#include "hosts/sdl/x_watch.h"
#include "hosts/view/frame_pixels.h"
#include "hosts/view/view_map.h"
#include "hosts/view/viewport.h"
#include "pc/pc.h"

namespace hosts {
namespace {

using Clock = Beat::Clock;

// When set (to anything), the host tells on standard error which video driver it got and which
// way it presents (the window surface or a renderer), and at the end the frame and presentation
// rates it reached.
const char* const REPORT_VARIABLE = "LENS_HOST_REPORT";
// What a display whose refresh rate SDL cannot tell is taken to refresh at.
constexpr int FALLBACK_REFRESH_HZ = 60;

bool variable_set(const char* name) {
    const char* value = getenv(name);
    return value && *value;
}

double cpu_seconds() {
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(Clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

bool is_fullscreen_key(const SDL_KeyboardEvent& key) {
    SDL_Keycode code = key.keysym.sym;
    bool enter = code == SDLK_RETURN || code == SDLK_KP_ENTER;
    return code == SDLK_F11 || (enter && (key.keysym.mod & KMOD_ALT));
}

class WindowHost : public pc::Host {
  public:
    explicit WindowHost(const WindowSettings& settings)
        : settings_(settings),
          aspect_(settings.square_pixels ? PixelAspect::square : PixelAspect::crt),
          frame_beat_(settings.fps ? Beat::period_of(settings.fps) : Clock::duration::zero()),
          refresh_beat_(Beat::period_of(FALLBACK_REFRESH_HZ)),
          report_(variable_set(REPORT_VARIABLE)) {}
    // No SDL_Quit at exit: the window is gone with mode 13h, the process's end releases the
    // display, and closing it ourselves makes the GL driver unload with its allocations still out,
    // which the leak checker then reports against an unknown module.
    ~WindowHost() override { close_window(); }
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void video_mode_changed(uint8_t mode) override {
        if (mode == pc::GRAPHICS_MODE_320X200X256) {
            open_window();
        } else {
            close_window();
        }
    }

    void mouse_polled() override {
        ++polls_;
        // Unpaced, the program draws many frames to each refresh of the display: the window's
        // events wait for a refresh to be due, and so does the present. A poll with a button down
        // always presents, so that a press that ends the run shows the frame it ends on, the one
        // the screenshot holds.
        if (settings_.fps != 0 || refresh_beat_.take(Clock::now()) || pc::mouse_buttons() != 0) {
            double cpu_at_start = cpu_seconds();
            if (x_loss() == XLoss::none) {
                take_events();
            }
            notice_lost_window();
            if (close_requested_) {
                pc::mouse_button_down(pc::MouseButton::left);
            }
            show_cursor_as_driver_does();
            present();
            ++presented_;
            host_cpu_seconds_ += cpu_seconds() - cpu_at_start;
        }
        if (settings_.fps != 0) {
            wait_for_frame(frame_beat_.next());
            frame_beat_.take(Clock::now());
        }
        // Stamped as the poll returns, when the paced frame is due.
        last_poll_ = Clock::now();
        if (polls_ == 1) {
            first_poll_ = last_poll_;
        }
    }

  private:
    void open_window() {
        if (window_) {
            return;
        }
        Size size = scaled_shape(aspect_, static_cast<int>(settings_.scale));
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (settings_.fullscreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        }
        window_ = SDL_CreateWindow("lens", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   size.width, size.height, flags);
        if (window_ && !settings_.renderer) {
            presenter_ = surface_presenter(window_, aspect_);
        }
        if (window_ && !presenter_) {
            presenter_ = renderer_presenter(window_, aspect_);
        }
        if (!presenter_) {
            // Nothing could show the run or end it with a click: end it at the first poll.
            fprintf(stderr, "lens: cannot open the window: %s\n", SDL_GetError());
            close_window();
            close_requested_ = true;
            return;
        }
        watch_x_window(window_);
        refresh_beat_ = Beat(Beat::period_of(static_cast<uint32_t>(refresh_hz())));
        if (report_) {
            fprintf(stderr, "lens: video driver %s, %s, display refresh %d Hz\n",
                    SDL_GetCurrentVideoDriver(), presenter_->name().c_str(), refresh_hz());
        }
        show_cursor_as_driver_does();
        present();
    }

    void close_window() {
        if (!window_ || XClosing::active()) {
            return;
        }
        if (report_) {
            report_rates();
        }
        XClosing closing;
        presenter_.reset();
        // A window whose display has gone, or that another client destroyed, is left as it is:
        // SDL would wait on the display for the window to be unmapped, which never comes.
        if (x_loss() == XLoss::none) {
            SDL_DestroyWindow(window_);
        }
        window_ = nullptr;
    }

    // A paced frame stays on the window until the next is due, a whole second at --fps 1, and the
    // last one until the run ends: a resize, an expose or a switch to the full screen in that time
    // is drawn as it comes, so that the window never shows a stale frame of another size. Events
    // are taken in short slices, and the last stretch is slept to the tick.
    void wait_for_frame(Clock::time_point due) {
        constexpr auto SLICE = std::chrono::milliseconds(10);
        while (window_ && Clock::now() + SLICE < due) {
            std::this_thread::sleep_for(SLICE);
            if (x_loss() != XLoss::none) {
                break;
            }
            take_events();
            if (whole_due_) {
                present();
            }
        }
        std::this_thread::sleep_until(due);
    }

    // Ends the run as a close does, once the window cannot be shown any more.
    void notice_lost_window() {
        XLoss loss = x_loss();
        if (!window_ || loss == XLoss::none) {
            return;
        }
        fprintf(stderr, "lens: %s; the run ends as if the window had been closed\n",
                loss == XLoss::connection ? "the connection to the display was lost"
                                          : "the window was destroyed by another program");
        close_window();
        close_requested_ = true;
    }

    int refresh_hz() const {
        SDL_DisplayMode mode = {};
        int display = SDL_GetWindowDisplayIndex(window_);
        if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 ||
            mode.refresh_rate <= 0) {
            return FALLBACK_REFRESH_HZ;
        }
        return mode.refresh_rate;
    }

    void take_events() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    close_requested_ = true;
                    break;
                case SDL_WINDOWEVENT:
                    take_window_event(event.window);
                    break;
                case SDL_MOUSEMOTION:
                    move_mouse(event.motion.x, event.motion.y);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    move_mouse(event.button.x, event.button.y);
                    take_button(event.button);
                    break;
                case SDL_KEYDOWN:
                    if (!event.key.repeat && is_fullscreen_key(event.key)) {
                        toggle_fullscreen();
                    }
                    break;
                default:
                    break;
            }
        }
    }

    void take_window_event(const SDL_WindowEvent& event) {
        switch (event.event) {
            case SDL_WINDOWEVENT_CLOSE:
                close_requested_ = true;
                break;
            // What the window system holds of the window is stale or gone.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
                whole_due_ = true;
                break;
            default:
                break;
        }
    }

    // Mouse positions come in window points; the picture is drawn in device pixels, more of them
    // than points on a HiDPI display.
    void move_mouse(int x, int y) {
        if (!window_) {
            return;
        }
        Size points = {0, 0};
        SDL_GetWindowSize(window_, &points.width, &points.height);
        const ViewMap& map = presenter_->view_map();
        Size pixels = map.area();
        ScreenPoint at = map.point(point_to_pixel(x, points.width, pixels.width),
                                   point_to_pixel(y, points.height, pixels.height));
        pc::mouse_moved(at.column, at.row);
    }

    void take_button(const SDL_MouseButtonEvent& event) {
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        switch (event.button) {
            case SDL_BUTTON_LEFT:
                press(pc::MouseButton::left, down);
                break;
            case SDL_BUTTON_RIGHT:
                press(pc::MouseButton::right, down);
                break;
            case SDL_BUTTON_MIDDLE:
                press(pc::MouseButton::middle, down);
                break;
            default:
                break;
        }
    }

    void press(pc::MouseButton button, bool down) {
        if (down) {
            pc::mouse_button_down(button);
        } else {
            pc::mouse_button_up(button);
        }
    }

    void toggle_fullscreen() {
        if (!window_) {
            return;
        }
        bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        whole_due_ = true;
    }

    // The driver draws no cursor of its own here, so the system's stands in for it.
    void show_cursor_as_driver_does() {
        bool visible = pc::mouse_cursor_visible();
        if (visible != cursor_visible_) {
            SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
            cursor_visible_ = visible;
        }
    }

    void present() {
        if (!presenter_) {
            return;
        }
        uint32_t colours[pc::DAC_ENTRIES];
        dac_colours(colours);
        presenter_->present(pc::frame(), colours, whole_due_);
        whole_due_ = false;
    }

    void report_rates() const {
        double span = seconds(last_poll_ - first_poll_);
        double per_second = span > 0 ? 1.0 / span : 0.0;
        // The first poll starts the span, so the rate counts the polls after it.
        uint64_t after_first = polls_ > 0 ? polls_ - 1 : 0;
        fprintf(
            stderr,
            "lens: %llu frames in %.3f s, %.2f a second; %llu presented, %.2f a second; "
            "%.3f ms host CPU a presented frame\n",
            static_cast<unsigned long long>(polls_), span,
            static_cast<double>(after_first) * per_second,
            static_cast<unsigned long long>(presented_),
            static_cast<double>(presented_ > 0 ? presented_ - 1 : 0) * per_second,
            presented_ > 0 ? host_cpu_seconds_ * 1000.0 / static_cast<double>(presented_) : 0.0);
    }

    const WindowSettings settings_;
    PixelAspect aspect_;
    Beat frame_beat_;
    Beat refresh_beat_;
    bool report_;

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    bool whole_due_ = true;
    bool cursor_visible_ = true;  // SDL shows the system cursor until told otherwise
    bool close_requested_ = false;

    uint64_t polls_ = 0;
    uint64_t presented_ = 0;
    Clock::time_point first_poll_;
    Clock::time_point last_poll_;
    double host_cpu_seconds_ = 0.0;
};

}  // namespace

bool start_window_system(std::string* why) {
    const char* lack = "no display to open a window on";
    bool x11 = variable_set("DISPLAY");
    bool wayland = variable_set("WAYLAND_DISPLAY");
    if (!variable_set("SDL_VIDEODRIVER")) {
        if (!x11 && !wayland) {
            *why = std::string(lack) + " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        // Only the window systems that the environment names: left to itself SDL would try the
        // others too, and settle for its offscreen driver, which shows nothing.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    }
    // Signals are the process's to handle, and presentation is paced by the host's own clock.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = std::string(lack) + " (" + SDL_GetError() + ")";
        return false;
    }
    return true;
}

pc::Host* window_host(const WindowSettings& settings) {
    // The program ends the process itself, so the host lives as long as the process.
    static WindowHost window(settings);
    return &window;
}

}  // namespace hosts
