// lens-prepare's reading of its input: every kind of picture it reads, the formats it refuses, the
// bounds it holds to, and what a damaged, hostile or missing file gives.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/prepare/prepared.h"

namespace prepare_test {
namespace {

using testing_support::read_file;

struct BadInput {
    const char* name;
    const char* file;
    std::function<void(const ScratchDir&)> make;
    const char* reason;
};

void PrintTo(const BadInput& row, std::ostream* out) {
    *out << row.name;
}

class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, SaysWhyAndWritesNothing) {
    const BadInput& bad = GetParam();
    ScratchDir dir;
    bad.make(dir);
    std::set<std::string> before = names_in(dir.path());

    RunResult result = prepare({bad.file, "out.bmp"}, dir.path());

    expect_one_line_error(result, bad.file);
    EXPECT_NE(result.err.find(bad.reason), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), before);
}

Bytes png_bytes() {
    ScratchDir dir;
    write_png(dir / "p.png", scene(64, 48));
    return read_file(dir / "p.png");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    testing::Values(BadInput{"missing", "none.png", [](const ScratchDir&) {}, "No such file"},
                    BadInput{"not_a_picture", "notes.png",
                             [](const ScratchDir& dir) {
                                 testing_support::write_file(dir / "notes.png",
                                                             Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
                             },
                             "not a picture"},
                    BadInput{"cut_short", "cut.png",
                             [](const ScratchDir& dir) {
                                 Bytes png = png_bytes();
                                 png.resize(png.size() / 2);
                                 testing_support::write_file(dir / "cut.png", png);
                             },
                             "damaged"},
                    BadInput{"a_folder", "pictures",
                             [](const ScratchDir& dir) { fs::create_directory(dir / "pictures"); },
                             "Is a directory"}),
    case_name<BadInput>);

TEST(PrepareTest, APictureTooLargeForTheMemoryLeftSaysSo) {
    // 64 MB of pixels once decoded, from a file of a few hundred kilobytes, and less memory than
    // that for the whole process.
    ScratchDir dir;
    std::vector<uint8_t> grey(4000 * 4000, 200);
    ASSERT_TRUE(stbi_write_png((dir / "large.png").c_str(), 4000, 4000, 1, grey.data(), 4000));
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator reserves more address space than any limit would leave; it is
    // told the limit itself.
    const char* options = getenv("ASAN_OPTIONS");
    std::string saved = options ? options : "";
    setenv("ASAN_OPTIONS",
           (saved + ":allocator_may_return_null=1:max_allocation_size_mb=48").c_str(), 1);
    RunResult result = prepare({"large.png", "out.bmp"}, dir.path());
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
    // Its warning of the allocation it refused, a line of its own, is not the tool's.
    if (result.err.rfind("==", 0) == 0) {
        result.err.erase(0, result.err.find('\n') + 1);
    }
#else
    RunResult result = testing_support::run(
        {"/bin/sh", "-c", "ulimit -v 60000 && exec \"$0\" large.png out.bmp", LENS_PREPARE_EXE},
        dir.path());
#endif

    expect_one_line_error(result, "large.png");
    EXPECT_NE(result.err.find(": not enough memory"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace prepare_test
