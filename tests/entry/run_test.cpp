// The whole program as a user runs it: the built `lens`, headless for one frame, in a scratch
// folder with real files, judged by its exit status, its output and the exact bytes of
// "screen.bmp" (outside the lens when a picture was shown).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

using testing_support::Bytes;
using testing_support::FileSizeLimit;
using testing_support::make_bmp;
using testing_support::pattern_rows;
using testing_support::put_u16;
using testing_support::put_u32;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::without_picture_note;
using testing_support::write_file;

constexpr size_t SCREEN_BYTES = 64000;

Bytes palette_from(uint8_t seed) {
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>(i * 5 + seed);
    }
    return palette;
}

// "screen.bmp" as it must be: the headers, `palette` as the colour table, the screen bottom row
// first.
Bytes screenshot(const Bytes& screen, const Bytes& palette) {
    Bytes file = make_bmp(320, 200, screen, palette);
    put_u32(file, 50, 256);  // biClrImportant
    return file;
}

Bytes blank_screenshot() {
    return screenshot(Bytes(SCREEN_BYTES, 0), Bytes(768, 0));
}

Bytes first_screen(const Bytes& rows) {
    Bytes screen(rows.begin(),
                 rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), SCREEN_BYTES)));
    screen.resize(SCREEN_BYTES, 0);
    return screen;
}

// Heap memory the program has not written reads as non-zero in the child, under glibc's allocator
// and under the address sanitizer's, so that a buffer left partly unwritten shows in "screen.bmp".
void poison_fresh_heap_memory() {
    setenv("MALLOC_PERTURB_", "90", 1);
    const char* asan = getenv("ASAN_OPTIONS");
    std::string options = asan ? std::string(asan) + ":" : std::string();
    setenv("ASAN_OPTIONS", (options + "max_malloc_fill_size=131072").c_str(), 1);
}

// The lens square of the first frame: columns 110..214, rows 50..154. What the lens shows there is
// checked with the lens itself; here only the rest of the screen is.
constexpr size_t LENS_LEFT = 110;
constexpr size_t LENS_TOP = 50;
constexpr size_t LENS_SIDE = 105;

bool in_first_lens_square(size_t x, size_t y) {
    return x >= LENS_LEFT && x < LENS_LEFT + LENS_SIDE && y >= LENS_TOP && y < LENS_TOP + LENS_SIDE;
}

// A screenshot file with the first frame's lens square blanked out.
Bytes outside_the_lens(Bytes file) {
    for (size_t y = 0; y < 200; ++y) {
        for (size_t x = 0; x < 320; ++x) {
            if (in_first_lens_square(x, y) && file.size() == 65078) {
                file[1078 + (199 - y) * 320 + x] = 0;
            }
        }
    }
    return file;
}

RunResult run_lens(const ScratchDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {LENS_EXE, "--headless", "--frames", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, dir.path());
}

class MainSequence : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { poison_fresh_heap_memory(); }
};

struct File {
    std::string name;
    Bytes bytes;
};

TEST_F(MainSequence, WritesTheScreenAfterEveryLoadAndExits0) {
    const Bytes rows_a = pattern_rows(320, 200);
    Bytes rows_b(rows_a.rbegin(), rows_a.rend());
    const Bytes palette_a = palette_from(1);
    const Bytes palette_b = palette_from(100);
    const Bytes picture_a = make_bmp(320, 200, rows_a, palette_a);
    const Bytes picture_b = make_bmp(320, 200, rows_b, palette_b);
    const Bytes half_rows = pattern_rows(320, 100);
    const Bytes large_rows = pattern_rows(400, 250);
    Bytes deep = picture_a;
    put_u16(deep, 28, 24);
    const Bytes stale(70000, 0x55);

    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<std::string> args;
        Bytes expected;
        std::string out = "";
        const char* unloadable = nullptr;  // the picture lens says will not load
    };
    const Case cases[] = {
        {"a valid picture", {{"pic.bmp", picture_a}}, {"pic.bmp"}, screenshot(rows_a, palette_a)},
        {"a valid picture over an old screen.bmp",
         {{"pic.bmp", picture_a}, {"screen.bmp", stale}},
         {"pic.bmp"},
         screenshot(rows_a, palette_a)},
        {"a missing picture", {}, {"missing.bmp"}, blank_screenshot(), "", "missing.bmp"},
        {"a missing picture over an old screen.bmp",
         {{"screen.bmp", stale}},
         {"missing.bmp"},
         blank_screenshot(),
         "",
         "missing.bmp"},
        {"several arguments: the first is shown",
         {{"a.bmp", picture_a}, {"b.bmp", picture_b}},
         {"a.bmp", "b.bmp", "c.bmp"},
         screenshot(rows_a, palette_a)},
        {"several arguments: the first is missing",
         {{"b.bmp", picture_b}},
         {"missing.bmp", "b.bmp"},
         blank_screenshot(),
         "",
         "missing.bmp"},
        {"no argument: default.bmp",
         {{"default.bmp", picture_b}, {"pic.bmp", picture_a}},
         {},
         screenshot(rows_b, palette_b)},
        {"no argument and no default.bmp",
         {{"pic.bmp", picture_a}},
         {},
         blank_screenshot(),
         "",
         "default.bmp"},
        {"a picture whose name starts with a dash",
         {{"-pic.bmp", picture_a}},
         {"--", "-pic.bmp"},
         screenshot(rows_a, palette_a)},
        {"a 320x100 picture fills the top half",
         {{"half.bmp", make_bmp(320, 100, half_rows, palette_b)}},
         {"half.bmp"},
         screenshot(first_screen(half_rows), palette_b)},
        {"a larger picture shows its first 64,000 bytes",
         {{"large.bmp", make_bmp(400, 250, large_rows, palette_a)}},
         {"large.bmp"},
         screenshot(first_screen(large_rows), palette_a)},
        {"rows stored top row first",
         {{"top-down.bmp", make_bmp(320, -200, rows_a, palette_a)}},
         {"top-down.bmp"},
         blank_screenshot(),
         "ERROR in allocation of CM. -64000 \n\n"},
        {"not a BMP",
         {{"text.bmp", Bytes(2000, 'x')}},
         {"text.bmp"},
         blank_screenshot(),
         "",
         "text.bmp"},
        {"a 24-bit BMP", {{"deep.bmp", deep}}, {"deep.bmp"}, blank_screenshot(), "", "deep.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const File& file : c.files) {
            write_file(dir / file.name, file.bytes);
        }
        RunResult result = run_lens(dir, c.args);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, c.out);
        if (c.unloadable) {
            EXPECT_EQ(without_picture_note(result.err, c.unloadable), "") << result.err;
            EXPECT_NE(result.err, "");
        } else {
            EXPECT_EQ(result.err, "");
        }
        Bytes written = read_file(dir / "screen.bmp");
        EXPECT_EQ(written.size(), 65078u);
        if (c.expected == blank_screenshot()) {
            EXPECT_TRUE(written == c.expected) << "screen.bmp is not the blank screen";
        } else {
            EXPECT_TRUE(outside_the_lens(written) == outside_the_lens(c.expected))
                << "screen.bmp differs from the picture outside the lens";
        }
    }
}

TEST_F(MainSequence, ShowsAPictureMadeByAnotherProgram) {
    ScratchDir dir;
    if (!testing_support::image_tool_available(dir.path())) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    // An uncompressed 8-bit picture of about a hundred colours that varies along both axes.
    RunResult made = run({"/bin/sh", "-c",
                          "convert -size 200x320 gradient:navy-gold -rotate 90"
                          " '(' -size 320x200 gradient:black-white ')' -compose screen -composite"
                          " -swirl 150 -colors 100 -type Palette -compress None BMP3:pic.bmp"
                          " && convert pic.bmp -depth 8 rgb:pic.rgb"},
                         dir.path());
    ASSERT_EQ(made.exit_status, 0) << made.err;
    Bytes rgb = read_file(dir / "pic.rgb");
    ASSERT_EQ(rgb.size(), 3 * SCREEN_BYTES);

    RunResult result = run_lens(dir, {"pic.bmp"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    Bytes shot = read_file(dir / "screen.bmp");
    ASSERT_EQ(shot.size(), 65078u);
    // Every pixel of the screenshot outside the lens, looked up in its colour table, has the
    // picture's colour.
    int wrong = 0;
    for (size_t y = 0; y < 200; ++y) {
        for (size_t x = 0; x < 320; ++x) {
            if (in_first_lens_square(x, y)) {
                continue;
            }
            size_t index = shot[1078 + (199 - y) * 320 + x];
            const uint8_t* colour = &shot[54 + 4 * index];  // blue, green, red
            const uint8_t* expected = &rgb[3 * (320 * y + x)];
            if (colour[2] != expected[0] || colour[1] != expected[1] || colour[0] != expected[2]) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels whose colour differs";
}

std::set<std::string> names_in(const ScratchDir& dir) {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A screenshot that cannot be written is the one failure a user must hear of: the program's road
// runs to its end as usual, then says so in one line and exits 1. An earlier "screen.bmp" is kept
// whole, and nothing is left beside it.
TEST_F(MainSequence, AScreenshotThatCannotBeWrittenIsReportedAndTheOldOneKept) {
    const Bytes earlier = blank_screenshot();
    struct Case {
        const char* name;
        std::function<void(const ScratchDir&)> make;
        uint64_t file_size_limit;  // 0: none
        const char* reason;
    };
    const Case cases[] = {
        {"a folder of that name",
         [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "screen.bmp"); }, 0,
         "Is a directory"},
        {"a full disk", [&](const ScratchDir& dir) { write_file(dir / "screen.bmp", earlier); },
         30000, "File too large"},
        {"a folder that takes no new file",
         [&](const ScratchDir& dir) {
             write_file(dir / "screen.bmp", earlier);
             chmod(dir.path().c_str(), 0555);
         },
         0, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir / "pic.bmp", make_bmp(320, 200, pattern_rows(320, 200)));
        c.make(dir);
        if (access(dir.path().c_str(), W_OK) == 0 && c.name == cases[2].name) {
            chmod(dir.path().c_str(), 0755);
            continue;  // the superuser writes in any folder
        }
        std::set<std::string> before = names_in(dir);
        RunResult result;
        if (c.file_size_limit) {
            FileSizeLimit limit(c.file_size_limit);
            result = run_lens(dir, {"pic.bmp"});
        } else {
            result = run_lens(dir, {"pic.bmp"});
        }
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("lens: cannot write screen.bmp: ") + c.reason + "\n");
        EXPECT_EQ(names_in(dir), before);
        if (std::filesystem::is_regular_file(dir / "screen.bmp")) {
            EXPECT_TRUE(read_file(dir / "screen.bmp") == earlier) << "the earlier file was changed";
        }
    }
}

// A link at the screenshot's name is replaced by the file, as an earlier file is: a link to a
// device that takes no data no longer swallows the screenshot.
TEST_F(MainSequence, ALinkAtTheScreenshotsNameIsReplacedByTheScreenshot) {
    ScratchDir dir;
    std::filesystem::create_symlink("/dev/full", dir / "screen.bmp");
    RunResult result = run_lens(dir, {"missing.bmp"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_picture_note(result.err, "missing.bmp"), "");
    ASSERT_FALSE(std::filesystem::is_symlink(dir / "screen.bmp"));  // reading /dev/full never ends
    EXPECT_TRUE(read_file(dir / "screen.bmp") == blank_screenshot());
}

// What killed runs leave behind never stands in a later run's way: the temporaries of the last
// hundred seconds and of the hundred to come (a clock set back), and any "screenNN.tmp" of old.
// The temporary names are "scr" and the clock's seconds in five digits of base 36.
TEST_F(MainSequence, LeftoverTemporariesNeverBlockARun) {
    ScratchDir dir;
    std::set<std::string> leftovers;
    int64_t now = static_cast<int64_t>(time(nullptr));
    for (int64_t second = now - 100; second <= now + 100; ++second) {
        std::string name = "scr00000.tmp";
        int64_t number = second % (36 * 36 * 36 * 36 * 36);
        for (int i = 7; i >= 3; --i, number /= 36) {
            name[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[number % 36];
        }
        leftovers.insert(name);
    }
    for (int n = 0; n < 100; ++n) {
        leftovers.insert("screen" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".tmp");
    }
    for (const std::string& name : leftovers) {
        write_file(dir / name, Bytes{'l', 'e', 'f', 't'});
    }

    RunResult result = run_lens(dir, {"missing.bmp"});

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(read_file(dir / "screen.bmp") == blank_screenshot());
    leftovers.insert("screen.bmp");
    EXPECT_EQ(names_in(dir), leftovers);
}

// Runs that end at the same moment in one folder: "screen.bmp" is always the whole file of one of
// them, never pieces of several. Each run reads its picture from a pipe, so that all have started
// and wait for their pictures when these come, and they end close together.
TEST_F(MainSequence, RunsThatEndTogetherInOneFolderLeaveOneWholeScreenshot) {
    constexpr int RUNS = 8;
    constexpr int ROUNDS = 20;
    ScratchDir dir;
    std::vector<Bytes> shots;
    for (int i = 0; i < RUNS; ++i) {
        // Pictures that differ in every row, so that a file pieced together from two shows.
        Bytes rows = pattern_rows(320, 200);
        for (uint8_t& pixel : rows) {
            pixel = static_cast<uint8_t>(pixel + 31 * i);
        }
        std::string name = std::to_string(i);
        write_file(dir / (name + ".bmp"),
                   make_bmp(320, 200, rows, palette_from(static_cast<uint8_t>(i))));
        ASSERT_EQ(run_lens(dir, {name + ".bmp"}).exit_status, 0);
        shots.push_back(read_file(dir / "screen.bmp"));
        ASSERT_EQ(mkfifo((dir / (name + ".pipe")).c_str(), 0600), 0);
    }
    // The shell starts the runs, then feeds their pipes, then waits for each run; its status is 1
    // if any run's was not 0.
    const std::string each = "i=0; while [ $i -lt " + std::to_string(RUNS) + " ]; do ";
    const std::string script =
        "pids=''; " + each + "\"$0\" --headless --frames 1 $i.pipe & pids=\"$pids $!\"; " +
        "i=$((i + 1)); done; sleep 0.05; " + each + "cat $i.bmp > $i.pipe & i=$((i + 1)); done; " +
        "status=0; for pid in $pids; do wait $pid || status=1; done; exit $status";
    std::set<std::string> names = names_in(dir);
    int pieced = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        EXPECT_EQ(run({"/bin/sh", "-c", script, LENS_EXE}, dir.path()).exit_status, 0);
        Bytes left = read_file(dir / "screen.bmp");
        pieced += std::find(shots.begin(), shots.end(), left) == shots.end();
        EXPECT_EQ(names_in(dir), names) << "a temporary file was left behind";
    }
    EXPECT_EQ(pieced, 0) << "rounds whose screen.bmp matches none of the runs";
}

}  // namespace
