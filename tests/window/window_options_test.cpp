// The window's host options: their values, their bounds, and their refusal beside --headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/options.h"

namespace {

struct Parsed {
    hosts::ParseResult result;
    hosts::Options options;
};

// Runs the real parser on one argument list and hands back its verdict together with the options
// it filled in.
Parsed parse(std::vector<std::string> args) {
    // The parser gets a program name at index 0, as from main, so the tests list just what a user
    // would type after it.
    args.insert(args.begin(), "lens");
    std::vector<char*> argv;
    // The loop goes by reference because argv points into the strings' own buffers; pointers into
    // copies would dangle. The insert has to come first, since it can move those strings.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    Parsed parsed;
    parsed.result =
        hosts::parse_options(static_cast<int>(argv.size()), argv.data(), &parsed.options);
    // The arguments die with this call; only what was read out of them is kept.
    parsed.options.program_args.clear();
    return parsed;
}

TEST(WindowOptions, DefaultsAreTheVgaPaceAt960x720) {
    Parsed parsed = parse({});
    ASSERT_EQ(parsed.result.status, hosts::ParseStatus::run);
    EXPECT_FALSE(parsed.options.headless);
    EXPECT_EQ(parsed.options.scale, 3u);
    EXPECT_EQ(parsed.options.fps, 70u);
    EXPECT_FALSE(parsed.options.fullscreen);
    EXPECT_FALSE(parsed.options.square_pixels);
}

// Each row states all four values, so it also checks that options it leaves out keep their
// defaults: "--fps 0" still expects scale 3. The rows cover both spellings, "--scale 1" and
// "--scale=16", and sit on the bounds.
TEST(WindowOptions, ValuesWithinTheirBounds) {
    struct Case {
        std::vector<std::string> args;
        uint32_t scale;
        uint32_t fps;
        bool fullscreen;
        bool square_pixels;
    };
    const Case cases[] = {
        {{"--scale", "1"}, 1, 70, false, false},
        {{"--scale=16"}, 16, 70, false, false},
        {{"--fps", "0"}, 3, 0, false, false},
        {{"--fps=1000"}, 3, 1000, false, false},
        {{"--fullscreen", "--square-pixels"}, 3, 70, true, true},
        {{"--scale", "2", "--fps", "30", "--frames", "9", "--fullscreen"}, 2, 30, true, false},
        // The picture ends the host options; what follows it is the program's.
        {{"pic.bmp", "--scale", "2", "--fullscreen"}, 3, 70, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        Parsed parsed = parse(c.args);
        // A failed ASSERT ends the whole test, so the rows after it don't run; the parser's own
        // message is printed to show why.
        ASSERT_EQ(parsed.result.status, hosts::ParseStatus::run) << parsed.result.error;
        EXPECT_EQ(parsed.options.scale, c.scale);
        EXPECT_EQ(parsed.options.fps, c.fps);
        EXPECT_EQ(parsed.options.fullscreen, c.fullscreen);
        EXPECT_EQ(parsed.options.square_pixels, c.square_pixels);
    }
}

// These rows step just past the bounds accepted above, such as scale 0 and 17 or 1001 frames a
// second, and add missing, malformed and overflowing numbers. The last three set window options
// beside --headless, in either order.
TEST(WindowOptions, UsageErrorsNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        // Text the error must contain. Where two options are refused, as with --scale and
        // --fullscreen after --headless, it is the first of them.
        const char* named;
    };
    const Case cases[] = {
        {{"--scale", "0"}, "--scale"},
        {{"--scale", "17"}, "--scale"},
        {{"--scale"}, "--scale"},
        {{"--scale", "2x"}, "--scale"},
        {{"--scale="}, "--scale"},
        {{"--fps", "1001"}, "--fps"},
        {{"--fps", "-1"}, "--fps"},
        {{"--fps", "99999999999999999999999"}, "--fps"},
        {{"--fullscreen=yes"}, "--fullscreen=yes"},
        {{"--headless", "--frames", "5", "--fps", "30"}, "--fps"},
        {{"--square-pixels", "--headless", "--frames", "5"}, "--square-pixels"},
        {{"--headless", "--frames", "5", "--scale", "2", "--fullscreen"}, "--scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        Parsed parsed = parse(c.args);
        ASSERT_EQ(parsed.result.status, hosts::ParseStatus::usage_error);
        EXPECT_NE(parsed.result.error.find(c.named), std::string::npos) << parsed.result.error;
        // The message has to stay on a single line.
        EXPECT_EQ(parsed.result.error.find('\n'), std::string::npos) << parsed.result.error;
    }
}

// The search is for exact substrings, placeholders included, so rewording "--scale N" in the usage
// text fails here.
TEST(WindowOptions, UsageTextListsEveryWindowOption) {
    std::string usage = hosts::usage_text();
    for (const char* option : {"--scale N", "--square-pixels", "--fullscreen", "--fps N",
                               "--headless", "F11", "Alt+Enter", "Ctrl+C"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
