// lens-prepare's output: a file that cannot be written leaves nothing behind, the input is never
// written over, and a name as long as a folder takes is written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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
                  "is a directory"},
        BadOutput{"output_is_a_folder_named_as_one", "shots/",
                  [](const ScratchDir& dir) { fs::create_directory(dir / "shots"); }, false,
                  "is a directory"},
        BadOutput{"disk_full", "out.bmp", [](const ScratchDir&) {}, true, "File too large"}),
    case_name<BadOutput>);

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

}  // namespace
}  // namespace prepare_test
