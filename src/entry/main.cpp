// The process's entry, the one place that wires the three layers together: it takes the host
// options off the command line, powers on the emulated PC, puts the chosen host under it (the
// window, or the page in the WebAssembly build, unless --headless, behind the recording, the frame
// limit and the stop signals) and runs the program on it.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "entry/picture_check.h"
#include "entry/process_setup.h"
#include "hosts/frame_limit.h"
#include "hosts/headless/headless_host.h"
#include "hosts/options.h"
#include "process/command_line/command_line.h"
#include "process/files/output_file.h"
#if LENS_RECORDING
#include "hosts/record/recorder.h"
#endif
#if LENS_WINDOW_HOST
#include "hosts/window/window_loader.h"
#endif
#if LENS_PAGE_HOST
#include "hosts/web/web_host.h"
#endif
#if LENS_WIN32_HOST
#include "hosts/win32/win32_host.h"
#endif
#include "hosts/stop_signals.h"
#include "pc/pc.h"
#include "program/driver/driver.h"

namespace {

// Null, with the reason on standard error, when the chosen host cannot run here. The hint names
// the command as the user typed it (`command`, argv[0]), which need not be on the PATH.
pc::Host* chosen_host(const hosts::Options& options, [[maybe_unused]] const char* command) {
    if (options.headless) {
        static hosts::HeadlessHost headless;
        return &headless;
    }
#if LENS_PAGE_HOST
    return hosts::page_host(options);
#elif LENS_WINDOW_HOST
    std::string why;
    pc::Host* window = hosts::load_window_host(options, &why);
    if (!window) {
        fprintf(stderr, "lens: %s; without a window, run %s --headless --frames N\n", why.c_str(),
                command);
    }
    return window;
#elif LENS_WIN32_HOST
    std::string why;
    if (!hosts::start_win32_window_system(&why)) {
        fprintf(stderr, "lens: %s; without a window, run lens --headless --frames N\n",
                why.c_str());
        return nullptr;
    }
    return hosts::win32_window_host(hosts::window_settings(options));
#else
    fprintf(stderr, "lens: built without a window; run %s --headless --frames N\n", command);
    return nullptr;
#endif
}

#if LENS_RECORDING
const hosts::Recorder* recorder = nullptr;

// The program ends the process itself, with status 0; a recording that failed makes that 1, once
// the streams have been flushed.
void end_with_the_recordings_status() {
    if (recorder->failed()) {
        fflush(nullptr);
        _exit(1);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Of use to the recording alone, which a WebAssembly build leaves out.
    [[maybe_unused]] bool output_closed = entry::prepare_process(&argc, &argv);
#if !LENS_PAGE_HOST
    // Any other signal that ends the process removes the temporaries of the recording and of the
    // screenshot on the way; the stop signals, caught below, end the run first and so finish
    // both, and a second one, which ends the process at once, removes them too.
    files::remove_also(screenshot_temporary, &screenshot_temporary_held);
    files::remove_temporary_on_fatal_signals();
    hosts::at_abrupt_end(files::remove_temporary_now);
#endif
    hosts::catch_stop_signals();
    hosts::Options options;
    hosts::ParseResult parsed = hosts::parse_options(argc, argv, &options);
    switch (parsed.status) {
        case hosts::ParseStatus::help:
            return command_line::print_asked_for("lens", hosts::usage_text().c_str());
        case hosts::ParseStatus::version:
            return command_line::print_asked_for("lens", hosts::version_text().c_str());
        case hosts::ParseStatus::usage_error:
            // The reason alone, so that it stays in sight, and where the rest is.
            fprintf(stderr, "lens: %s\nTry 'lens --help' for more information.\n",
                    parsed.error.c_str());
            return 2;
        case hosts::ParseStatus::run:
            break;
    }
#if LENS_RECORDING
    // A recording that could not be written is refused before anything runs.
    if (options.record == hosts::RECORD_TO_STDOUT && output_closed) {
        fputs("lens: --record - writes to standard output, which is closed\n", stderr);
        return 2;
    }
    // A recording never goes over the picture it shows, whatever link leads there.
    if (!options.record.empty() && options.record != hosts::RECORD_TO_STDOUT &&
        files::same_file(options.record, entry::picture_to_show(options.program_args))) {
        fprintf(stderr, "lens: will not record to '%s': it is the picture shown\n",
                options.record.c_str());
        return 2;
    }
    std::unique_ptr<hosts::FrameSink> recording;
    std::string why;
    if (!hosts::open_frame_sink(options, &recording, &why)) {
        fprintf(stderr, "lens: %s\n", why.c_str());
        return 2;
    }
#endif
    pc::Host* host = chosen_host(options, argc > 0 && argv[0][0] ? argv[0] : "lens");
    if (!host) {
        return 2;
    }
    // The program ends the process itself, so what it runs on lives as long as the process.
#if LENS_RECORDING
    static hosts::Recorder recorded(std::move(recording), host);
    recorder = &recorded;
    atexit(end_with_the_recordings_status);
    host = &recorded;
#endif
    static hosts::FrameLimit limited(host, options.frames);
    static hosts::StopSignals stoppable(&limited);
    pc::power_on();
    pc::attach_host(&stoppable);
    entry::check_picture(&options.program_args);
    lens_main(static_cast<int>(options.program_args.size()) - 1, options.program_args.data());
}
