// The window's libraries only where a window opens: what each kind of run has the dynamic loader
// map, a machine without the window module or without SDL's libraries, and the installed layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/files.h"
#include "support/process.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window host's module, and the libraries that only it brings.
const char* const WINDOW_LIBRARIES[] = {WINDOW_MODULE_NAME, "libSDL2-2.0.so.0", "libX11.so.6"};

struct RunEnd {
    int status = -1;
    std::string err;
};

// The run's status and standard error, and the names of the shared objects the dynamic loader
// mapped into it, as the loader itself reports them (LD_DEBUG=files).
struct LoadedRun {
    RunEnd run;
    std::set<std::string> loaded;
};

RunEnd run_in(const fs::path& dir, const std::vector<std::string>& argv, EnvChanges env = {}) {
    Process process(argv, dir, env);
    std::optional<int> status = process.wait(60s);
    return {status.value_or(-1), process.err()};
}

LoadedRun run_reporting_loads(const fs::path& dir, const std::vector<std::string>& argv,
                              EnvChanges env) {
    env.push_back({"LD_DEBUG", "files"});
    RunEnd run = run_in(dir, argv, env);
    LoadedRun result;
    std::istringstream lines(run.err);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("file=");
        if (at == std::string::npos) {
            result.run.err += line + "\n";
            continue;
        }
        std::string name = line.substr(at + 5, line.find(' ', at) - at - 5);
        result.loaded.insert(fs::path(name).filename().string());
    }
    result.run.status = run.status;
    return result;
}

// Reaches no display: a window, where one is asked for, opens on SDL's dummy driver.
EnvChanges no_display() {
    return {
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "dummy"}};
}

class WindowModule : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(fs::path(LENS_SOURCE_DIR) / "default.bmp", dir / "default.bmp");
    }

    // lens and its module installed under a prefix of the test's own, as `cmake --install` puts
    // them.
    fs::path install() {
        fs::path prefix = dir / "prefix";
        RunResult installed = testing_support::run(
            {CMAKE_EXE, "--install", LENS_BUILD_DIR, "--prefix", prefix.string()}, dir.path());
        EXPECT_EQ(installed.exit_status, 0) << installed.out << installed.err;
        return prefix;
    }

    ScratchDir dir;
};

struct LoadCase {
    const char* name;
    std::vector<std::string> argv;
    int status;
    bool window;  // whether the window's libraries are mapped
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class WhatARunMaps : public WindowModule, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(WhatARunMaps, TheWindowsLibrariesOnlyForAWindow) {
    const LoadCase& c = GetParam();
    LoadedRun run = run_reporting_loads(dir.path(), c.argv, no_display());
    ASSERT_EQ(run.run.status, c.status) << run.run.err;
    // Every run maps the C library; a report that names none of it tells nothing.
    EXPECT_EQ(run.loaded.count("libc.so.6"), 1u);
    for (const char* library : WINDOW_LIBRARIES) {
        EXPECT_EQ(run.loaded.count(library), c.window ? 1u : 0u) << library;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WhatARunMaps,
    ::testing::Values(LoadCase{"headless", {LENS_EXE, "--headless", "--frames", "1"}, 0, false},
                      LoadCase{"help", {LENS_EXE, "--help"}, 0, false},
                      LoadCase{"bad_option", {LENS_EXE, "--no-such-option"}, 2, false},
                      LoadCase{"prepare_with_the_lens",
                               {LENS_PREPARE_EXE, "--report", "default.bmp", "out.bmp"},
                               0,
                               false},
                      LoadCase{"window", {LENS_EXE, "--frames", "1"}, 0, true}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.name); });

// A window asked for where it cannot be had ends in one line and status 2, before anything is
// written; a headless run there goes on as anywhere.
void expect_no_window_but_headless(const fs::path& lens, const fs::path& dir,
                                   const std::string& reason) {
    RunEnd window = run_in(dir, {lens.string(), "--frames", "1"}, no_display());
    EXPECT_EQ(window.status, 2) << window.err;
    EXPECT_EQ(std::count(window.err.begin(), window.err.end(), '\n'), 1) << window.err;
    EXPECT_NE(window.err.find(reason), std::string::npos) << window.err;
    EXPECT_NE(window.err.find("--headless --frames N"), std::string::npos) << window.err;
    EXPECT_FALSE(fs::exists(dir / "screen.bmp"));

    RunEnd headless = run_in(dir, {lens.string(), "--headless", "--frames", "1"}, no_display());
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(headless.err, "");
    EXPECT_EQ(fs::file_size(dir / "screen.bmp"), 65078u);
}

TEST_F(WindowModule, InstalledLayoutOpensTheWindow) {
    fs::path prefix = install();
    RunEnd run =
        run_in(dir.path(), {(prefix / BIN_DIR / "lens").string(), "--frames", "3"}, no_display());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(dir / "screen.bmp"), 65078u);
}

TEST_F(WindowModule, WithoutTheModuleSaysSoAndStillRunsHeadless) {
    fs::path bin = dir / "bin";
    fs::create_directory(bin);
    fs::copy_file(LENS_EXE, bin / "lens");
    expect_no_window_but_headless(bin / "lens", dir.path(), WINDOW_MODULE_NAME);
}

// SDL's library missing from the machine, as the module asks the loader for it: the installed
// module with that one name changed to one that no machine has.
TEST_F(WindowModule, WithoutSdlsLibrariesSaysSoAndStillRunsHeadless) {
    fs::path prefix = install();
    fs::path module = prefix / WINDOW_MODULE_DIR / WINDOW_MODULE_NAME;
    Bytes bytes = read_file(module);
    const std::string needed = "libSDL2-2.0.so.0";
    const std::string absent = "libSDL2-0.0.so.9";
    auto at = std::search(bytes.begin(), bytes.end(), needed.begin(), needed.end());
    ASSERT_NE(at, bytes.end());
    for (; at != bytes.end(); at = std::search(at, bytes.end(), needed.begin(), needed.end())) {
        at = std::copy(absent.begin(), absent.end(), at);
    }
    fs::remove(module);
    write_file(module, bytes);
    expect_no_window_but_headless(prefix / BIN_DIR / "lens", dir.path(), absent);
}

}  // namespace
