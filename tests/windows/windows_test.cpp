// lens.exe under wine against lens on Linux: the same screenshot and recording byte for byte; the
// faults a run survives (a second run over screen.bmp, a read-only screen.bmp, names beyond
// ASCII, no picture in the folder but one beside lens.exe); and its window in a private X server:
// the last frame shown is the one saved, and a real click, Alt+F4 or the right button ends the
// run with status 0; the zip and the installer hold what they should, and the installer installs,
// runs and uninstalls silently.
//
// Every case shares one wine prefix, made when the run starts and removed at its end: wine takes
// seconds to set one up. Runs without a window have no display at all; before the first window
// the prefix's wine server is let go, as a server started without a display cannot show one.
// Lines on standard error end as Windows' text streams end them, in CR LF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "hosts/sdl/expected_window.h"
#include "support/files.h"
#include "support/process.h"
#include "support/x_session.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t BMP_PIXELS = 1078;
constexpr size_t SCREENSHOT_BYTES = BMP_PIXELS + 64000;
// Far more than a run here takes (about a second); a run that hangs fails instead of waiting on.
constexpr auto RUN_TIMEOUT = 90s;

const fs::path LENS_WINDOWS_EXE = fs::path(WINDOWS_BUILD_DIR) / "lens.exe";

// The prefix, and the environment that every wine process of the run gets.
class WinePrefix : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(WINE_EXE)) << WINE_EXE << " is missing: tools/install-deps windows";
        ASSERT_TRUE(fs::exists(LENS_WINDOWS_EXE)) << LENS_WINDOWS_EXE << " was not built";
        prefix_ = std::make_unique<ScratchDir>();
        Process boot({WINE_EXE, "wineboot", "--init"}, prefix_->path(), environment(false));
        std::optional<int> status = boot.wait(180s);
        ASSERT_EQ(status, 0) << boot.err();
        server_settles();
    }

    void TearDown() override {
        Process stop({WINESERVER_EXE, "-k"}, prefix_->path(), environment(false));
        stop.wait(30s);
        prefix_.reset();
    }

    // No Mono or Gecko prompts, no debugging chatter; without `display`, no display at all. Wine
    // reads Linux file names in the locale's encoding, so a run with no locale set (a bare CI
    // environment) would take the tests' UTF-8 names for something else: they are UTF-8 here.
    EnvChanges environment(bool display) const {
        EnvChanges env = {{"WINEPREFIX", (prefix_->path() / "prefix").string()},
                          {"WINEDEBUG", "-all"},
                          {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                          {"LC_ALL", "C.UTF-8"}};
        if (!display) {
            env.push_back({"DISPLAY", std::nullopt});
            env.push_back({"WAYLAND_DISPLAY", std::nullopt});
        }
        return env;
    }

    // Waits for the prefix's wine server to end, once its last process has; ends it if it will
    // not.
    void server_settles() const {
        Process wait({WINESERVER_EXE, "-w"}, prefix_->path(), environment(false));
        if (!wait.wait(30s)) {
            Process kill({WINESERVER_EXE, "-k"}, prefix_->path(), environment(false));
            kill.wait(30s);
        }
    }

    // A wine server of the prefix's that stays until `end_server`, started now by this process,
    // so that it takes none of the limits that a test then sets for its runs.
    void start_lasting_server() const {
        end_server();
        Process start({WINESERVER_EXE, "-p"}, prefix_->path(), environment(false));
        ASSERT_EQ(start.wait(30s), 0) << start.err();
    }

    // Where the prefix holds drive C:.
    fs::path drive_c() const { return prefix_->path() / "prefix" / "drive_c"; }

    void end_server() const {
        Process kill({WINESERVER_EXE, "-k"}, prefix_->path(), environment(false));
        kill.wait(30s);
        server_settles();
    }

  private:
    std::unique_ptr<ScratchDir> prefix_;
};

WinePrefix* wine = nullptr;

// lens.exe (or another program) under wine in `cwd`, to its end.
RunResult run_under_wine(const std::vector<std::string>& args, const fs::path& cwd,
                         EnvChanges env = {}) {
    std::vector<std::string> argv = {WINE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    EnvChanges all = wine->environment(false);
    all.insert(all.end(), env.begin(), env.end());
    Process process(argv, cwd, all);
    RunResult result;
    result.exit_status = process.wait(RUN_TIMEOUT).value_or(-1);
    result.out = process.out();
    result.err = process.err();
    return result;
}

RunResult run_lens_exe(std::vector<std::string> args, const fs::path& cwd) {
    args.insert(args.begin(), LENS_WINDOWS_EXE.string());
    return run_under_wine(args, cwd);
}

Bytes shipped_picture() {
    return read_file(fs::path(LENS_SOURCE_DIR) / "default.bmp");
}

// What lens on Linux writes with `args` in a folder holding only default.bmp.
struct LinuxRun {
    Bytes screenshot;
    Bytes recording;
};

LinuxRun linux_run(int frames, const Bytes& picture) {
    ScratchDir folder;
    write_file(folder / "default.bmp", picture);
    RunResult result =
        run({LENS_EXE, "--headless", "--frames", std::to_string(frames), "--record", "run.gif"},
            folder.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return {read_file(folder / "screen.bmp"), read_file(folder / "run.gif")};
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
    return param_info.param.name;
}

// --- Without a window --------------------------------------------------------------------------

class Headless : public ::testing::TestWithParam<int> {};

TEST_P(Headless, ScreenshotAndRecordingAreTheLinuxBuilds) {
    int frames = GetParam();
    ScratchDir folder;
    write_file(folder / "default.bmp", shipped_picture());
    RunResult result = run_lens_exe(
        {"--headless", "--frames", std::to_string(frames), "--record", "run.gif"}, folder.path());
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    LinuxRun expected = linux_run(frames, shipped_picture());
    EXPECT_EQ(read_file(folder / "screen.bmp"), expected.screenshot);
    EXPECT_EQ(read_file(folder / "run.gif"), expected.recording);
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"default.bmp", "run.gif", "screen.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Frames, Headless, ::testing::Values(1, 200, 1000));

// Standard output in binary mode for the frames, where text mode would add a CR to every LF.
TEST(HeadlessRaw, FramesOnStandardOutputAreTheLinuxBuilds) {
    ScratchDir folder;
    write_file(folder / "default.bmp", shipped_picture());
    RunResult windows =
        run_lens_exe({"--headless", "--frames", "4", "--record", "-"}, folder.path());
    ASSERT_EQ(windows.exit_status, 0) << windows.err;
    RunResult linux =
        run({LENS_EXE, "--headless", "--frames", "4", "--record", "-"}, folder.path());
    ASSERT_EQ(linux.exit_status, 0) << linux.err;
    EXPECT_EQ(windows.out.size(), 4u * 320 * 240 * 3);
    EXPECT_TRUE(windows.out == linux.out);
}

// msvcrt's rename fails onto a file that exists; the second run's screenshot takes its place.
TEST(HeadlessFaults, SecondRunReplacesTheScreenshot) {
    ScratchDir folder;
    write_file(folder / "default.bmp", shipped_picture());
    ASSERT_EQ(run_lens_exe({"--headless", "--frames", "10"}, folder.path()).exit_status, 0);
    RunResult second = run_lens_exe({"--headless", "--frames", "30"}, folder.path());
    ASSERT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(read_file(folder / "screen.bmp"), linux_run(30, shipped_picture()).screenshot);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"default.bmp", "screen.bmp"}));
}

// Windows' read-only attribute, set as a user sets it: the old file stays, the run says why in
// one line and ends with status 1, and no temporary is left.
TEST(HeadlessFaults, ReadOnlyScreenshotIsRefusedInOneLine) {
    ScratchDir folder;
    write_file(folder / "default.bmp", shipped_picture());
    Bytes old_file(SCREENSHOT_BYTES, 0x5A);
    write_file(folder / "screen.bmp", old_file);
    ASSERT_EQ(
        run_under_wine({"cmd", "/c", "attrib", "+r", "screen.bmp"}, folder.path()).exit_status, 0);
    RunResult result = run_lens_exe({"--headless", "--frames", "5"}, folder.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "lens: cannot write screen.bmp: Permission denied\r\n");
    EXPECT_EQ(read_file(folder / "screen.bmp"), old_file);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"default.bmp", "screen.bmp"}));
}

// A disk that fills while the files are written, as a file-size limit makes it: each file says
// why in one line (under wine the reason is not the full disk's, as wine reports a write past the
// limit in its own way), the run ends with status 1, the old screen.bmp stays, and no temporary is
// left.
TEST(HeadlessFaults, FullDiskLosesNothing) {
    ScratchDir folder;
    write_file(folder / "default.bmp", shipped_picture());
    Bytes old_file(SCREENSHOT_BYTES, 0x5A);
    write_file(folder / "screen.bmp", old_file);
    wine->start_lasting_server();
    RunResult result;
    {
        FileSizeLimit limit(40000);
        result =
            run_lens_exe({"--headless", "--frames", "200", "--record", "run.gif"}, folder.path());
    }
    wine->end_server();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_NE(result.err.find("lens: the recording failed: cannot write 'run.gif': "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("lens: cannot write screen.bmp: "), std::string::npos) << result.err;
    EXPECT_EQ(read_file(folder / "screen.bmp"), old_file);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"default.bmp", "screen.bmp"}));
}

// Names in UTF-16 beyond the ANSI code page and beyond the Basic Multilingual Plane reach the
// program whole, in the folder, the picture and the recording; and a name said in a message is
// said as it was given.
TEST(HeadlessFaults, NamesBeyondAsciiAreTakenWhole) {
    ScratchDir scratch;
    fs::path folder = scratch / "Ordner \xC3\xBC \xE2\x82\xAC";
    fs::create_directory(folder);
    const std::string picture = "Bild \xC3\xA4 \xF0\x9F\x98\x80.bmp";
    const std::string recording = "Aufnahme \xC3\x9F.gif";
    write_file(folder / picture, shipped_picture());
    RunResult result =
        run_lens_exe({"--headless", "--frames", "40", "--record", recording, picture}, folder);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    LinuxRun expected = linux_run(40, shipped_picture());
    EXPECT_EQ(read_file(folder / "screen.bmp"), expected.screenshot);
    EXPECT_EQ(read_file(folder / recording), expected.recording);

    const std::string missing = "Fehlt \xC3\xB6.bmp";
    RunResult absent = run_lens_exe({"--headless", "--frames", "1", missing}, folder);
    EXPECT_EQ(absent.exit_status, 0);
    EXPECT_EQ(absent.err, "lens: cannot open " + missing +
                              ": No such file or directory; the screen stays blank\r\n");
}

// lens-prepare is not built for Windows; the page is what makes a BMP of a photo there.
TEST(HeadlessFaults, PhotoNamedInPlaceOfABmpPointsToThePage) {
    ScratchDir folder;
    write_file(folder / "photo.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
    RunResult result = run_lens_exe({"--headless", "--frames", "1", "photo.png"}, folder.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err,
              "lens: photo.png is a PNG picture, not a BMP; the screen stays blank "
              "(lens's page makes a BMP of it in the browser)\r\n");
}

// Where the folder holds no default.bmp, the one beside lens.exe (as the zip and the installer
// put it) is shown, and said so.
TEST(HeadlessFaults, DefaultPictureBesideTheExecutableIsFound) {
    ScratchDir app;
    ScratchDir folder;
    fs::copy_file(LENS_WINDOWS_EXE, app / "lens.exe");
    Bytes picture = make_bmp(320, 200, pattern_rows(320, 200));
    write_file(app / "default.bmp", picture);
    RunResult result = run_under_wine({(app / "lens.exe").string(), "--headless", "--frames", "25"},
                                      folder.path());
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(
        result.err.find("lens: no default.bmp in this folder; showing the installed picture "),
        std::string::npos)
        << result.err;
    const std::string end = "\\default.bmp\r\n";
    EXPECT_TRUE(result.err.size() > end.size() &&
                result.err.compare(result.err.size() - end.size(), end.size(), end) == 0)
        << result.err;
    EXPECT_EQ(read_file(folder / "screen.bmp"), linux_run(25, picture).screenshot);
}

// --- The release files ------------------------------------------------------------------------

const fs::path RELEASE_STEM = fs::path(WINDOWS_BUILD_DIR) / ("lens-" LENS_VERSION "-win64");

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Release, ZipHoldsTheProgramThePictureAndAReadmeInCrLf) {
    ScratchDir unpacked;
    fs::path zip = RELEASE_STEM;
    zip += ".zip";
    ASSERT_EQ(run({CMAKE_EXE, "-E", "tar", "xf", zip.string()}, unpacked.path()).exit_status, 0);
    EXPECT_EQ(names_in(unpacked.path()),
              (std::vector<std::string>{"README.txt", "default.bmp", "lens.exe"}));
    EXPECT_EQ(read_file(unpacked / "lens.exe"), read_file(LENS_WINDOWS_EXE));
    EXPECT_EQ(read_file(unpacked / "default.bmp"), shipped_picture());
    std::string readme = text_of(read_file(unpacked / "README.txt"));
    std::string source =
        text_of(read_file(fs::path(LENS_SOURCE_DIR) / "packaging" / "windows" / "README.txt"));
    std::string crlf;
    for (char c : source) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(readme, crlf);
}

// The Start-menu entry, wherever the prefix keeps the user's Start menu.
std::vector<fs::path> start_menu_entries() {
    std::vector<fs::path> found;
    fs::path users = wine->drive_c() / "users";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(users)) {
        if (entry.path().filename() == "lens.lnk") {
            found.push_back(entry.path());
        }
    }
    return found;
}

// As a silent install by a script does it: /S, and /D for the folder (which the installer takes
// only without quotes, which wine adds around an argument with a space).
TEST(Release, InstallerInstallsRunsAndUninstallsSilently) {
    fs::path setup = RELEASE_STEM;
    setup += "-setup.exe";
    fs::path installed = wine->drive_c() / "lens-installed";
    RunResult install =
        run_under_wine({setup.string(), "/S", "/D=C:\\lens-installed"}, wine->drive_c());
    ASSERT_EQ(install.exit_status, 0) << install.err;
    EXPECT_EQ(names_in(installed),
              (std::vector<std::string>{"README.txt", "default.bmp", "lens.exe", "uninstall.exe"}));
    EXPECT_EQ(read_file(installed / "lens.exe"), read_file(LENS_WINDOWS_EXE));
    EXPECT_EQ(start_menu_entries().size(), 1u);

    ScratchDir folder;
    RunResult used = run_under_wine(
        {"C:\\lens-installed\\lens.exe", "--headless", "--frames", "12"}, folder.path());
    ASSERT_EQ(used.exit_status, 0) << used.err;
    EXPECT_EQ(used.err,
              "lens: no default.bmp in this folder; showing the installed picture "
              "C:\\lens-installed\\default.bmp\r\n");
    EXPECT_EQ(read_file(folder / "screen.bmp"), linux_run(12, shipped_picture()).screenshot);

    // The uninstaller runs on from a copy of itself, so that it can remove its own file.
    RunResult uninstall =
        run_under_wine({"C:\\lens-installed\\uninstall.exe", "/S"}, wine->drive_c());
    ASSERT_EQ(uninstall.exit_status, 0) << uninstall.err;
    Clock::time_point give_up = Clock::now() + 60s;
    while ((fs::exists(installed) || !start_menu_entries().empty()) && Clock::now() < give_up) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_TRUE(start_menu_entries().empty());
}

// --- In a window -------------------------------------------------------------------------------

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 480;

// One X server for every window, as wine's desktop stays on the display it first opened.
class InAWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        wine->server_settles();
        x_ = new XServer(SCREEN_WIDTH, SCREEN_HEIGHT);
    }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }

    void SetUp() override { write_file(folder / "default.bmp", shipped_picture()); }

    std::unique_ptr<Process> start_lens(std::vector<std::string> options) {
        options.insert(options.begin(), {WINE_EXE, LENS_WINDOWS_EXE.string()});
        EnvChanges env = wine->environment(true);
        EnvChanges display = x_->environment();
        env.insert(env.end(), display.begin(), display.end());
        return std::make_unique<Process>(options, folder.path(), env);
    }

    // The X window of lens's window once it is mapped; empty if none comes within the time.
    static std::string wait_for_window(Process& lens) {
        Clock::time_point give_up = Clock::now() + 60s;
        while (Clock::now() < give_up && lens.running()) {
            ToolResult search =
                x_->tool({"xdotool", "search", "--onlyvisible", "--name", "^lens$"});
            if (search.exit_status == 0 && !search.out.empty()) {
                return search.out.substr(0, search.out.find('\n'));
            }
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    bool shows_the_lens() {
        Bytes saved = read_file(folder / "screen.bmp");
        Bytes picture = shipped_picture();
        return saved.size() == SCREENSHOT_BYTES &&
               !std::equal(saved.begin() + BMP_PIXELS, saved.end(), picture.begin() + BMP_PIXELS);
    }

    static XServer* x_;
    ScratchDir folder;
};

XServer* InAWindow::x_ = nullptr;

struct ShownCase {
    const char* name;
    std::vector<std::string> options;
    int width;
    int height;
    Rect view;
};

void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowShows : public InAWindow, public ::testing::WithParamInterface<ShownCase> {};

// The run stops by itself on its third frame, shown for a second (at --fps 1) before the window
// closes: the last capture of the window shows that frame, which screen.bmp holds, letterboxed in
// the 4:3 shape.
TEST_P(WindowShows, TheLastFrameAsSaved) {
    const ShownCase& c = GetParam();
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--fps", "1", "--frames", "3"});
    std::unique_ptr<Process> lens = start_lens(options);
    std::string window = wait_for_window(*lens);
    ASSERT_FALSE(window.empty()) << lens->err();
    std::optional<Bytes> last;
    Clock::time_point give_up = Clock::now() + 60s;
    while (lens->running() && Clock::now() < give_up) {
        if (std::optional<Bytes> shot = x_->capture(window)) {
            last = std::move(shot);
        }
    }
    ASSERT_EQ(lens->wait(RUN_TIMEOUT), 0) << lens->err();
    ASSERT_TRUE(last);
    std::optional<Image> shown = x_->decode(*last);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width, c.width);
    ASSERT_EQ(shown->height, c.height);
    Bytes saved = read_file(folder / "screen.bmp");
    ASSERT_TRUE(shows_the_lens());
    std::string where;
    EXPECT_EQ(differences(*shown, expected_window(saved, c.width, c.height, c.view), &where), 0)
        << where;
    EXPECT_EQ(saved, linux_run(3, shipped_picture()).screenshot);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WindowShows,
    ::testing::Values(
        ShownCase{"scale_1", {"--scale=1"}, 320, 240, {0, 0, 320, 240}},
        ShownCase{"scale_2_square", {"--scale=2", "--square-pixels"}, 640, 400, {0, 0, 640, 400}},
        ShownCase{"fullscreen_letterboxed",
                  {"--fullscreen"},
                  SCREEN_WIDTH,
                  SCREEN_HEIGHT,
                  {80, 0, 640, 480}}),
    case_name<ShownCase>);

struct EndCase {
    const char* name;
    std::vector<std::vector<std::string>> acts;  // xdotool commands, WINDOW for the window's id
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class RunEnds : public InAWindow, public ::testing::WithParamInterface<EndCase> {};

// As a user ends it: a press of a button held for a moment, or Alt+F4 on the focused window. The
// program ends its own way: screen.bmp written, status 0.
TEST_P(RunEnds, WithTheScreenSavedAndStatus0) {
    std::unique_ptr<Process> lens = start_lens({"--scale=1"});
    std::string window = wait_for_window(*lens);
    ASSERT_FALSE(window.empty()) << lens->err();
    for (std::vector<std::string> act : GetParam().acts) {
        if (act.empty()) {
            std::this_thread::sleep_for(200ms);
            continue;
        }
        std::replace(act.begin(), act.end(), std::string("WINDOW"), window);
        act.insert(act.begin(), "xdotool");
        ASSERT_EQ(x_->tool(act).exit_status, 0);
    }
    ASSERT_EQ(lens->wait(RUN_TIMEOUT), 0) << lens->err();
    EXPECT_TRUE(shows_the_lens());
    EXPECT_EQ(lens->err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RunEnds,
    ::testing::Values(EndCase{"left_click",
                              {{"mousemove", "--window", "WINDOW", "100", "100"},
                               {"mousedown", "1"},
                               {},
                               {"mouseup", "1"}}},
                      EndCase{"right_click",
                              {{"mousemove", "--window", "WINDOW", "300", "10"},
                               {"mousedown", "3"},
                               {},
                               {"mouseup", "3"}}},
                      EndCase{"alt_f4", {{"windowfocus", "--sync", "WINDOW"}, {"key", "alt+F4"}}}),
    case_name<EndCase>);

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wine = new WinePrefix;
    ::testing::AddGlobalTestEnvironment(wine);
    return RUN_ALL_TESTS();
}
