// The output file's one rule, on every kind of destination, in a scratch folder: what ends up at
// the name and behind it, what is left beside it, and what a failure says.
#include "process/files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

const Bytes OLD = {'o', 'l', 'd'};
const std::string NEW = "the new file, whole";

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string text_of(const fs::path& path) {
    Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

bool write_whole(const std::string& path, const std::string& text, std::string* why) {
    files::OutputFile out;
    return out.open(path, why) && out.write(text.data(), text.size()) && out.commit(why);
}

struct Destination {
    const char* name;
    std::function<void(const ScratchDir&)> make;
    const char* given;    // the name written to
    const char* written;  // where the new bytes are found afterwards
    const char* link;     // a link that must still be one afterwards, or null
};

void PrintTo(const Destination& row, std::ostream* out) {
    *out << row.name;
}

class Destinations : public testing::TestWithParam<Destination> {};

TEST_P(Destinations, GetTheWholeFileAndKeepWhatTheyAre) {
    const Destination& d = GetParam();
    ScratchDir dir;
    fs::create_directory(dir / "elsewhere");
    d.make(dir);
    std::set<std::string> before = names_in(dir.path());
    std::set<std::string> before_elsewhere = names_in(dir / "elsewhere");

    std::string why;
    ASSERT_TRUE(write_whole((dir / d.given).string(), NEW, &why)) << why;

    EXPECT_EQ(text_of(dir / d.written), NEW);
    if (d.link) {
        EXPECT_TRUE(fs::is_symlink(dir / d.link)) << "the link was replaced";
    }
    before.insert(fs::path(d.given).begin()->string());
    before_elsewhere.insert(fs::path(d.written).filename().string());
    EXPECT_EQ(names_in(dir.path()), before) << "a temporary was left behind";
    if (fs::path(d.written).parent_path() == "elsewhere") {
        EXPECT_EQ(names_in(dir / "elsewhere"), before_elsewhere) << "a temporary was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Destinations,
    testing::Values(
        Destination{"a_new_name", [](const ScratchDir&) {}, "out", "out", nullptr},
        Destination{"a_plain_file", [](const ScratchDir& dir) { write_file(dir / "out", OLD); },
                    "out", "out", nullptr},
        Destination{"a_link_to_a_file",
                    [](const ScratchDir& dir) {
                        write_file(dir / "elsewhere/old", OLD);
                        fs::create_symlink("elsewhere/old", dir / "out");
                    },
                    "out", "elsewhere/old", "out"},
        Destination{"a_link_to_nothing_yet",
                    [](const ScratchDir& dir) { fs::create_symlink("elsewhere/new", dir / "out"); },
                    "out", "elsewhere/new", "out"},
        Destination{"a_link_to_a_link",
                    [](const ScratchDir& dir) {
                        write_file(dir / "elsewhere/old", OLD);
                        fs::create_symlink("old", dir / "elsewhere/link");
                        fs::create_symlink("elsewhere/link", dir / "out");
                    },
                    "out", "elsewhere/old", "elsewhere/link"},
        Destination{"a_name_through_a_linked_folder",
                    [](const ScratchDir& dir) {
                        write_file(dir / "elsewhere/old", OLD);
                        fs::create_symlink("elsewhere", dir / "folder");
                    },
                    "folder/old", "elsewhere/old", "folder"}),
    [](const testing::TestParamInfo<Destination>& row) { return std::string(row.param.name); });

// A plain file gets the permissions a new file gets, not mkstemp's owner-only ones.
TEST(OutputFile, ANewFileHasTheUsualPermissions) {
    ScratchDir dir;
    mode_t mask = umask(027);
    std::string why;
    bool written = write_whole((dir / "out").string(), NEW, &why);
    umask(mask);
    ASSERT_TRUE(written) << why;
    struct stat status = {};
    ASSERT_EQ(stat((dir / "out").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(OutputFile, ADeviceIsWrittenStraightAndStaysADevice) {
    std::string why;
    EXPECT_TRUE(write_whole("/dev/null", NEW, &why)) << why;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A full device takes nothing: the failure is its own.
    EXPECT_FALSE(write_whole("/dev/full", NEW, &why));
    EXPECT_EQ(why, "No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(OutputFile, AFifoIsWrittenStraightToItsReaderAndRefusedWithoutOne) {
    ScratchDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    EXPECT_FALSE(write_whole(fifo.string(), NEW, &why)) << "no reader, yet it waited or wrote";
    EXPECT_EQ(why, "No such device or address");

    std::string got;
    // The reader opens first and blocks until the writer comes.
    std::thread reader([&] { got = text_of(fifo); });
    while (true) {
        files::OutputFile out;
        if (out.open(fifo.string(), &why)) {
            ASSERT_TRUE(out.write(NEW.data(), NEW.size()) && out.commit(&why)) << why;
            break;
        }
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(got, NEW);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"fifo"});
}

TEST(OutputFile, WhatCannotBeWrittenSaysWhyAndLeavesTheOldFile) {
    struct Case {
        const char* name;
        std::function<void(const ScratchDir&)> make;
        const char* given;
        const char* reason;
    };
    const Case cases[] = {
        {"a folder", [](const ScratchDir& dir) { fs::create_directory(dir / "out"); }, "out",
         "Is a directory"},
        {"a link to a folder",
         [](const ScratchDir& dir) {
             fs::create_directory(dir / "folder");
             fs::create_symlink("folder", dir / "out");
         },
         "out", "Is a directory"},
        {"a missing folder", [](const ScratchDir&) {}, "gone/out", "No such file or directory"},
        {"links in a loop",
         [](const ScratchDir& dir) {
             fs::create_symlink("b", dir / "a");
             fs::create_symlink("a", dir / "b");
         },
         "a", "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.make(dir);
        std::set<std::string> before = names_in(dir.path());
        std::string why;
        EXPECT_FALSE(write_whole((dir / c.given).string(), NEW, &why));
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

// A process under a file-size limit, with SIGXFSZ ignored as both programs have it: the write
// past the limit fails with EFBIG, the old file stays and the temporary goes.
TEST(OutputFile, AWritePastTheFileSizeLimitFailsAndLeavesTheOldFile) {
    ScratchDir dir;
    write_file(dir / "out", OLD);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string big(1000, 'x');
        std::string why;
        bool written = write_whole((dir / "out").string(), big, &why);
        _exit(!written && why == "File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(read_file(dir / "out"), OLD);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out"});
}

// A stop signal while the temporary is open removes it and ends the process as the signal does.
TEST(OutputFile, AStopSignalMidwayRemovesTheTemporary) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        ScratchDir dir;
        write_file(dir / "out", OLD);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            files::remove_temporary_on_stop_signals();
            files::OutputFile out;
            std::string why;
            if (out.open((dir / "out").string(), &why) && out.write(NEW.data(), NEW.size())) {
                raise(number);
            }
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << "status " << status;
        EXPECT_EQ(read_file(dir / "out"), OLD);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out"});
    }
}

}  // namespace
