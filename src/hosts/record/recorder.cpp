#include "hosts/record/recorder.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "hosts/record/gif_recording.h"
#include "hosts/record/raw_stream.h"

namespace host {
namespace {

std::unique_ptr<FrameSink> opened_sink;
bool a_recording_failed = false;

// The program ends the process itself, with status 0; a recording that failed turns that into 1
// once everything else has been flushed.
void end_with_the_recordings_status() {
    if (a_recording_failed) {
        fflush(nullptr);
        _exit(1);
    }
}

}  // namespace

void Recorder::video_mode_changed(uint8_t mode) {
    inner_->video_mode_changed(mode);
    if (mode == pc::GRAPHICS_MODE_320X200X256) {
        showing_ = true;
        return;
    }
    if (showing_ && sink_) {
        uint8_t rgb[768];
        pc::dac_palette_rgb8(rgb);
        if (!sink_->finish(pc::frame(), rgb)) {
            stop();
        }
        sink_.reset();
    }
    showing_ = false;
}

void Recorder::mouse_polled() {
    if (showing_ && sink_) {
        uint8_t rgb[768];
        pc::dac_palette_rgb8(rgb);
        if (!sink_->add_frame(pc::frame(), rgb)) {
            stop();
        }
    }
    inner_->mouse_polled();
}

void Recorder::stop() {
    fprintf(stderr, "lens: the recording failed: %s\n", sink_->error().c_str());
    // The sink's end removes what it had written of a file.
    sink_.reset();
    a_recording_failed = true;
}

bool open_frame_sink(const Options& options, std::unique_ptr<FrameSink>* sink, std::string* why) {
    sink->reset();
    if (options.record.empty()) {
        return true;
    }
    PixelAspect aspect = options.square_pixels ? PixelAspect::square : PixelAspect::crt;
    int scale = static_cast<int>(options.record_scale);
    if (options.record == RECORD_TO_STDOUT) {
        *sink = open_raw_stream(aspect, scale, why);
    } else {
        // Headless runs, and windows not paced, keep the motion's speed on the VGA.
        uint32_t fps = options.headless || options.fps == 0 ? DEFAULT_FPS : options.fps;
        *sink =
            open_gif_recording(options.record, aspect, scale, gif_timing(fps, options.frames), why);
    }
    if (!*sink) {
        return false;
    }
    // A reader that goes away is a write error, which ends the recording, not the run.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

bool start_recording(const Options& options, std::string* why) {
    if (!open_frame_sink(options, &opened_sink, why)) {
        return false;
    }
    if (opened_sink) {
        atexit(end_with_the_recordings_status);
    }
    return true;
}

pc::Host* recorded(pc::Host* host) {
    if (!opened_sink) {
        return host;
    }
    // The program ends the process itself, so the recorder lives as long as the process.
    static Recorder recorder(std::move(opened_sink), host);
    return &recorder;
}

}  // namespace host
