/*
 * Runs a private Xvfb display, with a window manager if asked, and works it through command-line
 * tools started as child processes. start_server comes first because it sets display_, which
 * environment passes to the clients started afterwards. tool runs one client to its end and serves
 * the start-up checks, window_of, capture and decode, with scratch_ holding the files they
 * exchange. capture returns raw xwd bytes, and decode turns such bytes into RGB pixels by way of a
 * PPM.
 */
#include "support/x_session.h"

#include <ctype.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Reads the display number that Xvfb writes, with a newline, to the descriptor it was given.
std::string read_display_number(int fd, milliseconds timeout) {
    std::string number;
    Clock::time_point give_up = Clock::now() + timeout;
    while (Clock::now() < give_up) {
        pollfd ready = {fd, POLLIN, 0};
        // The short poll lets the loop look at the deadline again while the server is silent.
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        // The pipe ended before a newline came, as when the server exits early; the result is then
        // empty.
        if (read(fd, &c, 1) != 1) {
            break;
        }
        // Only the newline shows that the number is complete: a lone 1 could be the start of 12.
        if (c == '\n') {
            return number;
        }
        number += c;
    }
    return {};
}

// A binary PPM: "P6", width, height and 255, separated by white space or comment lines, one
// white-space byte, then the pixels.
std::optional<Image> parse_ppm(const Bytes& file) {
    size_t at = 0;
    // Each pass skips a comment, then takes a word or steps over one white-space byte. It stops
    // right behind the word, so "P6\n# x\n4 2\n255\n" gives P6, 4, 2 and 255.
    auto token = [&]() {
        std::string text;
        while (at < file.size() && text.empty()) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n') {
                    ++at;
                }
            }
            while (at < file.size() && !isspace(file[at])) {
                text += static_cast<char>(file[at++]);
            }
            if (text.empty()) {
                ++at;
            }
        }
        return text;
    };
    std::string magic = token();
    std::string width = token();
    std::string height = token();
    std::string max_value = token();
    if (magic != "P6" || max_value != "255" || width.empty() || height.empty()) {
        return std::nullopt;
    }
    Image image;
    image.width = std::stoi(width);
    image.height = std::stoi(height);
    // Exactly one byte is skipped, since the first pixel bytes may themselves look like white
    // space, such as 10 or 32.
    size_t start = at + 1;
    size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3;
    if (file.size() != start + size) {
        return std::nullopt;
    }
    image.rgb.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    return image;
}

}  // namespace

XServer::XServer(int width, int height, bool window_manager) {
    // If a step throws, ~XServer does not run, but the Process members already made still kill
    // their children.
    start_server(width, height);
    if (window_manager) {
        start_window_manager();
    }
}

void XServer::start_server(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: the server takes the first free display number and writes it to fd 3.
    server_ =
        std::make_unique<Process>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen",
                                                           "0", screen, "-nolisten", "tcp"},
                                  scratch_.path(), EnvChanges{}, fds[1]);
    // While this process held the write end, the reader would not see the pipe end if the server
    // died, and would sit out its full timeout.
    close(fds[1]);
    std::string number = read_display_number(fds[0], std::chrono::seconds(30));
    close(fds[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start: " + first_line(server_->err()));
    }
    display_ = ":" + number;
    // Up when it answers, with the screen it was given.
    ToolResult screen_size = tool({"xdotool", "getdisplaygeometry"});
    if (trimmed(screen_size.out) != std::to_string(width) + " " + std::to_string(height)) {
        throw std::runtime_error("Xvfb on " + display_ +
                                 " does not answer as started: " + screen_size.out);
    }
}

void XServer::start_window_manager() {
    // No shortcuts of its own: its default ones take keys (F11 among them) from the windows.
    std::filesystem::path no_shortcuts = scratch_ / "no-shortcuts";
    write_file(no_shortcuts, {});
    // Now and then, on a loaded machine, it fails to open a display that answers every other
    // client; started again, it does.
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        window_manager_ = std::make_unique<Process>(
            std::vector<std::string>{"matchbox-window-manager", "-use_titlebar", "no", "-kbdconfig",
                                     no_shortcuts.string()},
            scratch_.path(), environment());
        // wmctrl answers once a window manager has announced itself on the root window.
        Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
        // A manager that has exited ends the loop at once, so the next attempt need not wait for
        // the deadline.
        while (window_manager_->running() && Clock::now() < give_up) {
            if (tool({"wmctrl", "-m"}).exit_status == 0) {
                return;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        failure = first_line(window_manager_->err());
    }
    throw std::runtime_error("the window manager did not start: " + failure);
}

void XServer::kill() {
    server_->signal(SIGKILL);
    // Waiting reaps the server, so it is gone on return and the destructor finds it no longer
    // running.
    server_->wait(std::chrono::seconds(10));
}

XServer::~XServer() {
    // The window manager goes first, while its display still answers. A process that outlasts its
    // ten seconds is killed when its Process member is destroyed.
    for (Process* process : {window_manager_.get(), server_.get()}) {
        if (process && process->running()) {
            process->signal(SIGTERM);
            process->wait(std::chrono::seconds(10));
        }
    }
}

EnvChanges XServer::environment() const {
    // Without the other two variables an SDL program is not steered to the desktop session the
    // tests run in.
    return {{"DISPLAY", display_},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}};
}

ToolResult XServer::tool(const std::vector<std::string>& argv, milliseconds timeout) const {
    Process process(argv, scratch_.path(), environment());
    std::optional<int> status = process.wait(timeout);
    // -1 means that the tool was still running at the timeout; `process` then kills it on the way
    // out, and the output is what it had written so far.
    return {status ? *status : -1, process.out()};
}

std::string XServer::wait_for_window(Process& owner, milliseconds timeout) const {
    // With --sync the search itself waits for a window to appear. The loop beside it gives up when
    // the owner ends, since no window would come then.
    Process search(
        {"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(owner.pid())},
        scratch_.path(), environment());
    Clock::time_point give_up = Clock::now() + timeout;
    while (Clock::now() < give_up && owner.running()) {
        // This wait is also the loop's pause.
        if (std::optional<int> status = search.wait(milliseconds(50))) {
            return *status == 0 ? first_line(trimmed(search.out())) : std::string();
        }
    }
    return {};
}

std::string XServer::window_of(pid_t pid) const {
    ToolResult search = tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    return search.exit_status == 0 ? first_line(trimmed(search.out)) : std::string();
}

std::optional<Bytes> XServer::capture(const std::string& window) const {
    // xwd fails at once on a window that has gone, where ImageMagick's import waits.
    std::filesystem::path file = scratch_ / "capture.xwd";
    // Without this, a picture from an earlier call could be taken for the new one.
    std::filesystem::remove(file);
    if (tool({"xwd", "-silent", "-id", window, "-out", file.string()}).exit_status != 0) {
        return std::nullopt;
    }
    return read_file(file);
}

std::optional<Image> XServer::decode(const Bytes& capture) const {
    std::filesystem::path in = scratch_ / "decode.xwd";
    std::filesystem::path out = scratch_ / "decode.ppm";
    write_file(in, capture);
    // A depth of 8 bits gives the maximum value 255 that parse_ppm insists on.
    if (tool({"convert", "xwd:" + in.string(), "-depth", "8", "ppm:" + out.string()}).exit_status !=
        0) {
        return std::nullopt;
    }
    return parse_ppm(read_file(out));
}

}  // namespace testing_support
