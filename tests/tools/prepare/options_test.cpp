// lens-prepare's command line: its help, the usage it shows for a command line it cannot run, and
// a summary or help that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/prepare/prepared.h"

namespace prepare_test {
namespace {

// Help and a version that cannot be written are a failure; a summary that cannot be written is
// said in one line, and the status says only that the picture was written.
TEST(PrepareTest, ASummaryOrHelpThatCannotBeWrittenIsSaidInOneLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {{"in.png", "out.bmp"}, 0, "lens-prepare: cannot write the summary to standard output"},
        {{"--help"}, 1, "lens-prepare: cannot write to standard output"},
        {{"--version"}, 1, "lens-prepare: cannot write to standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ScratchDir dir;
        write_png(dir / "in.png", scene(64, 48));
        std::string command = "exec \"$0\"";
        for (const std::string& arg : c.args) {
            command += " " + arg;
        }
        // A device that takes no data, as a full disk does.
        RunResult result = testing_support::run(
            {"/bin/sh", "-c", command + " >/dev/full", LENS_PREPARE_EXE}, dir.path());
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(line_count(result.err), 1) << result.err;
        EXPECT_EQ(result.err.rfind(c.said, 0), 0u) << result.err;
    }
}

struct BadOptions {
    const char* name;
    std::vector<std::string> args;
};

// GoogleTest finds this by the argument's type and shows the row's name in a failure message.
void PrintTo(const BadOptions& row, std::ostream* out) {
    *out << row.name;
}

class BadOptionsTest : public testing::TestWithParam<BadOptions> {};

TEST_P(BadOptionsTest, SayWhyInOneLineAndWhereTheHelpIsAndExit2) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));

    RunResult result = prepare(GetParam().args, dir.path());

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("lens-prepare: ", 0), 0u) << result.err;
    EXPECT_EQ(line_count(result.err), 2) << result.err;
    EXPECT_NE(result.err.find("\nTry 'lens-prepare --help' for more information.\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"in.png"});
}

// 256 is the first value past a channel's range, and a trailing --ramp has no argument left to
// take as its colour. Options that exclude each other are given together with good file names, so
// nothing else can cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadOptionsTest,
    testing::Values(BadOptions{"nothing", {}}, BadOptions{"no_output", {"in.png"}},
                    BadOptions{"three_names", {"in.png", "a.bmp", "b.bmp"}},
                    BadOptions{"unknown_option", {"--sharpen", "in.png", "out.bmp"}},
                    BadOptions{"ramp_without_colour", {"in.png", "out.bmp", "--ramp"}},
                    BadOptions{"ramp_of_two", {"--ramp", "1,2", "in.png", "out.bmp"}},
                    BadOptions{"ramp_of_four", {"--ramp", "1,2,3,4", "in.png", "out.bmp"}},
                    BadOptions{"ramp_too_bright", {"--ramp=256,0,0", "in.png", "out.bmp"}},
                    BadOptions{"ramp_not_numbers", {"--ramp", "red", "in.png", "out.bmp"}},
                    BadOptions{"fit_and_stretch", {"--fit", "--stretch", "in.png", "out.bmp"}},
                    BadOptions{"gray_and_ramp", {"--gray", "--ramp", "9,9,9", "in.png", "out.bmp"}},
                    BadOptions{"tone_and_gray", {"--tone", "--gray", "in.png", "out.bmp"}},
                    BadOptions{"ramp_and_tone",
                               {"--ramp", "9,9,9", "--tone", "in.png", "out.bmp"}}),
    case_name<BadOptions>);

TEST(PrepareTest, GreyIsSpeltEitherWay) {
    for (const char* option : {"--gray", "--grey"}) {
        SCOPED_TRACE(option);
        ScratchDir dir;
        write_png(dir / "in.png", scene(64, 48));

        RunResult result = prepare({option, "in.png", "out.bmp"}, dir.path());

        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_NE(result.out.find("256-step grey ramp"), std::string::npos) << result.out;
    }
}

// lens-prepare writes a BMP whatever the name: one named as another format would be taken for
// that format by the programs that open it, so it is refused, and nothing is written.
TEST(PrepareTest, AnOutputNamedAsAnotherFormatIsRefusedInOneLine) {
    const char* const names[][2] = {{"out.png", "PNG"},
                                    {"out.JPG", "JPEG"},
                                    {"out.jpeg", "JPEG"},
                                    {"a.b.gif", "GIF"},
                                    {"out.webp", "WebP"}};
    for (const auto& [name, format] : names) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        write_png(dir / "in.png", scene(64, 48));

        RunResult result = prepare({"in.png", name}, dir.path());

        expect_one_line_error(result, name);
        EXPECT_NE(result.err.find(std::string("would pass off as a ") + format), std::string::npos)
            << result.err;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"in.png"});
    }
}

TEST(PrepareTest, HelpShowsUsageAndExits0) {
    ScratchDir dir;

    RunResult result = prepare({"--help"}, dir.path());

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out.rfind("usage: lens-prepare", 0), 0u) << result.out;
    // The line break and two spaces in front, with the blank behind, match an option's own line in
    // the list, not a mention within other text.
    for (const char* option : {"--tone", "--report"}) {
        EXPECT_NE(result.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_EQ(result.err, "");
}

TEST(PrepareTest, VersionPrintsItAndExits0) {
    ScratchDir dir;

    RunResult result = prepare({"--version"}, dir.path());

    EXPECT_EQ(result.exit_status, 0);
    // The version macro is a string literal, joined to its neighbours when compiled, so the whole
    // output must match exactly.
    EXPECT_EQ(result.out, "lens-prepare " LENS_PROJECT_VERSION "\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace prepare_test
