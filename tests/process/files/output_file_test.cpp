// The output file's one rule, on every kind of destination, in a scratch folder: what ends up at
// the name and behind it, what is left beside it, and what a failure says.
#include "process/files/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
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

// A user and group that no account has, for what another user of the machine does.
constexpr uid_t OTHER = 54321;

bool is_root() {
    return geteuid() == 0;
}

// Whether `step`, run in a child process, returned true: as OTHER when `as_other` (the process
// must be root), else as this user.
bool in_child(bool as_other, const std::function<bool()>& step) {
    pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        if (as_other && (setgroups(0, nullptr) != 0 || setgid(OTHER) != 0 || setuid(OTHER) != 0)) {
            _exit(2);
        }
        _exit(step() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct stat status_of(const fs::path& path) {
    struct stat status = {};
    lstat(path.c_str(), &status);
    return status;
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

// Whatever signal ends the process while the temporary is open removes it first, and the process
// ends as that signal ends it; a signal the process handles or ignores is still its own.
TEST(OutputFile, EverySignalThatEndsTheProcessRemovesTheTemporaryFirst) {
    struct Case {
        const char* name;
        int number;
        void (*before)();  // what the process had set up before, or null
        void (*send)(int number);
        int status;  // the signal that ends it, or 100 + an exit code
    };
    auto raised = [](int number) { raise(number); };
    // A fault of the processor's own, which comes again at the same instruction.
    auto fault = [](int) {
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, nullptr, raised, SIGINT},
        {"SIGTERM", SIGTERM, nullptr, raised, SIGTERM},
        {"SIGHUP", SIGHUP, nullptr, raised, SIGHUP},
        {"SIGQUIT", SIGQUIT, nullptr, raised, SIGQUIT},
        {"SIGPIPE", SIGPIPE, nullptr, raised, SIGPIPE},
        {"SIGUSR1", SIGUSR1, nullptr, raised, SIGUSR1},
        {"SIGUSR2", SIGUSR2, nullptr, raised, SIGUSR2},
        {"SIGALRM", SIGALRM, nullptr, raised, SIGALRM},
        {"SIGXCPU", SIGXCPU, nullptr, raised, SIGXCPU},
        {"SIGVTALRM", SIGVTALRM, nullptr, raised, SIGVTALRM},
        {"SIGPROF", SIGPROF, nullptr, raised, SIGPROF},
        {"SIGABRT", SIGABRT, nullptr, raised, SIGABRT},
        {"SIGRTMIN", SIGRTMIN, nullptr, raised, SIGRTMIN},
        {"SIGRTMAX", SIGRTMAX, nullptr, raised, SIGRTMAX},
        {"a handler of the process's own", SIGUSR1, [] { signal(SIGUSR1, [](int) { _exit(42); }); },
         raised, 142},
        {"an ignored signal", SIGUSR2, [] { signal(SIGUSR2, SIG_IGN); }, raised, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir / "out", OLD);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.before) {
                c.before();
            }
            files::remove_temporary_on_fatal_signals();
            files::OutputFile out;
            std::string why;
            if (out.open((dir / "out").string(), &why) && out.write(NEW.data(), NEW.size())) {
                c.send(c.number);
                _exit(out.commit(&why) ? 0 : 1);
            }
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.status >= 100) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status - 100)
                << "status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.status) << "status " << status;
        }
        EXPECT_EQ(text_of(dir / "out"), c.status == 100 ? NEW : "old");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out"}) << "a temporary was left";
    }
    // A crash, under whichever handler was there before (a sanitizer's, say): the temporary goes,
    // and the process does not end well.
    ScratchDir dir;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        files::remove_temporary_on_fatal_signals();
        files::OutputFile out;
        std::string why;
        if (out.open((dir / "out").string(), &why) && out.write(NEW.data(), NEW.size())) {
            fault(SIGSEGV);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(names_in(dir.path()).empty()) << "a temporary was left";
}

// Another user's link in a folder that all may write to (sticky, as /tmp is) is not followed,
// dangling or not, by root either; the user's own link there, the folder owner's, and any link in
// a folder that is not shared are.
TEST(OutputFile, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (!is_root()) {
        GTEST_SKIP() << "needs root, to act as another user of the machine";
    }
    struct Case {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        bool planted_by_other;  // else made by this user
        bool dangling;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a shared folder", 01777, 0, true, false, false},
        {"another user's dangling link in a shared folder", 01777, 0, true, true, false},
        {"the user's own link in a shared folder", 01777, 0, false, false, true},
        {"the folder owner's link in a shared folder", 01777, OTHER, true, false, true},
        {"another user's link in a folder all may write, not sticky", 0777, 0, true, false, true},
        {"another user's link in a sticky folder only its owner writes", 01755, OTHER, true, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const fs::path shared = dir / "shared";
        const fs::path victim = dir / (c.dangling ? "created" : "victim");
        if (!c.dangling) {
            write_file(victim, OLD);
        }
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
        const fs::path link = shared / "out.bmp";
        if (c.planted_by_other) {
            // Planted by the other user where they may write, else made for them.
            bool planted = in_child(true, [&] {
                return symlink(victim.c_str(), link.c_str()) == 0 ||
                       lchown(link.c_str(), OTHER, OTHER) == 0;
            });
            if (!fs::is_symlink(link)) {
                ASSERT_FALSE(planted);
                fs::create_symlink(victim, link);
                ASSERT_EQ(lchown(link.c_str(), OTHER, OTHER), 0);
            }
        } else {
            fs::create_symlink(victim, link);
        }
        std::string why;
        bool written = write_whole(link.string(), NEW, &why);
        EXPECT_EQ(written, c.followed) << why;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(names_in(shared), std::set<std::string>{"out.bmp"});
        if (c.followed) {
            EXPECT_EQ(text_of(victim), NEW);
        } else {
            EXPECT_EQ(why, "it is a link in a shared folder owned by another user; not followed");
            if (c.dangling) {
                EXPECT_FALSE(fs::exists(victim)) << "a file was made where the link points";
            } else {
                EXPECT_EQ(text_of(victim), "old");
            }
        }
    }
}

// A link of the user's own that leads into another user's link in a shared folder is refused at
// that link, which the line names.
TEST(OutputFile, ALinkThatLeadsThroughAnotherUsersLinkIsNotFollowedEither) {
    if (!is_root()) {
        GTEST_SKIP() << "needs root, to act as another user of the machine";
    }
    ScratchDir dir;
    write_file(dir / "victim", OLD);
    fs::create_directory(dir / "shared");
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    fs::create_symlink(dir / "victim", dir / "shared/planted");
    ASSERT_EQ(lchown((dir / "shared/planted").c_str(), OTHER, OTHER), 0);
    fs::create_symlink(dir / "shared/planted", dir / "mine");
    std::string why;
    EXPECT_FALSE(write_whole((dir / "mine").string(), NEW, &why));
    EXPECT_EQ(why, "it leads to " + (dir / "shared/planted").string() +
                       ", which is a link in a shared folder owned by another user; not followed");
    EXPECT_EQ(text_of(dir / "victim"), "old");
}

// The new file that replaces an old one keeps its permission bits, and its owner and group where
// the process may set them; it is a new file, so a hard link to the old one keeps the old bytes.
TEST(OutputFile, AReplacedFileKeepsItsModeOwnerAndGroup) {
    for (mode_t mode : {0600u, 0640u, 0604u, 0660u, 0755u}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        write_file(dir / "out", OLD);
        ASSERT_EQ(chmod((dir / "out").c_str(), mode), 0);
        fs::create_hard_link(dir / "out", dir / "hard");
        std::string why;
        ASSERT_TRUE(write_whole((dir / "out").string(), NEW, &why)) << why;
        EXPECT_EQ(status_of(dir / "out").st_mode & 07777, mode);
        EXPECT_EQ(text_of(dir / "out"), NEW);
        EXPECT_EQ(text_of(dir / "hard"), "old");
    }
    if (!is_root()) {
        GTEST_SKIP() << "the owner and group kept by root need root";
    }
    // Root keeps another user's file theirs.
    ScratchDir dir;
    write_file(dir / "theirs", OLD);
    ASSERT_EQ(chown((dir / "theirs").c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(chmod((dir / "theirs").c_str(), 0640), 0);
    std::string why;
    ASSERT_TRUE(write_whole((dir / "theirs").string(), NEW, &why)) << why;
    struct stat theirs = status_of(dir / "theirs");
    EXPECT_EQ(theirs.st_uid, OTHER);
    EXPECT_EQ(theirs.st_gid, OTHER);
    EXPECT_EQ(theirs.st_mode & 07777, 0640u);
    // A user who may not give the file its group gives the group no more than others had.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    fs::create_directory(dir / "home");
    ASSERT_EQ(chown((dir / "home").c_str(), OTHER, OTHER), 0);
    write_file(dir / "home/shared", OLD);
    ASSERT_EQ(chown((dir / "home/shared").c_str(), OTHER, 0), 0);
    ASSERT_EQ(chmod((dir / "home/shared").c_str(), 0664), 0);
    EXPECT_TRUE(in_child(true, [&] {
        std::string reason;
        return write_whole((dir / "home/shared").string(), NEW, &reason);
    }));
    struct stat shared = status_of(dir / "home/shared");
    EXPECT_EQ(text_of(dir / "home/shared"), NEW);
    EXPECT_EQ(shared.st_gid, OTHER);
    EXPECT_EQ(shared.st_mode & 07777, 0644u);
}

// A file made read-only is refused with the system's reason, as a write in place would be, to
// anyone but root; root replaces it, as `cp` does.
TEST(OutputFile, AReadOnlyFileIsRefusedToAllButRoot) {
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    write_file(dir / "out", OLD);
    ASSERT_EQ(chmod((dir / "out").c_str(), 0444), 0);
    if (is_root()) {
        ASSERT_EQ(chown((dir / "out").c_str(), OTHER, OTHER), 0);
    }
    EXPECT_TRUE(in_child(is_root(), [&] {
        std::string why;
        return !write_whole((dir / "out").string(), NEW, &why) && why == "Permission denied";
    }));
    EXPECT_EQ(text_of(dir / "out"), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out"});
    if (is_root()) {
        std::string why;
        EXPECT_TRUE(write_whole((dir / "out").string(), NEW, &why)) << why;
        EXPECT_EQ(text_of(dir / "out"), NEW);
        EXPECT_EQ(status_of(dir / "out").st_mode & 07777, 0444u);
    }
}

// The names of descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N, and a shell's process
// substitution, which gives /dev/fd/N of a pipe) are written straight to what is open there.
TEST(OutputFile, ADescriptorsNameIsWrittenStraight) {
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        bool written = in_child(false, [&] {
            std::string why;
            return dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO && write_whole(name, NEW, &why);
        });
        close(ends[1]);
        std::string got(100, '\0');
        ssize_t length = read(ends[0], got.data(), got.size());
        close(ends[0]);
        EXPECT_TRUE(written);
        EXPECT_EQ(got.substr(0, length > 0 ? static_cast<size_t>(length) : 0), NEW);
    }
    // A plain file open at a descriptor stays that file.
    ScratchDir dir;
    write_file(dir / "out", OLD);
    int fd = ::open((dir / "out").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ino_t before = status_of(dir / "out").st_ino;
    std::string why;
    EXPECT_TRUE(write_whole("/dev/fd/" + std::to_string(fd), NEW, &why)) << why;
    close(fd);
    EXPECT_EQ(text_of(dir / "out"), NEW);
    EXPECT_EQ(status_of(dir / "out").st_ino, before);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out"});
}

}  // namespace
