// The emulated PC as a host sees it: a VGA in mode 13h or a text mode, its DAC, and a mouse.
//
// A host (a window, a headless runner, a browser page) sits under the machine and knows it only
// through this header:
//
//   class MyHost : public pc::Host {
//       void video_mode_changed(uint8_t mode) override;  // 0x13: show the screen; else hide it
//       void mouse_polled() override;                    // pump events, present, pace
//   };
//
// The process entry wires them together: pc::power_on(), pc::attach_host(&host), then the program,
// which talks to the machine through the seam (machine/machine.h); the machine talks to the host.
//
// The program polls the mouse once per frame, so `mouse_polled` is where a host does its per-frame
// work. Input fed from inside `mouse_polled` is already seen by the poll that called it.
// Everything here runs on the program's one thread.
#pragma once

#include <stdint.h>

namespace pc {

constexpr int SCREEN_COLUMNS = 320;
constexpr int SCREEN_ROWS = 200;
constexpr int FRAME_BYTES = SCREEN_COLUMNS * SCREEN_ROWS;
constexpr int DAC_ENTRIES = 256;
constexpr int DAC_BYTES = DAC_ENTRIES * 3;  // (red, green, blue) of each entry
constexpr uint8_t TEXT_MODE_80X25 = 0x03;
constexpr uint8_t GRAPHICS_MODE_320X200X256 = 0x13;

class Host {
  public:
    virtual ~Host() = default;
    // The program switched the video mode; `mode` is the BIOS number it asked for.
    virtual void video_mode_changed(uint8_t mode) = 0;
    // The program asked the mouse driver for the button state: once per frame of the animation.
    virtual void mouse_polled() = 0;
};

// The state after boot: text mode 03h, an empty frame, a black DAC, the mouse at rest, no host.
void power_on();
// The host to tell of mode changes and mouse polls; null for none. The host outlives the run.
void attach_host(Host* host);

enum class MouseButton : uint16_t { left = 1, right = 2, middle = 4 };

// Input from the host, in screen pixels (column 0..319, row 0..199); values outside are clamped.
void mouse_moved(int column, int row);
void mouse_button_down(MouseButton button);
void mouse_button_up(MouseButton button);
// The buttons held down now, one bit per MouseButton: what the next status call reports.
uint16_t mouse_buttons();
// Whether the driver's cursor is shown (its show/hide counter is at 0).
bool mouse_cursor_visible();

// What the display shows.
uint8_t video_mode();
const uint8_t* frame();  // FRAME_BYTES palette indices, top row first
// The DAC's entries as 8-bit (red, green, blue), DAC_BYTES bytes.
void dac_palette_rgb8(uint8_t* rgb);
// A 6-bit DAC component widened to 8 bits, rounded: 0 -> 0, 63 -> 255.
constexpr uint8_t dac_component_to_8bit(uint8_t component) {
    return static_cast<uint8_t>((component * 255 + 31) / 63);
}

}  // namespace pc
