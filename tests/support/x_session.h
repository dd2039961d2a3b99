// Test helpers for real windows: a private X server (Xvfb, optionally with a window manager) that
// each test starts for itself, and the X clients run against it.
//
//   XServer x(1280, 1024);                         // Xvfb on a free display number
//   Process lens({LENS_EXE, "pic.bmp"}, dir.path(), x.environment());
//   std::string window = x.wait_for_window(lens);  // mapped and visible
//   x.tool({"xdotool", "mousedown", "1"});
//   std::optional<int> status = lens.wait(std::chrono::seconds(60));
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace testing_support {

struct ToolResult {
    int exit_status = -1;  // -1: it did not finish in time
    std::string out;
};

// A 24-bit RGB picture, row after row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

class XServer {
  public:
    // A screen of width x height pixels; with `window_manager`, a small one runs on it, which
    // full-screen windows and polite closing need.
    XServer(int width, int height, bool window_manager = false);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    // Ends the server at once, as a crash would: its clients find their connections broken.
    void kill();
    // An environment that reaches this server and no other display.
    EnvChanges environment() const;
    // Runs an X client such as xdotool against this server and waits for it.
    ToolResult tool(const std::vector<std::string>& argv,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // The id of the visible window of `owner`, once it is mapped; empty if none is within the
    // timeout or the owner ends first.
    std::string wait_for_window(Process& owner,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // The same for a window of process `pid` that is already mapped, the test's own for one.
    std::string window_of(pid_t pid) const;
    // The window's contents now as an X window dump, or none if it could not be read (for one,
    // because the window has gone).
    std::optional<Bytes> capture(const std::string& window) const;
    // The picture in a window dump.
    std::optional<Image> decode(const Bytes& capture) const;

  private:
    void start_server(int width, int height);
    void start_window_manager();

    ScratchDir scratch_;
    std::string display_;
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> window_manager_;
};

}  // namespace testing_support
