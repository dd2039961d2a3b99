// Child processes that run alongside a test, to be signalled, watched and waited for:
//
//   Process lens({LENS_EXE, "--headless", "--frames", "1000", "pic.bmp"}, dir.path());
//   lens.signal(SIGTERM);
//   std::optional<int> status = lens.wait(std::chrono::seconds(60));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace testing_support {

// Variables to set (a value) or to remove (no value) in a child's environment.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A child process with its standard input from /dev/null and its output captured in files.
// Destroying it kills the child if it still runs.
class Process {
  public:
    // `pass_fd`, when not -1, becomes the child's file descriptor 3.
    Process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
            const EnvChanges& env = {}, int pass_fd = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (the code, or 128 + the signal number), or none if it still runs after
    // `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    void signal(int number) const;
    std::string out() const;
    std::string err() const;

  private:
    ScratchDir capture_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace testing_support
