// What lens says on standard error, before the program runs, of a picture that will not load, and
// the installed lens's fallback on its own picture. The program's road stays as it was: the blank
// screen, screen.bmp, status 0.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/files.h"

namespace {

using testing_support::Bytes;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::write_file;

// An 8-bit BMP of 320 x 200: 14 bytes of file header, 40 of info header and 256 palette entries of
// 4 bytes make 1078, then one byte a pixel makes 64000.
constexpr size_t SCREENSHOT_SIZE = 1078 + 64000;

// The picture that loads. Its pattern has to leave at least one non-zero pixel byte on the screen,
// since the tests tell a shown picture from the blank screen by that alone.
Bytes small_bmp() {
    return testing_support::make_bmp(320, 200, testing_support::pattern_rows(320, 200));
}

// The options go in front of args, so that a row may pass "--" without cutting them off. Relative
// picture names, default.bmp and the screen.bmp that lens writes all belong to cwd.
RunResult run_lens(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd) {
    std::vector<std::string> argv = {exe, "--headless", "--frames", "3"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd);
}

// Looks at palette indexes, not colours, so the palette may hold anything. A screenshot of 1078
// bytes or fewer also gives true, as the loop never runs; UnloadablePicture therefore checks the
// size as well.
bool all_pixels_zero(const Bytes& screenshot) {
    for (size_t i = 1078; i < screenshot.size(); ++i) {
        if (screenshot[i] != 0) {
            return false;
        }
    }
    return true;
}

// One picture that cannot be loaded. A null file puts nothing in the folder, a file with null
// contents makes a folder, and both together write a file.
struct Unloadable {
    const char* name;
    const char* file;      // written into the folder, unless null
    const char* contents;  // its bytes; null for a folder of that name
    // Given by hand because contents may hold zero bytes: strlen would stop after 5 of the 16
    // bytes in the webp row.
    size_t length;
    std::vector<std::string> args;
    std::string said;  // in the line, after "lens: "
    bool hint;         // with the lens-prepare hint
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failure would print the row as raw bytes.
void PrintTo(const Unloadable& row, std::ostream* out) {
    *out << row.name;
}

// Becomes the end of the test's name, so each row's name must be unique and hold only letters,
// digits and underscores.
std::string case_name(const testing::TestParamInfo<Unloadable>& row) {
    return row.param.name;
}

class UnloadablePicture : public testing::TestWithParam<Unloadable> {};

TEST_P(UnloadablePicture, SaysWhichAndWhyInOneLineAndEndsAsBefore) {
    const Unloadable& row = GetParam();
    ScratchDir dir;
    // The empty row has contents "" and length 0: the pointer is not null, so it gets a file of no
    // bytes and not a folder.
    if (row.file && row.contents) {
        write_file(dir / row.file, Bytes(row.contents, row.contents + row.length));
    } else if (row.file) {
        std::filesystem::create_directory(dir / row.file);
    }

    RunResult result = run_lens(LENS_EXE, row.args, dir.path());

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    // rfind from position 0 can match only at the start, so this is a prefix test; said may stop
    // short of the whole message.
    EXPECT_EQ(result.err.rfind("lens: " + row.said, 0), 0u) << result.err;
    // The first newline must be the last character, which allows exactly one line. Empty output
    // would pass here, as npos equals 0 - 1 in size_t, but the prefix check above fails on it.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find("the screen stays blank"), std::string::npos) << result.err;
    // The picture is the last argument, so the empty row looks for empty.bmp and not for "--".
    std::string hint = "lens-prepare " + (row.args.empty() ? "" : row.args.back()) + " picture.bmp";
    // Comparing with row.hint checks both ways: the hint must appear where it helps and be absent
    // where it does not.
    EXPECT_EQ(result.err.find(hint) != std::string::npos, row.hint) << result.err;
    Bytes screenshot = read_file(dir / "screen.bmp");
    EXPECT_EQ(screenshot.size(), SCREENSHOT_SIZE);
    EXPECT_TRUE(all_pixels_zero(screenshot));
}

// The first bytes decide, not the extension: GIF data named photo.bmp is still called a GIF. The
// two RIFF rows share their first 8 bytes, so only the four letters after them tell WebP from
// other data.
INSTANTIATE_TEST_SUITE_P(
    Pictures, UnloadablePicture,
    testing::Values(
        Unloadable{"missing",
                   nullptr,
                   nullptr,
                   0,
                   {"mine.bmp"},
                   "cannot open mine.bmp: No such file or directory",
                   false},
        Unloadable{"no_default",
                   nullptr,
                   nullptr,
                   0,
                   {},
                   "cannot open default.bmp: No such file or directory",
                   false},
        Unloadable{"folder",
                   "pictures",
                   nullptr,
                   0,
                   {"pictures"},
                   "cannot open pictures: it is a folder",
                   false},
        Unloadable{"png",
                   "photo.png",
                   "\x89PNG\r\n\x1a\n",
                   8,
                   {"photo.png"},
                   "photo.png is a PNG picture, not a BMP",
                   true},
        Unloadable{"jpeg",
                   "photo.jpg",
                   "\xFF\xD8\xFF\xE0",
                   4,
                   {"photo.jpg"},
                   "photo.jpg is a JPEG picture, not a BMP",
                   true},
        Unloadable{"gif",
                   "photo.bmp",
                   "GIF89a",
                   6,
                   {"photo.bmp"},
                   "photo.bmp is a GIF picture, not a BMP",
                   true},
        Unloadable{"webp",
                   "photo.webp",
                   "RIFF\x1a\0\0\0WEBPVP8 ",
                   16,
                   {"photo.webp"},
                   "photo.webp is a WebP picture, not a BMP",
                   true},
        Unloadable{"riff_but_not_webp",
                   "sound.bmp",
                   "RIFF\x1a\0\0\0WAVEfmt ",
                   16,
                   {"sound.bmp"},
                   "sound.bmp is not a BMP (it does not start with \"BM\")",
                   false},
        Unloadable{"text",
                   "notes.bmp",
                   "hello",
                   5,
                   {"notes.bmp"},
                   "notes.bmp is not a BMP (it does not start with \"BM\")",
                   false},
        Unloadable{"one_byte", "b.bmp", "B", 1, {"b.bmp"}, "b.bmp is not a BMP", false},
        Unloadable{
            "empty", "empty.bmp", "", 0, {"--", "empty.bmp"}, "empty.bmp is not a BMP", false}),
    case_name);

// BMPs as other programs write them, each a 320 x 200 8-bit BMP with one field changed.
struct OtherBmp {
    const char* name;
    // The rows use three places in the header: 14 for the size of the info header, 28 for the bits
    // a pixel and 30 for the compression.
    size_t field;  // its offset
    uint32_t value;
    int bytes;  // 2 or 4
    std::string said;
    bool blank;  // the program refuses it; otherwise it shows it, scrambled
};

void PrintTo(const OtherBmp& row, std::ostream* out) {
    *out << row.name;
}

std::string other_case_name(const testing::TestParamInfo<OtherBmp>& row) {
    return row.param.name;
}

class OtherProgramsBmp : public testing::TestWithParam<OtherBmp> {};

TEST_P(OtherProgramsBmp, SaysInOneLineWhatTheProgramMakesOfIt) {
    const OtherBmp& row = GetParam();
    ScratchDir dir;
    Bytes bmp = small_bmp();
    // The bits a pixel take two bytes at 28, right before the compression at 30; a four-byte write
    // there would change both fields.
    if (row.bytes == 2) {
        testing_support::put_u16(bmp, row.field, row.value);
    } else {
        testing_support::put_u32(bmp, row.field, row.value);
    }
    write_file(dir / "m.bmp", bmp);

    RunResult result = run_lens(LENS_EXE, {"m.bmp"}, dir.path());

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    // The whole output is compared here, not a prefix, so one extra word or line fails the test.
    EXPECT_EQ(result.err,
              "lens: m.bmp " + row.said + " (lens-prepare m.bmp picture.bmp makes a BMP of it)\n");
    EXPECT_EQ(all_pixels_zero(read_file(dir / "screen.bmp")), row.blank);
}

// Ends the message of the refused rows only. With 124 at offset 14 the line reads "lens: m.bmp has
// a 124-byte header (the program reads only 40-byte, 8-bit BMPs); the screen stays blank", then
// the hint.
const std::string ONLY_40_8 =
    "(the program reads only 40-byte, 8-bit BMPs); the screen stays blank";

INSTANTIATE_TEST_SUITE_P(
    Pictures, OtherProgramsBmp,
    testing::Values(
        OtherBmp{"header_of_124_bytes", 14, 124, 4, "has a 124-byte header " + ONLY_40_8, true},
        OtherBmp{"header_of_108_bytes", 14, 108, 4, "has a 108-byte header " + ONLY_40_8, true},
        OtherBmp{"os2_header", 14, 12, 4, "is an OS/2 BMP with a 12-byte header " + ONLY_40_8,
                 true},
        OtherBmp{"bits_24", 28, 24, 2, "has 24 bits a pixel " + ONLY_40_8, true},
        OtherBmp{"bits_32", 28, 32, 2, "has 32 bits a pixel " + ONLY_40_8, true},
        OtherBmp{"run_length_8", 30, 1, 4,
                 "is run-length compressed, and the program shows its bytes as they stand, "
                 "scrambled",
                 false},
        OtherBmp{"run_length_4", 30, 2, 4,
                 "is run-length compressed, and the program shows its bytes as they stand, "
                 "scrambled",
                 false}),
    other_case_name);

TEST(PictureCheck, ABmpNamedOrInTheFolderIsShownWithoutAWord) {
    // The last case names a second picture that is never written to the folder; lens must not
    // complain of it.
    const std::vector<std::string> cases[] = {{"mine.bmp"}, {}, {"mine.bmp", "ignored.png"}};
    for (const std::vector<std::string>& args : cases) {
        // The counts 1, 0 and 2 differ, so the number in a failure tells which case it was.
        SCOPED_TRACE(args.size());
        // A new folder for each case keeps an earlier screen.bmp from standing in for a later one.
        ScratchDir dir;
        write_file(dir / (args.empty() ? "default.bmp" : args[0]), small_bmp());
        RunResult result = run_lens(LENS_EXE, args, dir.path());
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(all_pixels_zero(read_file(dir / "screen.bmp")));
    }
}

// A picture read through a pipe is the program's to read: the entry must not take its first bytes.
TEST(PictureCheck, APipeIsLeftWholeToTheProgram) {
    ScratchDir dir;
    write_file(dir / "mine.bmp", small_bmp());
    RunResult direct = run_lens(LENS_EXE, {"mine.bmp"}, dir.path());
    ASSERT_EQ(direct.exit_status, 0);
    // Read before the second run, which writes its screen.bmp in the same folder.
    Bytes expected = read_file(dir / "screen.bmp");

    // Needs bash, as plain sh has no <( ). Bash replaces it with the path of a pipe, and LENS_EXE,
    // the argument after the script, arrives as $0. Bytes taken from a pipe cannot be put back, so
    // an early look would change the picture shown.
    RunResult piped =
        run({"/bin/bash", "-c", "exec \"$0\" --headless --frames 3 <(cat mine.bmp)", LENS_EXE},
            dir.path());

    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(read_file(dir / "screen.bmp"), expected);
}

// lens as `make install` lays it out: PREFIX/bin/lens and PREFIX/share/lens/default.bmp.
class InstalledLens : public testing::Test {
  protected:
    // The folders come first because copy_file does not create them; it throws if a copy fails,
    // which fails the test. The prefix is a new scratch folder each time, so its path cannot be
    // known when lens is built.
    void SetUp() override {
        std::filesystem::create_directories(prefix.path() / "bin");
        std::filesystem::create_directories(prefix.path() / "share" / "lens");
        std::filesystem::copy_file(LENS_EXE, exe());
        std::filesystem::copy_file(std::filesystem::path(LENS_SOURCE_DIR) / "default.bmp",
                                   installed_picture());
    }
    std::string exe() const { return (prefix.path() / "bin" / "lens").string(); }
    std::string installed_picture() const {
        return (prefix.path() / "share" / "lens" / "default.bmp").string();
    }

    ScratchDir prefix;
    // The folder lens runs in, kept apart from prefix and empty at the start, so that a test
    // decides whether it holds a default.bmp.
    ScratchDir dir;
};

TEST_F(InstalledLens, WithoutAPictureShowsItsOwnAndSaysSo) {
    RunResult result = run_lens(exe(), {}, dir.path());

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "lens: no default.bmp in this folder; showing the installed picture " +
                              installed_picture() + "\n");
    // The reference run names the installed picture outright and works in its own folder, so it
    // does not overwrite the screen.bmp under test.
    ScratchDir reference;
    ASSERT_EQ(run_lens(LENS_EXE, {installed_picture()}, reference.path()).exit_status, 0);
    EXPECT_EQ(read_file(dir / "screen.bmp"), read_file(reference / "screen.bmp"));
}

TEST_F(InstalledLens, TheFolderOrTheCommandLineComesFirst) {
    write_file(dir / "default.bmp", small_bmp());
    RunResult in_folder = run_lens(exe(), {}, dir.path());
    EXPECT_EQ(in_folder.err, "");
    // Kept now because the next run overwrites screen.bmp.
    Bytes folder_screen = read_file(dir / "screen.bmp");

    // A named picture that is missing gets no fallback: the screen stays blank although both this
    // folder and the installation hold a default.bmp.
    RunResult missing = run_lens(exe(), {"gone.bmp"}, dir.path());
    EXPECT_EQ(missing.err.rfind("lens: cannot open gone.bmp", 0), 0u) << missing.err;
    EXPECT_TRUE(all_pixels_zero(read_file(dir / "screen.bmp")));

    ScratchDir reference;
    write_file(reference / "default.bmp", small_bmp());
    ASSERT_EQ(run_lens(LENS_EXE, {}, reference.path()).exit_status, 0);
    EXPECT_EQ(folder_screen, read_file(reference / "screen.bmp"));
}

}  // namespace
