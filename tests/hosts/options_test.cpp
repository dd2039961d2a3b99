// The host's command line: the options it takes off, what the program is left with, and what a bad
// option does to a real run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/options.h"
#include "support/files.h"

namespace {

using testing_support::make_bmp;
using testing_support::pattern_rows;
using testing_support::run;
using testing_support::ScratchDir;
using testing_support::write_file;

// An argument vector that lives as long as the options that point into it.
struct CommandLine {
    // The strings are moved into words before any pointer is taken, and words must not change
    // afterwards: argv holds pointers into those strings, so adding, resizing or copying would
    // leave them pointing at the wrong storage.
    explicit CommandLine(std::vector<std::string> given) : words(std::move(given)) {
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        // The closing null is an entry of argv but not of words, so {"lens", "-h"} gives an argc
        // of 2 and an argv of three entries, as main receives them.
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    std::vector<std::string> words;
    std::vector<char*> argv;
};

// Copies the arguments out as strings so that they can be compared by value, leaving out the null
// at the end. The CommandLine they point into must still be alive here.
std::vector<std::string> program_words(const hosts::Options& options) {
    std::vector<std::string> words;
    for (char* arg : options.program_args) {
        if (arg) {
            words.push_back(arg);
        }
    }
    return words;
}

// The options a command line (after "lens") gives, and the parse's verdict.
struct Parsed {
    hosts::ParseResult result;
    hosts::Options options;
};

// For tests that look only at the verdict and the option values. A test that reads program_args
// has to keep its own CommandLine, as the list comes back empty from here.
Parsed parse(std::vector<std::string> args) {
    // The parser expects the program's name at index 0, so callers pass only what follows it:
    // {"--fps", "0"} is parsed as "lens --fps 0" with an argc of 3.
    args.insert(args.begin(), "lens");
    CommandLine line(std::move(args));
    Parsed parsed;
    // The options start at their defaults and the parser writes into them, so a field whose option
    // was not given still shows its default to the caller.
    parsed.result = hosts::parse_options(line.argc(), line.argv.data(), &parsed.options);
    // The arguments die with this call; only what was read out of them is kept.
    parsed.options.program_args.clear();
    return parsed;
}

TEST(HostOptions, RunsTakeTheHostOptionsOffTheCommandLine) {
    struct Case {
        std::vector<std::string> words;
        bool headless;
        uint64_t frames;
        std::vector<std::string> program;
    };
    // Host options end at the first word that is not one, or at "--". That first "--" is dropped
    // and everything after it is kept, so "-- --" leaves one "--", and "--headless" after a
    // picture stays with the program. A lone "-" counts as a program word. The largest limit taken
    // is 18446744073709551615, which is UINT64_MAX; a count of 0 means that no limit was given.
    const Case cases[] = {
        {{"lens"}, false, 0, {"lens"}},
        {{"lens", "--headless", "--frames", "5", "pic.bmp", "extra"},
         true,
         5,
         {"lens", "pic.bmp", "extra"}},
        {{"lens", "--frames=3"}, false, 3, {"lens"}},
        {{"lens", "--frames", "18446744073709551615", "--headless"}, true, UINT64_MAX, {"lens"}},
        {{"lens", "--", "pic.bmp"}, false, 0, {"lens", "pic.bmp"}},
        {{"lens", "--frames", "2", "--", "--odd.bmp", "--headless"},
         false,
         2,
         {"lens", "--odd.bmp", "--headless"}},
        {{"lens", "--", "--"}, false, 0, {"lens", "--"}},
        {{"lens", "pic.bmp", "--headless"}, false, 0, {"lens", "pic.bmp", "--headless"}},
        {{"lens", "-"}, false, 0, {"lens", "-"}},
    };
    for (const Case& c : cases) {
        // This line has to outlive options: program_words and the check of the last entry below
        // follow pointers into it, which is why parse() does not serve here.
        CommandLine line(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        hosts::Options options;
        hosts::ParseResult result = hosts::parse_options(line.argc(), line.argv.data(), &options);
        ASSERT_EQ(result.status, hosts::ParseStatus::run) << result.error;
        EXPECT_EQ(options.headless, c.headless);
        EXPECT_EQ(options.frames, c.frames);
        EXPECT_EQ(program_words(options), c.program);
        // The program's argv ends with a null pointer, as a C argv does.
        ASSERT_EQ(options.program_args.size(), c.program.size() + 1);
        // The size was asserted just before, so the list cannot be empty here; back() on an empty
        // vector is undefined. For {"lens"} the list has two entries, the name and the null.
        EXPECT_EQ(options.program_args.back(), nullptr);
    }
}

TEST(HostOptions, HelpVersionAndUsageErrors) {
    using hosts::ParseStatus;
    using hosts::UsageError;
    struct Case {
        std::vector<std::string> words;
        ParseStatus status;
        UsageError kind;
    };
    // The values of --frames must be plain digits from 1 to UINT64_MAX. "+5", " 5" and "-1" are
    // here because the strtoull family accepts them, and 18446744073709551616 because it is one
    // past the largest value and would wrap to 0. Help is answered even after other valid options.
    // --headless without --frames is refused, and neither a picture nor "--" makes up for the
    // missing limit.
    const Case cases[] = {
        {{"lens", "--help"}, ParseStatus::help, UsageError::none},
        {{"lens", "-h"}, ParseStatus::help, UsageError::none},
        {{"lens", "--frames", "2", "--help", "pic.bmp"}, ParseStatus::help, UsageError::none},
        {{"lens", "--version"}, ParseStatus::version, UsageError::none},
        {{"lens", "--bogus"}, ParseStatus::usage_error, UsageError::unknown_option},
        {{"lens", "-x"}, ParseStatus::usage_error, UsageError::unknown_option},
        {{"lens", "--framesx", "3"}, ParseStatus::usage_error, UsageError::unknown_option},
        {{"lens", "--frames"}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames="}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames", "abc"}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames", "5x"}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames", "+5"}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames", " 5"}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames", "0"}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames", "-1"}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames=-3"}, ParseStatus::usage_error, UsageError::bad_value},
        {{"lens", "--frames", "18446744073709551616"},
         ParseStatus::usage_error,
         UsageError::bad_value},
        {{"lens", "--frames", "99999999999999999999999"},
         ParseStatus::usage_error,
         UsageError::bad_value},
        {{"lens", "--headless"}, ParseStatus::usage_error, UsageError::needs_another_option},
        {{"lens", "--headless", "pic.bmp"},
         ParseStatus::usage_error,
         UsageError::needs_another_option},
        {{"lens", "--headless", "--", "pic.bmp"},
         ParseStatus::usage_error,
         UsageError::needs_another_option},
    };
    for (const auto& [words, status, kind] : cases) {
        CommandLine line(words);
        SCOPED_TRACE(testing::PrintToString(words));
        hosts::Options options;
        hosts::ParseResult result = hosts::parse_options(line.argc(), line.argv.data(), &options);
        EXPECT_EQ(result.status, status);
        // The kind is compared for help and version too, where it must stay none.
        EXPECT_EQ(result.kind, kind) << result.error;
        // The message is printed after "lens: " as a single line, so a newline inside it would
        // break the output that ABadOptionExits2WithOneLineAndWhereTheHelpIsBeforeAnythingRuns
        // expects.
        if (status == ParseStatus::usage_error) {
            EXPECT_FALSE(result.error.empty());
            EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line";
        }
    }
}

TEST(HostOptions, WindowValuesWithinTheirBounds) {
    struct Case {
        std::vector<std::string> args;
        uint32_t scale;
        uint32_t fps;
        bool fullscreen;
        bool square_pixels;
        // The default lets rows that do not concern the renderer leave this last field out.
        bool renderer = false;
    };
    // The ends of both ranges are accepted: 1 and 16 for the scale, 0 and 1000 for the rate. Their
    // neighbours 0, 17, -1 and 1001 are refused in WindowUsageErrorsNameTheOption. Fields whose
    // option is absent from a row pin the defaults, a scale of 3 and 70 frames per second, so
    // changing a default means changing these rows.
    const Case cases[] = {
        {{"--scale", "1"}, 1, 70, false, false},
        {{"--scale=16"}, 16, 70, false, false},
        {{"--fps", "0"}, 3, 0, false, false},
        {{"--fps=1000"}, 3, 1000, false, false},
        {{"--fullscreen", "--square-pixels"}, 3, 70, true, true},
        {{"--scale", "2", "--fps", "30", "--frames", "9", "--fullscreen"}, 2, 30, true, false},
        {{"--renderer", "--square-pixels"}, 3, 70, false, true, true},
        // The picture ends the host options; what follows it is the program's.
        {{"pic.bmp", "--scale", "2", "--fullscreen", "--renderer"}, 3, 70, false, false},
    };
    for (const Case& c : cases) {
        // Only the first word names the case, so a row here needs at least one argument: front()
        // on an empty vector is undefined.
        SCOPED_TRACE(c.args.front());
        Parsed parsed = parse(c.args);
        ASSERT_EQ(parsed.result.status, hosts::ParseStatus::run) << parsed.result.error;
        EXPECT_EQ(parsed.options.scale, c.scale);
        EXPECT_EQ(parsed.options.fps, c.fps);
        EXPECT_EQ(parsed.options.fullscreen, c.fullscreen);
        EXPECT_EQ(parsed.options.square_pixels, c.square_pixels);
        EXPECT_EQ(parsed.options.renderer, c.renderer);
    }
}

// A usage error's kind and the option it is at, and the one line that says it, naming the option.
struct Refused {
    std::vector<std::string> args;
    hosts::UsageError kind;
    const char* option;
};

// A failed ASSERT returns from this function only, so the caller's loop still goes on to its
// remaining cases.
void expect_refused(const Refused& c) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parsed parsed = parse(c.args);
    ASSERT_EQ(parsed.result.status, hosts::ParseStatus::usage_error);
    EXPECT_EQ(parsed.result.kind, c.kind) << parsed.result.error;
    EXPECT_EQ(parsed.result.option, c.option) << parsed.result.error;
    // The option is looked for in the text as well as in its own field, so that the user who sees
    // only the message can tell which word was refused.
    EXPECT_NE(parsed.result.error.find(c.option), std::string::npos) << parsed.result.error;
    EXPECT_EQ(parsed.result.error.find('\n'), std::string::npos) << parsed.result.error;
}

TEST(HostOptions, WindowUsageErrorsNameTheOption) {
    using hosts::UsageError;
    // An unknown option is named by the whole word, value included, as "--fullscreen=yes" shows.
    // Window options are refused in a headless run wherever they stand: --square-pixels comes
    // before --headless, so the clash can be known only after later words are read. With two
    // useless options, --scale and --fullscreen, the error names --scale.
    const Refused cases[] = {
        {{"--scale", "0"}, UsageError::bad_value, "--scale"},
        {{"--scale", "17"}, UsageError::bad_value, "--scale"},
        {{"--scale"}, UsageError::bad_value, "--scale"},
        {{"--scale", "2x"}, UsageError::bad_value, "--scale"},
        {{"--scale="}, UsageError::bad_value, "--scale"},
        {{"--fps", "1001"}, UsageError::bad_value, "--fps"},
        {{"--fps", "-1"}, UsageError::bad_value, "--fps"},
        {{"--fps", "99999999999999999999999"}, UsageError::bad_value, "--fps"},
        {{"--fullscreen=yes"}, UsageError::unknown_option, "--fullscreen=yes"},
        {{"--headless", "--frames", "5", "--fps", "30"}, UsageError::does_nothing_here, "--fps"},
        {{"--square-pixels", "--headless", "--frames", "5"},
         UsageError::does_nothing_here,
         "--square-pixels"},
        {{"--headless", "--renderer", "--frames", "5"},
         UsageError::does_nothing_here,
         "--renderer"},
        {{"--headless", "--frames", "5", "--scale", "2", "--fullscreen"},
         UsageError::does_nothing_here,
         "--scale"},
    };
    for (const Refused& c : cases) {
        expect_refused(c);
    }
}

TEST(HostOptions, UsageTextListsEveryWindowOption) {
    std::string usage = hosts::usage_text();
    // The options that take a value are searched with their placeholder, so "--scale N" fails if
    // the text lists the option without saying that it takes one. The keys are part of the help
    // too.
    for (const char* option : {"--scale N", "--square-pixels", "--fullscreen", "--fps N",
                               "--renderer", "--headless", "F11", "Alt+Enter", "Ctrl+C"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST(HostOptions, RecordingTakesAGifOrStandardOutputAndASize) {
    struct Case {
        std::vector<std::string> args;
        std::string record;
        uint32_t record_scale;
        bool square_pixels;
    };
    // An empty record means that nothing is recorded, and the scale is then still 1. The ending is
    // matched whatever its case while the path is kept as typed, as "Out/Run.GIF" shows; "-" needs
    // no ending.
    const Case cases[] = {
        {{}, "", 1, false},
        {{"--record", "run.gif"}, "run.gif", 1, false},
        {{"--record=Out/Run.GIF", "--record-scale", "2"}, "Out/Run.GIF", 2, false},
        {{"--record", "-", "--record-scale=16"}, "-", 16, false},
        // A recording gives --square-pixels a use without a window.
        {{"--headless", "--frames", "9", "--square-pixels", "--record", "a.gif"}, "a.gif", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Parsed parsed = parse(c.args);
        ASSERT_EQ(parsed.result.status, hosts::ParseStatus::run) << parsed.result.error;
        EXPECT_EQ(parsed.options.record, c.record);
        EXPECT_EQ(parsed.options.record_scale, c.record_scale);
        EXPECT_EQ(parsed.options.square_pixels, c.square_pixels);
    }
    using hosts::UsageError;
    // A bare ".gif" is refused because no name stands before the ending. The scale has the bounds
    // 1 and 16 and is refused without --record. The last row is the accepted headless case above
    // without its recording, which leaves --square-pixels nothing to act on.
    const Refused refused[] = {
        {{"--record"}, UsageError::bad_value, "--record"},
        {{"--record", "run.mp4"}, UsageError::bad_value, "--record"},
        {{"--record", ".gif"}, UsageError::bad_value, "--record"},
        {{"--record="}, UsageError::bad_value, "--record"},
        {{"--record-scale", "2"}, UsageError::needs_another_option, "--record-scale"},
        {{"--record", "a.gif", "--record-scale", "0"}, UsageError::bad_value, "--record-scale"},
        {{"--record", "a.gif", "--record-scale", "17"}, UsageError::bad_value, "--record-scale"},
        {{"--headless", "--frames", "9", "--square-pixels"},
         UsageError::does_nothing_here,
         "--square-pixels"},
    };
    for (const Refused& c : refused) {
        expect_refused(c);
    }
}

class HostCommandLine : public ::testing::Test {
  protected:
    // A folder in which a run that got as far as the program would leave "screen.bmp".
    void SetUp() override {
        // This is the picture lens loads when none is named, so a run that wrongly ignored
        // "--bogus" would have something to show and would go on to leave a screenshot.
        write_file(dir / "default.bmp", make_bmp(320, 200, pattern_rows(320, 200)));
    }

    bool screenshot_written() const { return std::filesystem::exists(dir / "screen.bmp"); }

    // GoogleTest builds a new fixture for each test, so a screenshot cannot carry over from one
    // test to another. The cases looped over within one test do share the folder.
    ScratchDir dir;
};

TEST_F(HostCommandLine, ABadOptionExits2WithOneLineAndWhereTheHelpIsBeforeAnythingRuns) {
    const std::vector<std::string> cases[] = {
        {"--bogus"}, {"--frames"}, {"--frames", "0"}, {"--frames", "x", "pic.bmp"}, {"--headless"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> argv = {LENS_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        testing_support::RunResult result = run(argv, dir.path());
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        size_t line_end = result.err.find('\n');
        // Without a newline, line_end + 1 would wrap to 0 and the check of the second line would
        // compare the whole text instead, so the test stops here.
        ASSERT_NE(line_end, std::string::npos);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with "lens: ".
        EXPECT_EQ(result.err.rfind("lens: ", 0), 0u) << result.err;
        // Comparing all that follows the first newline also proves that nothing comes after the
        // hint: the output is exactly two lines.
        EXPECT_EQ(result.err.substr(line_end + 1), "Try 'lens --help' for more information.\n");
        EXPECT_FALSE(screenshot_written());
    }
}

TEST_F(HostCommandLine, HelpAndVersionPrintAndExit0) {
    const std::pair<const char*, std::string> cases[] = {
        {"--help", hosts::usage_text()},
        {"--version", "lens " LENS_PROJECT_VERSION "\n"},
    };
    for (const auto& [option, printed] : cases) {
        SCOPED_TRACE(option);
        testing_support::RunResult result = run({LENS_EXE, option}, dir.path());
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, printed);
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(screenshot_written());
    }
    // The comparison with usage_text() above would hold for an empty text as well, so its content
    // is checked separately.
    EXPECT_NE(hosts::usage_text().find("--headless"), std::string::npos);
    EXPECT_NE(hosts::usage_text().find("--frames N"), std::string::npos);
}

TEST_F(HostCommandLine, HelpAndVersionThatCannotBeWrittenExit1WithOneLine) {
    // The shell takes the word after its script as $0, here the path of lens, and exec puts lens
    // in the shell's place, so the status and error text are those of lens itself.
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // A device that takes no data, as a full disk does.
        testing_support::RunResult result =
            run({"/bin/sh", "-c", std::string("exec \"$0\" ") + option + " >/dev/full", LENS_EXE},
                dir.path());
        // A failed write gives status 1, apart from the 2 of a usage error, so that scripts can
        // tell them apart.
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err.rfind("lens: ", 0), 0u) << result.err;
        // The first newline being the last character means exactly one line. For an empty text
        // both sides would be npos and agree; the check of the "lens: " prefix is what fails then.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_FALSE(screenshot_written());
    }
}

}  // namespace
