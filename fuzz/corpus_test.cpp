// The committed corpus of broken pictures: it is what make_corpus makes, and every file of it,
// shown by the whole program for one frame, ends as its bytes call for: exit status 0, nothing on
// standard error (no sanitizer report), the allocation message exactly when the count is negative,
// and a "screen.bmp" that shows the picture, or a blank screen with black colours when it failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bmp_expectation.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

const fs::path CORPUS = fs::path(LENS_SOURCE_DIR) / "fuzz" / "corpus" / "bmp";

// Inputs that fuzzing found are kept beside the generated ones as regression cases.
bool found_by_fuzzing(const fs::path& file) {
    return file.filename().string().rfind("found-", 0) == 0;
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CommittedCorpus, IsWhatTheGeneratorMakes) {
    testing_support::ScratchDir made;
    testing_support::RunResult generated =
        testing_support::run({MAKE_CORPUS_EXE, "."}, made.path());
    ASSERT_EQ(generated.exit_status, 0) << generated.err;
    std::set<std::string> names;
    for (const fs::path& file : files_in(made.path())) {
        std::string name = file.filename().string();
        names.insert(name);
        EXPECT_TRUE(testing_support::read_file(CORPUS / name) == testing_support::read_file(file))
            << name << " is missing or differs from what make_corpus makes: regenerate the corpus";
    }
    ASSERT_FALSE(names.empty());
    for (const fs::path& file : files_in(CORPUS)) {
        EXPECT_TRUE(found_by_fuzzing(file) || names.count(file.filename().string()) == 1)
            << file.filename() << " is not made by make_corpus and was not found by fuzzing";
    }
}

// Where the first frame draws the lens: its square, 105 pixels on a side, at column 110, row 50.
// Everything outside it still shows the loaded picture when the screen is saved.
constexpr int LENS_COLUMN = 110;
constexpr int LENS_ROW = 50;
constexpr int LENS_SQUARE = 105;

bool under_first_lens(int column, int row) {
    return column >= LENS_COLUMN && column < LENS_COLUMN + LENS_SQUARE && row >= LENS_ROW &&
           row < LENS_ROW + LENS_SQUARE;
}

void expect_screenshot(const Bytes& shot, const Bytes& picture, const BmpExpectation& e) {
    bool loaded = e.outcome == BmpOutcome::read;
    uint8_t palette[EXPECTED_PALETTE_BYTES] = {};
    uint8_t screen[EXPECTED_SCREEN_BYTES] = {};
    if (loaded) {
        expected_palette(picture.data(), picture.size(), palette);
        expected_screen(picture.data(), picture.size(), e, screen);
    }
    int wrong_colours = 0;
    for (int i = 0; i < 256; ++i) {
        size_t entry = EXPECTED_COLOUR_TABLE_AT + 4 * static_cast<size_t>(i);
        wrong_colours += shot[entry + 2] != palette[3 * i] ||
                         shot[entry + 1] != palette[3 * i + 1] ||
                         shot[entry] != palette[3 * i + 2] || shot[entry + 3] != 0;
    }
    EXPECT_EQ(wrong_colours, 0) << (loaded ? "the colours are not the picture's"
                                           : "the colours of a failed load are not all black");
    int wrong_pixels = 0;
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 320; ++column) {
            // screen.bmp holds the bottom row first.
            uint8_t shown =
                shot[EXPECTED_FILE_PREFIX + static_cast<size_t>((199 - row) * 320 + column)];
            bool checked = !loaded || !under_first_lens(column, row);
            wrong_pixels += checked && shown != screen[row * 320 + column];
        }
    }
    EXPECT_EQ(wrong_pixels, 0) << (loaded ? "the screen does not show the picture"
                                          : "the screen of a failed load is not blank");
}

void expect_run_ends_as_called_for(const fs::path& file) {
    SCOPED_TRACE(file.filename().string());
    Bytes picture = testing_support::read_file(file);
    BmpExpectation e = expect_bmp(picture.data(), picture.size());
    testing_support::ScratchDir folder;
    testing_support::RunResult result = testing_support::run(
        {LENS_EXE, "--headless", "--frames", "1", file.string()}, folder.path());
    EXPECT_EQ(result.exit_status, 0);
    // A file that the reader refuses, or that it shows scrambled because it is run-length
    // compressed, is said to be so; nothing else is.
    uint32_t compression = 0;
    for (size_t at = 33; at >= 30; --at) {  // biCompression, little-endian
        compression = compression << 8 | expected_header_byte(picture.data(), picture.size(), at);
    }
    bool scrambled = e.outcome == BmpOutcome::read && (compression == 1 || compression == 2);
    bool noted = e.outcome == BmpOutcome::refused || scrambled;
    std::string rest = testing_support::without_picture_note(result.err, file.string());
    EXPECT_EQ(rest, "");
    EXPECT_EQ(rest != result.err, noted) << result.err;
    char message[128];
    size_t length = expected_message(e, message, sizeof message);
    EXPECT_EQ(result.out, std::string(message, length));
    Bytes shot = testing_support::read_file(folder / "screen.bmp");
    ASSERT_EQ(shot.size(), size_t{EXPECTED_FILE_PREFIX + EXPECTED_SCREEN_BYTES});
    expect_screenshot(shot, picture, e);
}

// The corpus runs in shards, so that CTest spreads the runs over the cores.
constexpr int SHARDS = 8;

class CorpusThroughLens : public testing::TestWithParam<int> {};

TEST_P(CorpusThroughLens, EachFileEndsAsItsBytesCallFor) {
    std::vector<fs::path> files = files_in(CORPUS);
    ASSERT_FALSE(files.empty());
    for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += SHARDS) {
        expect_run_ends_as_called_for(files[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Shard, CorpusThroughLens, testing::Range(0, SHARDS));

}  // namespace
