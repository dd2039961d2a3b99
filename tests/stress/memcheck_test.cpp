// The whole program under valgrind's memcheck, on the shipped picture for a whole cycle of the
// animation and on broken ones that take each road through the load: no invalid access, no use
// of an undefined value, and no block lost (definitely or indirectly) by the end of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = LENS_SOURCE_DIR;

struct MemcheckCase {
    const char* picture;
    int frames;
};

void PrintTo(const MemcheckCase& run, std::ostream* out) {
    *out << run.picture << ", " << run.frames << " frames";
}

class MemcheckRun : public testing::TestWithParam<MemcheckCase> {};

TEST_P(MemcheckRun, ReportsNoErrorAndNoLeak) {
    if (!fs::exists(VALGRIND_EXE)) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    testing_support::ScratchDir folder;
    constexpr int MEMCHECK_ERROR = 99;
    testing_support::RunResult result = testing_support::run(
        {VALGRIND_EXE, "--quiet", "--error-exitcode=" + std::to_string(MEMCHECK_ERROR),
         "--leak-check=full", "--show-leak-kinds=definite,indirect",
         "--errors-for-leak-kinds=definite,indirect", LENS_EXE, "--headless", "--frames",
         std::to_string(GetParam().frames), (SOURCE / GetParam().picture).string()},
        folder.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(testing_support::without_picture_note(result.err, GetParam().picture), "");
    EXPECT_EQ(fs::file_size(folder / "screen.bmp"), 65078u);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MemcheckRun,
    // The shipped picture for the 2,574 frames of a whole cycle: every position the lens takes.
    testing::Values(MemcheckCase{"default.bmp", 2574},
                    MemcheckCase{"fuzz/corpus/bmp/valid-318x200-stride-320.bmp", 1},
                    MemcheckCase{"fuzz/corpus/bmp/truncated-at-00600.bmp", 1},
                    MemcheckCase{"fuzz/corpus/bmp/offbits-ffffffff.bmp", 1},
                    MemcheckCase{"fuzz/corpus/bmp/tall-4x1048576-4mib-short-file.bmp", 1},
                    MemcheckCase{"fuzz/corpus/bmp/height-minus-200-top-down-negative-count.bmp", 1},
                    MemcheckCase{"fuzz/corpus/bmp/width-0-count-0.bmp", 1},
                    MemcheckCase{"fuzz/corpus/bmp/magic-ba.bmp", 1},
                    MemcheckCase{"fuzz/corpus/bmp/count-2pow32-wraps-to-0-in-32-bits.bmp", 1}),
    [](const testing::TestParamInfo<MemcheckCase>& run) {
        std::string name = fs::path(run.param.picture).stem().string() + "_" +
                           std::to_string(run.param.frames) + "_frames";
        for (char& c : name) {
            c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

}  // namespace
