// VGA frame memory and DAC.
//
//   port 3C8h  write index: the entry the next 3C9h write goes to; restarts at red
//   port 3C9h  data: red, green, blue of the entry, low 6 bits kept; then on to the next entry
//
// After a switch to mode 13h the DAC holds the BIOS's 256-colour default palette:
//   0..15 the 16 EGA colours, 16..31 greys from black to white, 32..247 nine groups of 24 hues
//   (three intensities, each at three saturations), 248..255 black.
#include <string.h>

#include "pc/devices.h"

static_assert(pc::FRAME_BYTES == MACHINE_FRAME_SIZE, "the frame is the mode-13h screen");

uint8_t machine_frame[MACHINE_FRAME_SIZE];

namespace pc::device {
namespace {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint8_t COMPONENT_MASK = 0x3F;

struct Dac {
    uint8_t table[DAC_BYTES] = {};
    uint8_t write_index = 0;
    uint8_t component = 0;  // 0 red, 1 green, 2 blue
};

Dac dac;

void set_entry(int index, uint8_t red, uint8_t green, uint8_t blue) {
    dac.table[3 * index + 0] = red;
    dac.table[3 * index + 1] = green;
    dac.table[3 * index + 2] = blue;
}

constexpr uint8_t EGA_COLOURS[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

constexpr uint8_t GREYS[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// The five component levels of each hue group, from the weakest to the full one; the groups run
// high, medium and low intensity, each with high, moderate and low saturation.
constexpr uint8_t HUE_LEVELS[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

// Round the colour wheel from blue in 24 steps of one level: red up to magenta, blue down to red,
// green up to yellow, red down to green, blue up to cyan, green down towards blue.
void load_hue_group(int first, const uint8_t* level) {
    int rgb[3] = {0, 0, 4};
    // Each leg moves one component by +1 or -1 level, four steps a leg.
    constexpr int LEGS[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
    int index = first;
    for (const auto& leg : LEGS) {
        for (int step = 0; step < 4; ++step) {
            set_entry(index++, level[rgb[0]], level[rgb[1]], level[rgb[2]]);
            rgb[leg[0]] += leg[1];
        }
    }
}

}  // namespace

void vga_reset() {
    memset(machine_frame, 0, sizeof machine_frame);
    dac = {};
}

void vga_clear_frame() {
    memset(machine_frame, 0, sizeof machine_frame);
}

void vga_load_default_palette() {
    for (int i = 0; i < 16; ++i) {
        set_entry(i, EGA_COLOURS[i][0], EGA_COLOURS[i][1], EGA_COLOURS[i][2]);
        set_entry(16 + i, GREYS[i], GREYS[i], GREYS[i]);
    }
    for (int group = 0; group < 9; ++group) {
        load_hue_group(32 + 24 * group, HUE_LEVELS[group]);
    }
    for (int i = 248; i < DAC_ENTRIES; ++i) {
        set_entry(i, 0, 0, 0);
    }
}

void vga_port_out(uint16_t port, uint8_t value) {
    switch (port) {
        case DAC_WRITE_INDEX:
            dac.write_index = value;
            dac.component = 0;
            break;
        case DAC_DATA:
            dac.table[3 * dac.write_index + dac.component] = value & COMPONENT_MASK;
            if (++dac.component == 3) {
                dac.component = 0;
                ++dac.write_index;  // wraps from 255 to 0, as the 8-bit register does
            }
            break;
        default:
            break;
    }
}

const uint8_t* vga_dac() {
    return dac.table;
}

}  // namespace pc::device
