/*
 * Feeds the emulated screen and its palette to a sink while mode 13h is on, and passes each host
 * call on to the inner host. A null sink means nothing is left to record, so after a failure or a
 * finished recording both hooks merely forward. The sink is chosen before the run, from the
 * options.
 */
#include "hosts/record/recorder.h"

#include <stdio.h>

#include "hosts/record/gif_recording.h"
#include "hosts/record/raw_stream.h"

namespace hosts {
Recorder::Recorder(std::unique_ptr<FrameSink> sink, pc::Host* inner)
    : sink_(std::move(sink)), inner_(inner) {}

void Recorder::video_mode_changed(uint8_t mode) {
    inner_->video_mode_changed(mode);
    if (mode == pc::GRAPHICS_MODE_320X200X256) {
        showing_ = true;
        return;
    }
    // Leaving a mode other than 13h, as in a text mode set before the graphics start, keeps the
    // sink open for the frames to come.
    if (showing_ && sink_) {
        uint8_t rgb[pc::DAC_BYTES];
        pc::dac_palette_rgb8(rgb);
        if (!sink_->finish(pc::frame(), rgb)) {
            stop();
        }
        // Already null if `stop` ran; a later return to mode 13h records nothing.
        sink_.reset();
    }
    showing_ = false;
}

void Recorder::mouse_polled() {
    if (showing_ && sink_) {
        uint8_t rgb[pc::DAC_BYTES];
        pc::dac_palette_rgb8(rgb);
        if (!sink_->add_frame(pc::frame(), rgb)) {
            stop();
        }
    }
    inner_->mouse_polled();
}

void Recorder::stop() {
    // The message belongs to the sink, so it is printed before the reset destroys it.
    fprintf(stderr, "lens: the recording failed: %s\n", sink_->error().c_str());
    // The sink's end removes what it had written of a file.
    sink_.reset();
    failed_ = true;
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
    // Null here means failure; the run without a recording returned true above.
    return *sink != nullptr;
}

}  // namespace hosts
