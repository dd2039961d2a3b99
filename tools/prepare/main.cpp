// lens-prepare: turns a picture in a common format into a 320 x 200 BMP the lens shows well.
#include <signal.h>
#include <stdio.h>

#include <string>

#include "prepare/options.h"
#include "prepare/prepare.h"
#include "process/command_line/command_line.h"
#include "process/files/output_file.h"

int main(int argc, char** argv) {
    // A file-size limit then fails the write with EFBIG, which is said and cleaned up, instead of
    // ending the process with its temporary left behind.
    signal(SIGXFSZ, SIG_IGN);
    files::remove_temporary_on_stop_signals();
    prepare::Options options;
    prepare::ParseResult parsed = prepare::parse_options(argc, argv, &options);
    switch (parsed.status) {
        case prepare::ParseStatus::help:
            return command_line::print_asked_for("lens-prepare", prepare::usage_text().c_str());
        case prepare::ParseStatus::version:
            return command_line::print_asked_for("lens-prepare", prepare::version_text().c_str());
        case prepare::ParseStatus::usage_error:
            // The reason alone, so that it stays in sight, and where the rest is.
            fprintf(stderr, "lens-prepare: %s\nTry 'lens-prepare --help' for more information.\n",
                    parsed.error.c_str());
            return 2;
        case prepare::ParseStatus::run:
            break;
    }
    std::string summary;
    std::string error;
    if (!prepare::prepare_picture(options, &summary, &error)) {
        fprintf(stderr, "lens-prepare: %s\n", error.c_str());
        return 1;
    }
    return command_line::print_asked_for("lens-prepare", (summary + "\n").c_str());
}
