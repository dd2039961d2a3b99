/*
 * Starts a child whose output goes to files in the object's own scratch folder, so it can be read
 * while the child still runs. wait polls for the end and keeps the result in status_, running is a
 * wait of no length, and the destructor uses both to kill and reap a child left over.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::string> environment_with(const EnvChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes) {
            // Each changed name is dropped here, even one that gets a new value below, so that the
            // old entry does not stay beside the new one.
            changed = changed || change.first == name;
        }
        if (!changed) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            result.push_back(name + "=" + *value);
        }
    }
    return result;
}

// The pointers lead into `strings`, which must outlive them and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                 const EnvChanges& env, int pass_fd) {
    // Both lists are built before the fork: if another thread held the heap's lock at that moment,
    // allocating in the child could hang.
    std::vector<std::string> args = argv;
    std::vector<std::string> variables = environment_with(env);
    std::vector<char*> arg_pointers = pointers(args);
    std::vector<char*> variable_pointers = pointers(variables);
    std::string out_path = (capture_ / "out").string();
    std::string err_path = (capture_ / "err").string();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // The copies that dup2 makes do not inherit close-on-exec, so descriptors 0 to 2 survive
        // exec while these originals close.
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (pass_fd == 3) {
            fcntl(3, F_SETFD, 0);  // dup2 onto itself would leave it closing on exec
        } else if (pass_fd >= 0) {
            // in, out and err are already copied, so nothing is lost if one of them was descriptor
            // 3.
            dup2(pass_fd, 3);
        }
        // Its own process group, so that a terminal's Ctrl+C meant for the test misses it.
        setpgid(0, 0);
        execvpe(arg_pointers[0], arg_pointers.data(), variable_pointers.data());
        _exit(127);
    }
}

Process::~Process() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(10));
    }
}

std::optional<int> Process::wait(milliseconds timeout) {
    Clock::time_point give_up = Clock::now() + timeout;
    // Once the status is known waitpid is not called again, as a child can be reaped only once. A
    // timeout of zero still checks once.
    while (!status_) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (done < 0 || Clock::now() >= give_up) {
            break;
        } else {
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    return status_;
}

bool Process::running() {
    return !wait(milliseconds(0));
}

void Process::signal(int number) const {
    ::kill(pid_, number);
}

std::string Process::out() const {
    Bytes bytes = read_file(capture_ / "out");
    return std::string(bytes.begin(), bytes.end());
}

std::string Process::err() const {
    Bytes bytes = read_file(capture_ / "err");
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace testing_support
