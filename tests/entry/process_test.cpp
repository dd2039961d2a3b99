// lens as a process among others, headless: the stop signals, a stuck run, and a reader of its
// output that has gone. Each run is the built `lens` in a scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/files.h"
#include "support/process.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t BMP_PIXELS = 1078;
constexpr size_t SCREENSHOT_BYTES = BMP_PIXELS + 320 * 200;
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Whether `condition` holds within `timeout`, asked while `process` runs.
bool eventually(Process& process, const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = 30s) {
    Clock::time_point give_up = Clock::now() + timeout;
    while (process.running() && Clock::now() < give_up) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Whether the process has handlers of its own for every stop signal, as its status in /proc says:
// from then on a signal cannot end it before it has seen the signal.
bool catches_stop_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            uint64_t caught = std::stoull(line.substr(7), nullptr, 16);
            bool all = true;
            for (int number : STOP_SIGNALS) {
                all = all && ((caught >> (number - 1)) & 1) != 0;
            }
            return all;
        }
    }
    return false;
}

// A pipe whose ends close on exec; the one passed to a child becomes its descriptor 3.
struct Pipe {
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }
    int read_end() const { return fds[0]; }
    int write_end() const { return fds[1]; }

  private:
    void close_end(int end) {
        if (fds[end] >= 0) {
            close(fds[end]);
            fds[end] = -1;
        }
    }
    int fds[2] = {-1, -1};
};

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "pic.bmp", make_bmp(320, 200, pattern_rows(320, 200)));
        // Rows stored top row first: the road of the allocation message, which waits for a key.
        write_file(dir / "top-down.bmp", make_bmp(320, -200, pattern_rows(320, 200)));
    }

    bool screenshot_shows_the_lens() const {
        Bytes shot = read_file(dir / "screen.bmp");
        Bytes picture = make_bmp(320, 200, pattern_rows(320, 200));
        return shot.size() == SCREENSHOT_BYTES &&
               !std::equal(shot.begin() + BMP_PIXELS, shot.end(), picture.begin() + BMP_PIXELS);
    }

    // lens run by a shell that first applies `redirections` to it, as in "<&3".
    std::unique_ptr<Process> start_redirected(const std::string& arguments,
                                              const std::string& redirections, int pass_fd) {
        return std::make_unique<Process>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "exec \"$0\" " + arguments + " " + redirections, LENS_EXE},
            dir.path(), EnvChanges{}, pass_fd);
    }

    ScratchDir dir;
};

TEST_F(ProcessTest, AStopSignalEndsARunAsAPressDoes) {
    for (int number : STOP_SIGNALS) {
        SCOPED_TRACE(strsignal(number));
        std::filesystem::remove(dir / "screen.bmp");
        // Frames enough for hours: only the signal ends this run.
        Process lens({LENS_EXE, "--headless", "--frames", "1000000000000", "pic.bmp"}, dir.path());
        ASSERT_TRUE(eventually(lens, [&] { return catches_stop_signals(lens.pid()); }))
            << lens.err();
        lens.signal(number);
        ASSERT_EQ(lens.wait(60s), 0) << lens.err();
        EXPECT_EQ(lens.err(), "");
        EXPECT_TRUE(screenshot_shows_the_lens());
    }
}

TEST_F(ProcessTest, ASecondSignalOfTheSameKindEndsAStuckRunAtOnce) {
    for (int number : STOP_SIGNALS) {
        SCOPED_TRACE(strsignal(number));
        Pipe keys;  // no key ever comes: the run waits after its message for good
        std::unique_ptr<Process> lens =
            start_redirected("--headless --frames 1 top-down.bmp", "<&3 3<&-", keys.read_end());
        keys.close_read();
        ASSERT_TRUE(eventually(*lens, [&] {
            return catches_stop_signals(lens->pid()) &&
                   lens->out().find("ERROR in allocation of CM.") != std::string::npos;
        })) << lens->err();
        lens->signal(number);
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(lens->running()) << "the first signal ends the run only at the next poll";
        lens->signal(number);
        EXPECT_EQ(lens->wait(10s), 128 + number);
    }
}

TEST_F(ProcessTest, AReaderOfTheOutputThatHasGoneLeavesTheRoadAsItIs) {
    Pipe output;
    output.close_read();
    std::unique_ptr<Process> lens =
        start_redirected("--headless --frames 3 top-down.bmp", ">&3 3>&-", output.write_end());
    output.close_write();
    ASSERT_EQ(lens->wait(60s), 0) << lens->err();
    EXPECT_EQ(lens->err(), "");
    EXPECT_EQ(read_file(dir / "screen.bmp").size(), SCREENSHOT_BYTES);
}

// A file-size limit (the shell's ulimit -f, in 512-byte blocks) makes a write fail as a full disk
// does: one line with the system's reason, status 1, and no temporary left, never a process ended
// by SIGXFSZ.
TEST_F(ProcessTest, AFileSizeLimitIsAFailedWriteThatIsSaid) {
    struct Case {
        const char* name;
        int blocks;
        std::string arguments;
        std::string line;
        std::set<std::string> left;  // what the folder holds afterwards
    };
    const Case cases[] = {
        {"the screenshot",
         10,
         "--headless --frames 100 pic.bmp",
         "lens: cannot write screen.bmp: File too large\n",
         {"pic.bmp", "top-down.bmp"}},
        {"the recording",
         300,
         "--headless --frames 400 --record run.gif pic.bmp",
         "lens: the recording failed: cannot write 'run.gif': File too large\n",
         {"pic.bmp", "top-down.bmp", "screen.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "screen.bmp");
        RunResult result = run(
            {"/bin/sh", "-c",
             "ulimit -f " + std::to_string(c.blocks) + " && exec \"$0\" " + c.arguments, LENS_EXE},
            dir.path());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, c.line);
        std::set<std::string> left;
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator(dir.path())) {
            left.insert(entry.path().filename().string());
        }
        EXPECT_EQ(left, c.left);
    }
}

}  // namespace
