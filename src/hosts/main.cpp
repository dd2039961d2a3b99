// The process's entry: takes the host options off the command line, then runs the program under
// the chosen host, the window unless --headless.
#include <stdio.h>

#include <string>

#include "hosts/headless/headless_host.h"
#include "hosts/options.h"
#include "hosts/record/recorder.h"
#include "hosts/sdl/sdl_host.h"

int main(int argc, char** argv) {
    host::Options options;
    host::ParseResult parsed = host::parse_options(argc, argv, &options);
    switch (parsed.status) {
        case host::ParseStatus::help:
            fputs(host::usage_text().c_str(), stdout);
            return 0;
        case host::ParseStatus::version:
            fputs(host::version_text().c_str(), stdout);
            return 0;
        case host::ParseStatus::usage_error:
            // Standard output may be a pipe that expects raw frames, so complaints go to stderr;
            // status 2 sets them apart from the 0 of help and version.
            fprintf(stderr, "lens: %s\n%s", parsed.error.c_str(), host::usage_text().c_str());
            return 2;
        case host::ParseStatus::run:
            break;
    }
    std::string why;
    // Comes before either host is started, so a recording that cannot begin ends the process
    // before the program draws anything.
    if (!host::start_recording(options, &why)) {
        fprintf(stderr, "lens: %s\n", why.c_str());
        return 2;
    }
    if (options.headless) {
        host::run_headless(options);
    }
    // Needed for the window alone: a headless run has already branched off above, so it does not
    // depend on a display.
    if (!host::start_window_system(&why)) {
        fprintf(stderr, "lens: %s; without a window, run lens --headless --frames N\n",
                why.c_str());
        return 2;
    }
    host::run_window(options);
}
