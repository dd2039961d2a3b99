// The process's entry: takes the host options off the command line, then runs the program under
// the chosen host.
#include <stdio.h>

#include "hosts/headless/headless_host.h"
#include "hosts/options.h"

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
            fprintf(stderr, "lens: %s\n%s", parsed.error.c_str(), host::usage_text().c_str());
            return 2;
        case host::ParseStatus::run:
            break;
    }
    host::run_headless(options);
}
