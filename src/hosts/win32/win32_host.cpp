#include "hosts/win32/win32_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <windowsx.h>

#include "hosts/beat.h"
#include "hosts/view/changed_parts.h"
#include "hosts/view/frame_pixels.h"
#include "hosts/view/scaler.h"
#include "hosts/view/view_map.h"
#include "hosts/view/viewport.h"
#include "pc/pc.h"

namespace hosts {
namespace {

using Clock = Beat::Clock;

const wchar_t* const WINDOW_CLASS = L"lens";
// When set (to anything), the host tells on standard error how it draws and the display's
// refresh rate, and at the end the frame and presentation rates it reached and the process's
// CPU time a frame.
const char* const REPORT_VARIABLE = "LENS_HOST_REPORT";
// What a display whose refresh rate Windows cannot tell is taken to refresh at.
constexpr int FALLBACK_REFRESH_HZ = 60;
constexpr DWORD WINDOWED_STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD FULLSCREEN_STYLE = WS_POPUP;

bool variable_set(const char* name) {
    const char* value = getenv(name);
    return value && *value;
}

double process_cpu_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        return 0.0;
    }
    auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
}

double seconds(Clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

// Sleeps until `due`, never less: Windows' sleeps may end early by a fraction of a millisecond,
// so the time is looked at again after each.
void wait_until(Clock::time_point due) {
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= due) {
            return;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
        Sleep(static_cast<DWORD>(left.count()) + 1);
    }
}

class WindowHost : public pc::Host {
  public:
    explicit WindowHost(const WindowSettings& settings)
        : settings_(settings),
          aspect_(settings.square_pixels ? PixelAspect::square : PixelAspect::crt),
          frame_beat_(settings.fps ? Beat::period_of(settings.fps) : Clock::duration::zero()),
          refresh_beat_(Beat::period_of(FALLBACK_REFRESH_HZ)),
          report_(variable_set(REPORT_VARIABLE)) {}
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
        // Unpaced, the program draws many frames to each refresh of the display: only those due
        // at a refresh are shown. A poll with a button down always presents, so that a press that
        // ends the run shows the frame it ends on, the one the screenshot holds.
        if (settings_.fps != 0 || refresh_beat_.take(Clock::now()) || pc::mouse_buttons() != 0) {
            present();
            ++presented_;
            // After the drawing: the system delivers it when the messages are next taken, and
            // what they bring (a click, a close) is seen by this poll, so the frame it ends the
            // run on is the one shown.
            take_messages();
            if (close_requested_) {
                pc::mouse_button_down(pc::MouseButton::left);
            }
        }
        if (settings_.fps != 0) {
            wait_until(frame_beat_.next());
            frame_beat_.take(Clock::now());
        }
        last_poll_ = Clock::now();
        if (polls_ == 1) {
            first_poll_ = last_poll_;
        }
    }

    LRESULT on_message(HWND window, UINT message, WPARAM w, LPARAM l) {
        switch (message) {
            case WM_CLOSE:
                close_requested_ = true;
                return 0;
            case WM_SIZE:
                take_size(LOWORD(l), HIWORD(l));
                return 0;
            case WM_PAINT:
                paint();
                return 0;
            case WM_ERASEBKGND:
                return 1;
            case WM_MOUSEMOVE:
                move_mouse(GET_X_LPARAM(l), GET_Y_LPARAM(l));
                return 0;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
                move_mouse(GET_X_LPARAM(l), GET_Y_LPARAM(l));
                press(pc::MouseButton::left, message == WM_LBUTTONDOWN);
                return 0;
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
                move_mouse(GET_X_LPARAM(l), GET_Y_LPARAM(l));
                press(pc::MouseButton::right, message == WM_RBUTTONDOWN);
                return 0;
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP:
                move_mouse(GET_X_LPARAM(l), GET_Y_LPARAM(l));
                press(pc::MouseButton::middle, message == WM_MBUTTONDOWN);
                return 0;
            case WM_SETCURSOR:
                // The driver draws no cursor of its own here, so the system's stands in for it.
                if (LOWORD(l) == HTCLIENT) {
                    SetCursor(pc::mouse_cursor_visible() ? LoadCursorW(nullptr, IDC_ARROW)
                                                         : nullptr);
                    return TRUE;
                }
                break;
            case WM_KEYDOWN:
                if (w == VK_F11 && !repeated(l)) {
                    toggle_fullscreen();
                }
                return 0;
            case WM_SYSKEYDOWN:
                // Bit 29: Alt is held.
                if (w == VK_RETURN && (l & (1 << 29)) && !repeated(l)) {
                    toggle_fullscreen();
                    return 0;
                }
                break;  // Alt+F4 becomes WM_CLOSE there
            case WM_SYSCOMMAND:
                // Alt alone would open the window's menu, in a loop of the system's own that holds
                // the program until it is left.
                if ((w & 0xFFF0) == SC_KEYMENU) {
                    return 0;
                }
                break;
            default:
                break;
        }
        return DefWindowProcW(window, message, w, l);
    }

  private:
    static bool repeated(LPARAM l) { return (l & (1 << 30)) != 0; }

    void open_window() {
        if (window_) {
            return;
        }
        Size size = scaled_shape(aspect_, static_cast<int>(settings_.scale));
        RECT frame = {0, 0, size.width, size.height};
        AdjustWindowRectEx(&frame, WINDOWED_STYLE, FALSE, 0);
        window_ = CreateWindowExW(0, WINDOW_CLASS, L"lens", WINDOWED_STYLE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
        if (!window_) {
            // Nothing could show the run or end it with a click: end it at the first poll.
            fprintf(stderr, "lens: cannot open the window (Windows error %lu)\n", GetLastError());
            close_requested_ = true;
            return;
        }
        timeBeginPeriod(1);
        if (settings_.fullscreen) {
            toggle_fullscreen();
        }
        ShowWindow(window_, SW_SHOW);
        refresh_hz_ = refresh_hz();
        refresh_beat_ = Beat(Beat::period_of(static_cast<uint32_t>(refresh_hz_)));
        if (report_) {
            fprintf(stderr, "lens: window GDI, display refresh %d Hz\n", refresh_hz_);
        }
        cpu_at_open_ = process_cpu_seconds();
        present();
        take_messages();
    }

    void close_window() {
        if (!window_) {
            return;
        }
        if (report_) {
            report_rates();
        }
        // What was drawn last reaches the display when the messages are taken once more.
        GdiFlush();
        take_messages();
        DestroyWindow(window_);
        window_ = nullptr;
        release_section();
        timeEndPeriod(1);
    }

    void take_messages() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    int refresh_hz() const {
        HDC screen = GetDC(nullptr);
        int hz = GetDeviceCaps(screen, VREFRESH);
        ReleaseDC(nullptr, screen);
        // 0 and 1 stand for the hardware's default rate.
        return hz > 1 ? hz : FALLBACK_REFRESH_HZ;
    }

    // A client area of a new size: a picture of that size to draw into, drawn whole at the next
    // present.
    void take_size(int width, int height) {
        if (section_ && width == map_.area().width && height == map_.area().height) {
            return;
        }
        release_section();
        map_ = ViewMap::letterboxed({width, height}, aspect_);
        whole_due_ = true;
        if (width <= 0 || height <= 0) {
            return;
        }
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first, as the scaler draws
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        section_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        memory_ = CreateCompatibleDC(nullptr);
        if (!section_ || !memory_) {
            release_section();
            return;
        }
        previous_bitmap_ = SelectObject(memory_, section_);
        pixels_ = static_cast<uint32_t*>(bits);
    }

    void release_section() {
        if (memory_) {
            SelectObject(memory_, previous_bitmap_);
            DeleteDC(memory_);
            memory_ = nullptr;
        }
        if (section_) {
            DeleteObject(section_);
            section_ = nullptr;
        }
        pixels_ = nullptr;
    }

    // Scales what changed since the last present into the window's picture (all of it when the
    // DAC's colours changed or the picture is new) and hands only that to the system.
    void present() {
        if (!window_ || !pixels_) {
            return;
        }
        uint32_t colours[pc::DAC_ENTRIES];
        dac_colours(colours);
        bool whole = whole_due_ || memcmp(colours, dac_, sizeof dac_) != 0;
        memcpy(dac_, colours, sizeof dac_);
        const uint8_t* frame = pc::frame();
        Rect parts[MAX_CHANGED_PARTS];
        int count = whole ? 1 : changed_parts(shown_, frame, parts);
        if (count == 0) {
            return;
        }
        Size size = map_.area();
        Target target = {pixels_, size.width * 4, size};
        if (whole) {
            fill_bars(target, map_.view(), 0);
            parts[0] = {0, 0, pc::SCREEN_COLUMNS, pc::SCREEN_ROWS};
        }
        HDC dc = GetDC(window_);
        for (int i = 0; i < count; ++i) {
            scale_part(frame, colours, map_, parts[i], target);
            Rect shown = whole ? Rect{0, 0, size.width, size.height} : map_.part(parts[i]);
            BitBlt(dc, shown.x, shown.y, shown.width, shown.height, memory_, shown.x, shown.y,
                   SRCCOPY);
        }
        ReleaseDC(window_, dc);
        memcpy(shown_, frame, sizeof shown_);
        whole_due_ = false;
    }

    // What the system asks to be drawn again (an uncovered part, a restored window) comes from
    // the picture as last presented.
    void paint() {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window_, &paint);
        const RECT& part = paint.rcPaint;
        if (memory_) {
            BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, memory_,
                   part.left, part.top, SRCCOPY);
        } else {
            FillRect(dc, &part, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        EndPaint(window_, &paint);
    }

    void move_mouse(int x, int y) {
        ScreenPoint at = map_.point(x, y);
        pc::mouse_moved(at.column, at.row);
    }

    void press(pc::MouseButton button, bool down) {
        if (down) {
            pc::mouse_button_down(button);
        } else {
            pc::mouse_button_up(button);
        }
    }

    // The full screen is a window without a frame over the whole of its monitor; back from it,
    // the window takes the place and size it had.
    void toggle_fullscreen() {
        if (!fullscreen_) {
            MONITORINFO monitor = {};
            monitor.cbSize = sizeof monitor;
            if (!GetWindowRect(window_, &windowed_place_) ||
                !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
                return;
            }
            const RECT& whole = monitor.rcMonitor;
            SetWindowLongPtrW(window_, GWL_STYLE, FULLSCREEN_STYLE | WS_VISIBLE);
            SetWindowPos(window_, HWND_TOP, whole.left, whole.top, whole.right - whole.left,
                         whole.bottom - whole.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
        } else {
            const RECT& place = windowed_place_;
            SetWindowLongPtrW(window_, GWL_STYLE, WINDOWED_STYLE | WS_VISIBLE);
            SetWindowPos(window_, nullptr, place.left, place.top, place.right - place.left,
                         place.bottom - place.top,
                         SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOZORDER);
        }
        fullscreen_ = !fullscreen_;
        whole_due_ = true;
    }

    void report_rates() const {
        double span = seconds(last_poll_ - first_poll_);
        double per_second = span > 0 ? 1.0 / span : 0.0;
        // The first poll starts the span, so the rate counts the polls after it.
        uint64_t after_first = polls_ > 0 ? polls_ - 1 : 0;
        double cpu = process_cpu_seconds() - cpu_at_open_;
        fprintf(stderr,
                "lens: %llu frames in %.3f s, %.2f a second; %llu presented, %.2f a second; "
                "%.3f ms process CPU a frame\n",
                static_cast<unsigned long long>(polls_), span,
                static_cast<double>(after_first) * per_second,
                static_cast<unsigned long long>(presented_),
                static_cast<double>(presented_ > 0 ? presented_ - 1 : 0) * per_second,
                polls_ > 0 ? cpu * 1000.0 / static_cast<double>(polls_) : 0.0);
    }

    const WindowSettings settings_;
    PixelAspect aspect_;
    Beat frame_beat_;
    Beat refresh_beat_;
    bool report_;
    int refresh_hz_ = FALLBACK_REFRESH_HZ;

    HWND window_ = nullptr;
    bool fullscreen_ = false;
    RECT windowed_place_ = {};
    HBITMAP section_ = nullptr;
    HDC memory_ = nullptr;
    HGDIOBJ previous_bitmap_ = nullptr;
    uint32_t* pixels_ = nullptr;
    ViewMap map_;
    bool whole_due_ = true;
    bool close_requested_ = false;
    uint8_t shown_[pc::FRAME_BYTES] = {};
    // Zero words: no DAC ever holds them, as its colours are opaque, so the first present is
    // whole.
    uint32_t dac_[pc::DAC_ENTRIES] = {};

    uint64_t polls_ = 0;
    uint64_t presented_ = 0;
    Clock::time_point first_poll_;
    Clock::time_point last_poll_;
    double cpu_at_open_ = 0.0;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    }
    auto* host = reinterpret_cast<WindowHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return host ? host->on_message(window, message, w, l) : DefWindowProcW(window, message, w, l);
}

}  // namespace

bool start_win32_window_system(std::string* why) {
    // The picture is drawn in the display's own pixels, not scaled again by the system.
    SetProcessDPIAware();
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = nullptr;
    window_class.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExW(&window_class)) {
        *why = "no window can be made here (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

pc::Host* win32_window_host(const WindowSettings& settings) {
    // The program ends the process itself, so the host lives as long as the process.
    static WindowHost window(settings);
    return &window;
}

}  // namespace hosts
