// lens-prepare's output: a file that cannot be written leaves nothing behind, a file-size limit
// is a failed write, a device, FIFO or link keeps what it is, the input is never written over, and
// a name as long as a folder takes is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "tools/prepare/prepared.h"

namespace prepare_test {
namespace {

using testing_support::FileSizeLimit;
using testing_support::read_file;

struct BadOutput {
    const char* name;
    const char* output;
    std::function<void(const ScratchDir&)> make;
    bool cut_short;  // the file system takes only part of the picture
    const char* reason;
};

void PrintTo(const BadOutput& row, std::ostream* out) {
    *out << row.name;
}

class BadOutputTest : public testing::TestWithParam<BadOutput> {};

TEST_P(BadOutputTest, LeavesNoFileBehindAndTheOldOneAsItWas) {
    const BadOutput& bad = GetParam();
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    testing_support::write_file(dir / "out.bmp", Bytes{'o', 'l', 'd'});
    bad.make(dir);
    std::set<std::string> before = names_in(dir.path());

    RunResult result;
    if (bad.cut_short) {
        FileSizeLimit limit(BMP_BYTES / 2);
        result = prepare({"in.png", bad.output}, dir.path());
    } else {
        result = prepare({"in.png", bad.output}, dir.path());
    }

    expect_one_line_error(result, bad.output);
    EXPECT_NE(result.err.find(bad.reason), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), before) << "a temporary file was left behind";
    EXPECT_EQ(read_file(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BadOutputTest,
    testing::Values(
        BadOutput{"missing_folder", "gone/out.bmp", [](const ScratchDir&) {}, false,
                  "No such file"},
        BadOutput{"folder_is_a_file", "notes.txt/out.bmp",
                  [](const ScratchDir& dir) { testing_support::write_file(dir / "notes.txt", {}); },
                  false, "Not a directory"},
        BadOutput{"output_is_a_folder", "shots",
                  [](const ScratchDir& dir) { fs::create_directory(dir / "shots"); }, false,
                  "Is a directory"},
        BadOutput{"output_is_a_folder_named_as_one", "shots/",
                  [](const ScratchDir& dir) { fs::create_directory(dir / "shots"); }, false,
                  "Is a directory"},
        BadOutput{"disk_full", "out.bmp", [](const ScratchDir&) {}, true, "File too large"}),
    case_name<BadOutput>);

// A file-size limit with the signal it sends as it comes by default: the tool ignores it, so that
// the write fails with EFBIG and is said, and the temporary goes.
TEST(PrepareTest, AFileSizeLimitFailsTheWriteAndLeavesTheOldFile) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    testing_support::write_file(dir / "out.bmp", Bytes{'o', 'l', 'd'});

    RunResult result = testing_support::run(
        {"/bin/sh", "-c", "ulimit -f 10 && exec \"$0\" in.png out.bmp", LENS_PREPARE_EXE},
        dir.path());

    expect_one_line_error(result, "out.bmp");
    EXPECT_NE(result.err.find(": File too large"), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.png", "out.bmp"}));
    EXPECT_EQ(read_file(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
}

// An output that is not a plain file keeps what it is: a device or a FIFO is written straight, a
// link is written through to its target and stays a link.
struct SpecialOutput {
    const char* name;
    std::function<bool(const ScratchDir&)> make;  // false: this machine cannot make it
    const char* written;                          // where the picture is found, or null
    std::function<bool(const fs::path&)> still;   // the output's kind, checked afterwards
};

void PrintTo(const SpecialOutput& row, std::ostream* out) {
    *out << row.name;
}

class SpecialOutputTest : public testing::TestWithParam<SpecialOutput> {};

TEST_P(SpecialOutputTest, KeepsWhatItIs) {
    const SpecialOutput& special = GetParam();
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    fs::create_directory(dir / "elsewhere");
    if (!special.make(dir)) {
        GTEST_SKIP() << "this machine does not let the test make it";
    }
    std::set<std::string> before = names_in(dir / "elsewhere");

    RunResult result = prepare({"in.png", "out"}, dir.path());

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(special.still(dir / "out")) << "the output was replaced";
    if (special.written) {
        expect_screen_bmp(read_prepared(dir / special.written));
        before.insert(fs::path(special.written).filename().string());
    }
    EXPECT_EQ(names_in(dir / "elsewhere"), before) << "a temporary was left behind";
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"elsewhere", "in.png", "out"}));
}

bool is_link(const fs::path& path) {
    return fs::is_symlink(path);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SpecialOutputTest,
    testing::Values(
        // The device of /dev/null (character device 1, 3), made where the test can see it; making
        // one needs the right to, as root has outside a container that withholds it.
        SpecialOutput{"a_device",
                      [](const ScratchDir& dir) {
                          return mknod((dir / "out").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                      },
                      nullptr, [](const fs::path& path) { return fs::is_character_file(path); }},
        SpecialOutput{"a_link_to_a_file",
                      [](const ScratchDir& dir) {
                          testing_support::write_file(dir / "elsewhere/old.bmp", Bytes{'o'});
                          fs::create_symlink("elsewhere/old.bmp", dir / "out");
                          return true;
                      },
                      "elsewhere/old.bmp", is_link},
        SpecialOutput{"a_link_to_nothing_yet",
                      [](const ScratchDir& dir) {
                          fs::create_symlink("elsewhere/new.bmp", dir / "out");
                          return true;
                      },
                      "elsewhere/new.bmp", is_link}),
    case_name<SpecialOutput>);

// A FIFO gets the picture straight, as its reader reads it; one that nobody reads is refused at
// once instead of waited on.
TEST(PrepareTest, AFifoOutputIsWrittenToItsReaderAndRefusedWithoutOne) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    ASSERT_EQ(mkfifo((dir / "out").c_str(), 0600), 0);

    RunResult unread = prepare({"in.png", "out"}, dir.path());
    expect_one_line_error(unread, "out");
    EXPECT_NE(unread.err.find("No such device or address"), std::string::npos) << unread.err;

    Bytes got;
    std::thread reader([&] { got = read_file(dir / "out"); });
    RunResult written = prepare({"in.png", "out"}, dir.path());
    // Until the reader has the FIFO open, the tool is refused as above, and runs again.
    for (int tries = 0; tries < 100 && written.exit_status != 0 &&
                        written.err.find("No such device") != std::string::npos;
         ++tries) {
        std::this_thread::yield();
        written = prepare({"in.png", "out"}, dir.path());
    }
    if (written.exit_status != 0) {
        close(open((dir / "out").c_str(), O_WRONLY));  // lets the reader go
    }
    reader.join();
    EXPECT_EQ(written.exit_status, 0) << written.err;
    testing_support::write_file(dir / "read.bmp", got);
    expect_screen_bmp(read_prepared(dir / "read.bmp"));
    EXPECT_TRUE(fs::is_fifo(dir / "out"));
}

struct SameFile {
    const char* name;
    const char* output;
    std::function<void(const ScratchDir&)> make;
};

void PrintTo(const SameFile& row, std::ostream* out) {
    *out << row.name;
}

class SameFileTest : public testing::TestWithParam<SameFile> {};

TEST_P(SameFileTest, NeverWritesOverTheInput) {
    const SameFile& same = GetParam();
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    same.make(dir);
    Bytes input = read_file(dir / "in.png");
    std::set<std::string> before = names_in(dir.path());

    RunResult result = prepare({"in.png", same.output}, dir.path());

    expect_one_line_error(result, same.output);
    EXPECT_NE(result.err.find("input"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir / "in.png"), input);
    EXPECT_EQ(names_in(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SameFileTest,
    testing::Values(SameFile{"same_name", "in.png", [](const ScratchDir&) {}},
                    SameFile{"other_spelling", "sub/../in.png",
                             [](const ScratchDir& dir) { fs::create_directory(dir / "sub"); }},
                    SameFile{"symbolic_link", "link.png",
                             [](const ScratchDir& dir) {
                                 fs::create_symlink("in.png", dir / "link.png");
                             }},
                    SameFile{"hard_link", "hard.png",
                             [](const ScratchDir& dir) {
                                 fs::create_hard_link(dir / "in.png", dir / "hard.png");
                             }}),
    case_name<SameFile>);

TEST(PrepareTest, WritesAnOutputWhoseNameIsAsLongAsAFolderTakes) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    const std::string name = std::string(255 - 4, 'a') + ".bmp";

    RunResult result = prepare({"in.png", name}, dir.path());

    EXPECT_EQ(result.exit_status, 0) << result.err;
    expect_screen_bmp(read_prepared(dir / name));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.png", name}));
}

// The names of descriptors are outputs as a FIFO is, written straight: standard output (the
// summary then goes to standard error, out of the picture's way), a descriptor the shell opened,
// and a process substitution.
TEST(PrepareTest, ADescriptorsNameIsWrittenStraight) {
    struct Case {
        const char* name;
        const char* command;  // run by bash in the folder, $0 being lens-prepare
        const char* written;  // where the picture is found
        bool summary_on_error;
    };
    const Case cases[] = {
        {"standard output, a file", "exec \"$0\" in.png /dev/stdout >out.bmp", "out.bmp", true},
        {"standard output, a pipe", "\"$0\" in.png /dev/stdout | cat >out.bmp", "out.bmp", true},
        {"a descriptor", "exec \"$0\" in.png /dev/fd/3 3>out.bmp", "out.bmp", false},
        {"a process substitution",
         "\"$0\" in.png >(cat >out.bmp); status=$?; wait $!; exit $status", "out.bmp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_png(dir / "in.png", scene(64, 48));
        RunResult result =
            testing_support::run({"/bin/bash", "-c", c.command, LENS_PREPARE_EXE}, dir.path());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::string& summary = c.summary_on_error ? result.err : result.out;
        EXPECT_EQ(summary.rfind("wrote /dev/", 0), 0u) << summary;
        EXPECT_EQ(line_count(summary), 1) << summary;
        if (c.summary_on_error) {
            EXPECT_EQ(result.out, "");
        }
        expect_screen_bmp(read_prepared(dir / c.written));
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.png", "out.bmp"}));
    }
}

// The status says whether the picture was written: a summary that cannot reach standard output
// (a reader gone, the stream closed) does not change it, nor end the tool without a word.
TEST(PrepareTest, ASummaryThatCannotBeShownLeavesTheStatusZero) {
    struct Case {
        const char* name;
        const char* redirection;  // of standard output, with the pipe at descriptor 3
        int lines;                // on standard error
    };
    const Case cases[] = {
        {"a reader that has gone", ">&3 3>&-", 1},
        {"standard output closed", ">&- 3>&-", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_png(dir / "in.png", scene(64, 48));
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        close(ends[0]);  // gone before the tool starts
        testing_support::Process tool(
            {"/bin/sh", "-c", std::string("exec \"$0\" in.png out.bmp ") + c.redirection,
             LENS_PREPARE_EXE},
            dir.path(), {}, ends[1]);
        close(ends[1]);
        EXPECT_EQ(tool.wait(std::chrono::seconds(60)), 0) << tool.err();
        EXPECT_EQ(line_count(tool.err()), c.lines) << tool.err();
        expect_screen_bmp(read_prepared(dir / "out.bmp"));
    }
}

// A name with a line feed, or another control character, is quoted in the summary as a shell
// would read it back, and the summary stays one line.
TEST(PrepareTest, ANameWithAControlCharacterIsQuotedInTheSummary) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    RunResult result = prepare({"in.png", "a\nb.bmp"}, dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(line_count(result.out), 1) << result.out;
    EXPECT_EQ(result.out.rfind("wrote 'a'$'\\n''b.bmp': ", 0), 0u) << result.out;
    expect_screen_bmp(read_prepared(dir / "a\nb.bmp"));
    RunResult tab = prepare({"in.png", "it's\t.bmp"}, dir.path());
    EXPECT_EQ(tab.out.rfind("wrote 'it'\\''s'$'\\t''.bmp': ", 0), 0u) << tab.out;
}

// Run by root, as a packaging script or sudo would: another user's link in a shared folder such
// as /tmp is not followed, dangling or not, and nothing is written; a replaced file keeps its
// owner, group and mode.
TEST(PrepareTest, AsRootAnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to act as another user of the machine";
    }
    constexpr uid_t OTHER = 54321;
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    testing_support::write_file(dir / "victim.conf", Bytes{'o', 'l', 'd'});
    fs::create_directory(dir / "tmp");
    ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
    for (const char* target : {"victim.conf", "new.conf"}) {
        SCOPED_TRACE(target);
        fs::path link = dir / "tmp/evil.bmp";
        fs::remove(link);
        fs::create_symlink(dir / target, link);
        ASSERT_EQ(lchown(link.c_str(), OTHER, OTHER), 0);
        RunResult result = prepare({"in.png", "tmp/evil.bmp"}, dir.path());
        expect_one_line_error(result, "tmp/evil.bmp");
        EXPECT_NE(
            result.err.find("is a link in a shared folder owned by another user; not followed"),
            std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(dir / "victim.conf"), (Bytes{'o', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(dir / "new.conf"));
        EXPECT_EQ(names_in(dir / "tmp"), (std::set<std::string>{"evil.bmp"}));
    }
    testing_support::write_file(dir / "theirs.bmp", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chown((dir / "theirs.bmp").c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(chmod((dir / "theirs.bmp").c_str(), 0600), 0);
    RunResult result = prepare({"in.png", "theirs.bmp"}, dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    struct stat theirs = {};
    ASSERT_EQ(stat((dir / "theirs.bmp").c_str(), &theirs), 0);
    EXPECT_EQ(theirs.st_uid, OTHER);
    EXPECT_EQ(theirs.st_gid, OTHER);
    EXPECT_EQ(theirs.st_mode & 07777, 0600u);
    expect_screen_bmp(read_prepared(dir / "theirs.bmp"));
}

}  // namespace
}  // namespace prepare_test
