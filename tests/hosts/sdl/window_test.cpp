// The window host in a real X server: what the window shows, what ends a run and what does not,
// the frame pacing, and the refusal to start without a display.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "hosts/sdl/expected_window.h"
#include "support/files.h"
#include "support/gif_frames.h"
#include "support/x_session.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int COLUMNS = 320;
constexpr int ROWS = 200;
constexpr size_t BMP_PIXELS = 1078;

// A folder with the test picture, whose colour varies along both axes, and a lens run in it.
// Tests that need no particular size run small windows, as a software GL's cost grows with the
// pixels.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { write_file(dir / "pic.bmp", make_bmp(COLUMNS, ROWS, picture())); }

    static Bytes picture() { return pattern_rows(COLUMNS, ROWS); }

    // lens with `options` on the test picture, reporting its video driver and rates.
    std::unique_ptr<Process> start_lens(EnvChanges env, std::vector<std::string> options) {
        options.insert(options.begin(), LENS_EXE);
        options.push_back("pic.bmp");
        env.push_back({"LENS_HOST_REPORT", "1"});
        return std::make_unique<Process>(options, dir.path(), env);
    }
    std::unique_ptr<Process> start_lens(const XServer& x, std::vector<std::string> options) {
        return start_lens(x.environment(), std::move(options));
    }

    Bytes screenshot_file() { return read_file(dir / "screen.bmp"); }

    ScratchDir dir;
};

// Captures of the window until it goes away; the last one that succeeded.
std::optional<Image> last_screenshot(const XServer& x, const std::string& window, Process& lens) {
    std::optional<Bytes> last;
    Clock::time_point give_up = Clock::now() + 60s;
    while (lens.running() && Clock::now() < give_up) {
        if (std::optional<Bytes> shot = x.capture(window)) {
            last = std::move(shot);
        }
    }
    return last ? x.decode(*last) : std::nullopt;
}

struct Report {
    int frames = 0;
    double seconds = 0;
    double frame_rate = 0;
    int presented = 0;
    int refresh_hz = 0;
};

// The figures of the host's report lines on standard error.
std::optional<Report> parse_report(const std::string& err) {
    Report report;
    bool rates = false;
    bool refresh = false;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        std::string line = err.substr(start, end - start);
        start = end == std::string::npos ? err.size() : end + 1;
        rates = rates ||
                sscanf(line.c_str(), "lens: %d frames in %lf s, %lf a second; %d presented",
                       &report.frames, &report.seconds, &report.frame_rate, &report.presented) == 4;
        size_t at = line.find("display refresh ");
        refresh = refresh ||
                  (at != std::string::npos &&
                   sscanf(line.c_str() + at, "display refresh %d Hz", &report.refresh_hz) == 1);
    }
    return rates && refresh ? std::optional<Report>(report) : std::nullopt;
}

bool shows_the_lens(const Bytes& screenshot, const Bytes& picture) {
    return screenshot.size() == BMP_PIXELS + picture.size() &&
           !std::equal(picture.begin(), picture.end(), screenshot.begin() + BMP_PIXELS);
}

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
    return param_info.param.name;
}

// --- What the window shows ---------------------------------------------------------------------

// Whether the window shows something else than black before the run ends: it opens black, and
// the picture comes with the first frame of the animation, whose mouse polls can see a button.
bool animation_shown(const XServer& x, const std::string& window, Process& lens) {
    Clock::time_point give_up = Clock::now() + 60s;
    while (lens.running() && Clock::now() < give_up) {
        std::optional<Bytes> capture = x.capture(window);
        std::optional<Image> shown = capture ? x.decode(*capture) : std::nullopt;
        if (shown &&
            std::any_of(shown->rgb.begin(), shown->rgb.end(), [](uint8_t v) { return v; })) {
            return true;
        }
    }
    return false;
}

// Whether the window manager has the window on the full screen, once that settles within a few
// seconds; the window asks it to through the window's state.
bool settles_fullscreen(const XServer& x, const std::string& window, bool fullscreen) {
    Clock::time_point give_up = Clock::now() + 10s;
    do {
        ToolResult state = x.tool({"xprop", "-id", window, "_NET_WM_STATE"});
        bool on = state.out.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
        if (state.exit_status == 0 && on == fullscreen) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < give_up);
    return false;
}

using Act = std::function<void(const XServer&, const std::string&, Process&)>;

// As a user drags the window's corner.
Act resize(int width, int height) {
    return [=](const XServer& x, const std::string& window, Process&) {
        x.tool({"xdotool", "windowsize", window, std::to_string(width), std::to_string(height)});
    };
}

// Whether `shown` is the window laid out for its new size, letterboxed with a bar of `bar` rows
// above the view: the bar black, the view's first row not. The old layout, left standing in a
// window of the new size, shows the picture in the bar.
bool laid_out_anew(const Image& shown, int width, int height, int bar) {
    if (shown.width != width || shown.height != height) {
        return false;
    }
    auto row = [&](int y) {
        return shown.rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
    };
    auto lit = [](uint8_t v) { return v != 0; };
    return std::none_of(row(0), row(bar), lit) && std::any_of(row(bar), row(bar + 1), lit);
}

// The same once the animation runs: the frames after it redraw only what changed, on a window
// drawn whole again at its new size. The window is drawn anew as the resize comes, also while a
// paced frame waits for its time; the run's frames leave seconds for it.
Act resize_mid_run(int width, int height, int bar) {
    return [=](const XServer& x, const std::string& window, Process& lens) {
        ASSERT_TRUE(animation_shown(x, window, lens)) << lens.err();
        resize(width, height)(x, window, lens);
        bool drawn = false;
        while (!drawn && lens.running()) {
            std::optional<Bytes> capture = x.capture(window);
            std::optional<Image> shown = capture ? x.decode(*capture) : std::nullopt;
            drawn = shown && laid_out_anew(*shown, width, height, bar);
        }
        ASSERT_TRUE(drawn) << "the window was not drawn at its new size before the run ended\n"
                           << lens.err();
    };
}

// To the full screen and back while the animation runs.
void fullscreen_round_trip(const XServer& x, const std::string& window, Process& lens) {
    ASSERT_TRUE(animation_shown(x, window, lens)) << lens.err();
    x.tool({"xdotool", "mousemove", "--window", window, "10", "10"});  // the keyboard's focus
    for (bool fullscreen : {true, false}) {
        x.tool({"xdotool", "key", "F11"});
        ASSERT_TRUE(settles_fullscreen(x, window, fullscreen));
    }
}

struct ShownCase {
    const char* name;
    int screen_width;
    int screen_height;
    bool window_manager;
    std::vector<std::string> options;
    Act act;  // once the window shows; none: nothing
    int window_width;
    int window_height;
    Rect view;
    int fps = 1;
    int frames = 3;
};

void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowShows : public WindowTest, public ::testing::WithParamInterface<ShownCase> {};

// The run stops by itself on its last frame, shown for a frame's time (a second at --fps 1) before
// the window closes: the last screenshot taken shows that frame,
// which screen.bmp holds.
TEST_P(WindowShows, TheSavedFrameThroughTheDacAndTheScaling) {
    const ShownCase& c = GetParam();
    XServer x(c.screen_width, c.screen_height, c.window_manager);
    std::vector<std::string> options = c.options;
    options.insert(options.end(),
                   {"--fps", std::to_string(c.fps), "--frames", std::to_string(c.frames)});
    std::unique_ptr<Process> lens = start_lens(x, options);
    std::string window = x.wait_for_window(*lens);
    ASSERT_FALSE(window.empty()) << lens->err();
    if (c.act) {
        c.act(x, window, *lens);
        ASSERT_FALSE(HasFatalFailure());
    }
    std::optional<Image> shown = last_screenshot(x, window, *lens);
    ASSERT_EQ(lens->wait(60s), 0) << lens->err();
    EXPECT_NE(lens->err().find("video driver x11"), std::string::npos) << lens->err();
    bool renderer = std::count(c.options.begin(), c.options.end(), "--renderer") != 0;
    EXPECT_NE(lens->err().find(renderer ? ", renderer " : ", window surface,"), std::string::npos)
        << lens->err();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width, c.window_width);
    ASSERT_EQ(shown->height, c.window_height);

    Bytes saved = screenshot_file();
    ASSERT_TRUE(shows_the_lens(saved, picture()));
    std::string where;
    EXPECT_EQ(differences(*shown, expected_window(saved, c.window_width, c.window_height, c.view),
                          &where),
              0)
        << where;

    // The window host leaves the program's frames as the headless one has them.
    ScratchDir headless;
    write_file(headless / "pic.bmp", read_file(dir / "pic.bmp"));
    ASSERT_EQ(run({LENS_EXE, "--headless", "--frames", std::to_string(c.frames), "pic.bmp"},
                  headless.path())
                  .exit_status,
              0);
    EXPECT_EQ(read_file(headless / "screen.bmp"), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WindowShows,
    ::testing::Values(
        ShownCase{"crt_scale_3", 1280, 1024, false, {}, {}, 960, 720, {0, 0, 960, 720}},
        ShownCase{"crt_scale_1", 1280, 1024, false, {"--scale=1"}, {}, 320, 240, {0, 0, 320, 240}},
        ShownCase{"crt_resized_letterboxed",
                  1280,
                  1024,
                  false,
                  {},
                  resize(1000, 720),
                  1000,
                  720,
                  {20, 0, 960, 720}},
        // 2.8125 times: the changed parts' edges fall inside screen pixels' runs.
        ShownCase{"crt_resized_mid_run",
                  1280,
                  1024,
                  false,
                  {},
                  resize_mid_run(900, 800, 62),
                  900,
                  800,
                  {0, 62, 900, 675},
                  1,
                  6},
        // Each toggle waits for a frame's poll: at 2 frames a second, both are long done when
        // the last frame comes. The window manager gives the window the whole screen either way.
        ShownCase{"crt_fullscreen_round_trip",
                  640,
                  480,
                  true,
                  {"--scale", "1"},
                  fullscreen_round_trip,
                  640,
                  480,
                  {0, 0, 640, 480},
                  2,
                  16},
        ShownCase{"renderer_resized_mid_run",
                  1280,
                  1024,
                  false,
                  {"--renderer"},
                  resize_mid_run(900, 800, 62),
                  900,
                  800,
                  {0, 62, 900, 675},
                  1,
                  6},
        ShownCase{"square_scale_2",
                  1280,
                  1024,
                  false,
                  {"--square-pixels", "--scale", "2"},
                  {},
                  640,
                  400,
                  {0, 0, 640, 400}},
        ShownCase{"crt_fullscreen_letterboxed",
                  1280,
                  720,
                  true,
                  {"--fullscreen"},
                  {},
                  1280,
                  720,
                  {160, 0, 960, 720}},
        ShownCase{"square_fullscreen_letterboxed",
                  1280,
                  720,
                  true,
                  {"--fullscreen", "--square-pixels"},
                  {},
                  1280,
                  720,
                  {64, 0, 1152, 720}}),
    case_name<ShownCase>);

// --- What ends a run ---------------------------------------------------------------------------

void hold_button(const XServer& x, const std::string& window, const std::string& button) {
    x.tool({"xdotool", "mousemove", "--window", window, "100", "100"});
    // Held for several polls: a click shorter than a frame can fall between two of them.
    x.tool({"xdotool", "mousedown", button});
    std::this_thread::sleep_for(250ms);
    x.tool({"xdotool", "mouseup", button});
}

struct EndingCase {
    const char* name;
    bool window_manager;  // one turns a close request into the window's close message
    std::function<void(XServer&, const std::string&, Process&)> act;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class RunEnds : public WindowTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(RunEnds, AsAClickDoesWithTheScreenSaved) {
    const EndingCase& c = GetParam();
    XServer x(640, 480, c.window_manager);
    std::unique_ptr<Process> lens = start_lens(x, {"--scale", "1"});
    std::string window = x.wait_for_window(*lens);
    ASSERT_FALSE(window.empty()) << lens->err();
    ASSERT_TRUE(animation_shown(x, window, *lens)) << lens->err();
    c.act(x, window, *lens);
    ASSERT_EQ(lens->wait(60s), 0) << lens->err();
    EXPECT_TRUE(shows_the_lens(screenshot_file(), picture()));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEnds,
    ::testing::Values(
        EndingCase{"left_button", false,
                   [](XServer& x, const std::string& w, Process&) { hold_button(x, w, "1"); }},
        EndingCase{"right_button", false,
                   [](XServer& x, const std::string& w, Process&) { hold_button(x, w, "3"); }},
        EndingCase{"window_closed", true,
                   [](XServer& x, const std::string& w, Process&) {
                       x.tool({"wmctrl", "-i", "-c", w});
                   }},
        EndingCase{"ctrl_c", false,
                   [](XServer&, const std::string&, Process& lens) { lens.signal(SIGINT); }},
        EndingCase{"sigterm", false,
                   [](XServer&, const std::string&, Process& lens) { lens.signal(SIGTERM); }},
        EndingCase{"sighup", false,
                   [](XServer&, const std::string&, Process& lens) { lens.signal(SIGHUP); }},
        // The display goes away under the run, or another client takes the window from it.
        EndingCase{"display_gone", false,
                   [](XServer& x, const std::string&, Process&) { x.kill(); }},
        EndingCase{"window_destroyed", false,
                   [](XServer& x, const std::string& w, Process&) {
                       x.tool({"xdotool", "windowclose", w});
                   }},
        EndingCase{"client_killed", false,
                   [](XServer& x, const std::string& w, Process&) {
                       x.tool({"xkill", "-id", w});
                   }}),
    case_name<EndingCase>);

// A process started with standard error closed: the X connection must not become descriptor 2,
// where the host's report lines would go into the display's stream.
TEST_F(WindowTest, ARunWithStandardErrorClosedEndsAsUsual) {
    XServer x(640, 480);
    EnvChanges env = x.environment();
    env.push_back({"LENS_HOST_REPORT", "1"});
    Process lens({"/bin/sh", "-c", "exec \"$0\" --scale 1 --frames 5 pic.bmp 2>&-", LENS_EXE},
                 dir.path(), env);
    ASSERT_EQ(lens.wait(60s), 0);
    EXPECT_TRUE(shows_the_lens(screenshot_file(), picture()));
}

// A run that no frame limit ends: the GIF's frames are counted from the first, and the one the
// click ends on takes the place of the last one kept.
TEST_F(WindowTest, RecordsARunThatAClickEndsUpToTheFrameItSaves) {
    XServer x(640, 480);
    std::unique_ptr<Process> lens = start_lens(x, {"--scale", "1", "--record", "run.gif"});
    std::string window = x.wait_for_window(*lens);
    ASSERT_FALSE(window.empty()) << lens->err();
    ASSERT_TRUE(animation_shown(x, window, *lens)) << lens->err();
    hold_button(x, window, "1");
    ASSERT_EQ(lens->wait(60s), 0) << lens->err();
    GifFrames gif = read_gif(dir / "run.gif");
    ASSERT_EQ(gif.width, 320);
    ASSERT_EQ(gif.height, 240);
    ASSERT_GT(gif.pictures.size(), 1u);
    Image expected = expected_window(screenshot_file(), 320, 240, {0, 0, 320, 240});
    EXPECT_EQ(gif.pictures.back(), expected.rgb);
    for (int delay : gif.delays) {
        EXPECT_TRUE(delay == 2 || delay == 3) << delay;
    }
    // The temporary it was written to has been renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              3);
}

TEST_F(WindowTest, NeitherTheMiddleButtonNorAnyKeyEndsARun) {
    XServer x(640, 480);
    std::unique_ptr<Process> lens = start_lens(x, {"--scale", "1"});
    std::string window = x.wait_for_window(*lens);
    ASSERT_FALSE(window.empty()) << lens->err();
    ASSERT_TRUE(animation_shown(x, window, *lens)) << lens->err();
    x.tool({"xdotool", "mousemove", "--window", window, "100", "100"});  // the keyboard's focus
    std::vector<std::vector<std::string>> inputs = {
        {"middle button"}, {"Escape"}, {"q"},   {"Return"},     {"space"},     {"ctrl+c"},
        {"alt+F4"},        {"F11"},    {"F11"}, {"alt+Return"}, {"alt+Return"}};
    for (const std::vector<std::string>& input : inputs) {
        SCOPED_TRACE(input[0]);
        if (input[0] == "middle button") {
            hold_button(x, window, "2");
        } else {
            x.tool({"xdotool", "key", input[0]});
        }
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(lens->running()) << lens->err();
    }
    hold_button(x, window, "1");
    EXPECT_EQ(lens->wait(60s), 0) << lens->err();
}

TEST_F(WindowTest, F11AndAltEnterToggleTheFullScreen) {
    XServer x(640, 480, true);
    std::unique_ptr<Process> lens = start_lens(x, {"--scale", "1"});
    std::string window = x.wait_for_window(*lens);
    ASSERT_FALSE(window.empty()) << lens->err();
    ASSERT_TRUE(animation_shown(x, window, *lens)) << lens->err();
    ASSERT_TRUE(settles_fullscreen(x, window, false));
    const std::pair<const char*, bool> presses[] = {
        {"F11", true}, {"F11", false}, {"alt+Return", true}, {"alt+KP_Enter", false}};
    for (const auto& [key, fullscreen] : presses) {
        SCOPED_TRACE(key);
        x.tool({"xdotool", "key", key});
        EXPECT_TRUE(settles_fullscreen(x, window, fullscreen));
    }
    hold_button(x, window, "1");
    EXPECT_EQ(lens->wait(60s), 0) << lens->err();
}

// --- Pacing ------------------------------------------------------------------------------------

struct PaceCase {
    int fps;
    int frames;
};

void PrintTo(const PaceCase& c, std::ostream* out) {
    *out << c.frames << " frames at " << c.fps << " a second";
}

class Pacing : public WindowTest, public ::testing::WithParamInterface<PaceCase> {};

// A frame is a mouse poll; the host holds them to the asked rate by its own clock. Checked from
// outside (a run of N frames cannot end sooner than N - 1 periods) and by the host's own count.
TEST_P(Pacing, HoldsTheFrameRate) {
    const PaceCase& c = GetParam();
    XServer x(640, 480);
    Clock::time_point start = Clock::now();
    std::unique_ptr<Process> lens = start_lens(
        x, {"--scale", "1", "--fps", std::to_string(c.fps), "--frames", std::to_string(c.frames)});
    ASSERT_EQ(lens->wait(120s), 0) << lens->err();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    double least = static_cast<double>(c.frames - 1) / c.fps;
    EXPECT_GE(elapsed, least);
    EXPECT_LT(elapsed, least + 30.0);
    std::optional<Report> report = parse_report(lens->err());
    ASSERT_TRUE(report) << lens->err();
    EXPECT_EQ(report->frames, c.frames);
    EXPECT_EQ(report->presented, c.frames);
    // Lateness under a loaded machine slows a run; nothing may speed it up.
    EXPECT_LE(report->frame_rate, c.fps * 1.01);
    EXPECT_GE(report->frame_rate, c.fps * 0.8);
}

INSTANTIATE_TEST_SUITE_P(Rates, Pacing, ::testing::Values(PaceCase{10, 30}, PaceCase{70, 210}),
                         [](const ::testing::TestParamInfo<PaceCase>& param_info) {
                             return "fps_" + std::to_string(param_info.param.fps);
                         });

TEST_F(WindowTest, UnpacedRunPresentsAtMostOncePerRefresh) {
    XServer x(640, 480);
    std::unique_ptr<Process> lens =
        start_lens(x, {"--scale", "1", "--fps", "0", "--frames", "10000"});
    ASSERT_EQ(lens->wait(120s), 0) << lens->err();
    std::optional<Report> report = parse_report(lens->err());
    ASSERT_TRUE(report) << lens->err();
    EXPECT_EQ(report->frames, 10000);
    // A refresh's tick in each refresh period of the span and at either end of it, and the frame
    // the run ends on.
    EXPECT_GE(report->presented, 1);
    EXPECT_LE(report->presented, report->seconds * report->refresh_hz + 3);
    // Not held to any rate: well beyond both the refresh and the default pace.
    EXPECT_GT(report->frame_rate, 4.0 * report->refresh_hz);
}

// --- Without a display -------------------------------------------------------------------------

struct NoDisplayCase {
    const char* name;
    EnvChanges env;
    bool relative = false;  // started as ./lens, through a link in the folder
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class NoDisplay : public WindowTest, public ::testing::WithParamInterface<NoDisplayCase> {};

// The hint names the command as it was started, which need not be on the PATH.
TEST_P(NoDisplay, SaysSoInOneLineAndExits2BeforeAnythingElse) {
    const NoDisplayCase& c = GetParam();
    std::string command = LENS_EXE;
    std::unique_ptr<Process> lens;
    if (c.relative) {
        std::filesystem::create_symlink(LENS_EXE, dir / "lens");
        command = "./lens";
        lens = std::make_unique<Process>(std::vector<std::string>{command, "pic.bmp"}, dir.path(),
                                         c.env);
    } else {
        lens = start_lens(c.env, {});
    }
    ASSERT_EQ(lens->wait(60s), 2) << lens->err();
    std::string err = lens->err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("; without a window, run " + command + " --headless --frames N\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(lens->out(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "screen.bmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplay,
    ::testing::Values(NoDisplayCase{"none_named",
                                    {{"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt},
                                     {"SDL_VIDEODRIVER", std::nullopt}}},
                      // Nothing listens there; SDL must not settle for a driver that shows nothing.
                      NoDisplayCase{"no_server",
                                    {{"DISPLAY", ":65000"},
                                     {"WAYLAND_DISPLAY", std::nullopt},
                                     {"SDL_VIDEODRIVER", std::nullopt}}},
                      NoDisplayCase{"started_as_dot_slash_lens",
                                    {{"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt},
                                     {"SDL_VIDEODRIVER", std::nullopt}},
                                    true}),
    case_name<NoDisplayCase>);

TEST_F(WindowTest, VideoDriverNamedByTheUserIsTakenAsItIs) {
    std::unique_ptr<Process> lens = start_lens({{"DISPLAY", std::nullopt},
                                                {"WAYLAND_DISPLAY", std::nullopt},
                                                {"SDL_VIDEODRIVER", "dummy"}},
                                               {"--frames", "5"});
    ASSERT_EQ(lens->wait(60s), 0) << lens->err();
    EXPECT_NE(lens->err().find("video driver dummy"), std::string::npos) << lens->err();
    EXPECT_TRUE(shows_the_lens(screenshot_file(), picture()));
}

}  // namespace
