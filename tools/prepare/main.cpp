// lens-prepare: turns a picture in a common format into a 320 x 200 BMP the lens shows well.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "prepare/options.h"
#include "prepare/prepare.h"
#include "process/command_line/command_line.h"
#include "process/files/output_file.h"
#include "process/files/standard_descriptors.h"

namespace {

// Whether the picture goes to standard output (named as /dev/stdout, /dev/fd/1, or the file that
// standard output was sent to), where the summary would end up inside it.
bool goes_to_standard_output(const std::string& output) {
    struct stat named = {};
    struct stat standard = {};
    return stat(output.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
           named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
}

// The exit status says whether the picture was written and nothing else: a summary that cannot
// be shown is said on standard error, and the status stays 0.
int tell_summary(const std::string& summary, FILE* stream) {
    if (fputs(summary.c_str(), stream) == EOF || fflush(stream) != 0) {
        fprintf(stderr,
                "lens-prepare: cannot write the summary to standard output: %s; the picture "
                "was written\n",
                strerror(errno));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    files::fill_closed_standard_descriptors();
    // A reader that has gone makes a write fail, said in one line, instead of ending the process
    // without a word. A file-size limit, likewise, fails the write with EFBIG.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    files::remove_temporary_on_fatal_signals();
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
    bool to_standard_output = goes_to_standard_output(options.output);
    std::string summary;
    std::string error;
    if (!prepare::prepare_picture(options, &summary, &error)) {
        fprintf(stderr, "lens-prepare: %s\n", error.c_str());
        return 1;
    }
    return tell_summary(summary + "\n", to_standard_output ? stderr : stdout);
}
