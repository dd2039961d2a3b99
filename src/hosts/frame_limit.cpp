/*
 * Counts polls and, once the limit is reached, presses before forwarding each poll.
 */
#include "hosts/frame_limit.h"

namespace hosts {

void FrameLimit::mouse_polled() {
    ++polls_;
    if (frames_ != 0 && polls_ >= frames_) {
        pc::mouse_button_down(pc::MouseButton::left);
    }
    inner_->mouse_polled();
}

}  // namespace hosts
