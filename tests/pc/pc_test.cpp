// The emulated PC: BIOS video service, VGA DAC and frame, mouse driver and the host hooks, driven
// through the display services and through raw interrupt calls.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "pc/devices.h"
#include "pc/pc.h"
#include "program/display/display.h"
#include "program/screen/screen.h"

namespace {

// One DAC entry, red, green and blue at 0 to 63 each. The components are int, so a failed check
// prints them as numbers where uint8_t would print as characters, and the defaulted equality lets
// one EXPECT_EQ compare a whole entry.
struct Rgb6 {
    int red, green, blue;
    bool operator==(const Rgb6&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb6& c) {
    return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// Reads the DAC's memory directly, three bytes to an entry, so entry 20 is bytes 60, 61 and 62.
// The index is not checked and must be 0 to 255.
Rgb6 dac_entry(int index) {
    const uint8_t* dac = pc::device::vga_dac();
    return {dac[3 * index], dac[3 * index + 1], dac[3 * index + 2]};
}

// Sets the DAC's write index, then writes `values` to its data port.
void dac_write(uint8_t index, std::initializer_list<uint8_t> values) {
    // The index write makes the next data byte the red of that entry. Data then runs red, green,
    // blue and on into the following entry, so the number of values need not be a multiple of
    // three.
    port_out(0x3C8, index);
    for (uint8_t value : values) {
        port_out(0x3C9, value);
    }
}

// Makes a raw interrupt call with the registers other than EAX and EBX at zero. The output block
// is filled with 0xCC first, so a register that the machine leaves unwritten comes back as
// 0xCCCCCCCC instead of matching by luck.
cpu_regs interrupt(uint8_t number, uint32_t eax, uint32_t ebx = 0) {
    cpu_regs in = {};
    in.eax = eax;
    in.ebx = ebx;
    cpu_regs out;
    memset(&out, 0xCC, sizeof out);
    machine_interrupt(number, &in, &out);
    return out;
}

struct MouseWords {
    uint16_t buttons, x, y;
};

// Asks for the mouse status through the display service. The words start at 0xAAAA, a value that
// no test here expects, so one left unwritten fails the check that reads it.
MouseWords poll() {
    MouseWords words = {0xAAAA, 0xAAAA, 0xAAAA};
    mouse_status(&words.buttons, &words.x, &words.y);
    return words;
}

class EmulatedPc : public ::testing::Test {
  protected:
    // The machine is state shared by the whole test program, so each test starts by powering it
    // on. The tests then count on text mode 03h, a black DAC and a frame of zeros.
    void SetUp() override { pc::power_on(); }
    void TearDown() override { pc::power_on(); }  // no host outlives its test
};

TEST_F(EmulatedPc, BootsInTextMode03hWithABlackDacAndAnEmptyFrame) {
    EXPECT_EQ(pc::video_mode(), 0x03);
    EXPECT_EQ(get_video_mode(), 3);
    // A comparison of pointers, not of contents: the program's screen and the frame that hosts
    // read must be the same memory, or drawing would not reach the host.
    EXPECT_EQ(pc::frame(), screen);
    for (int i = 0; i < pc::FRAME_BYTES; ++i) {
        ASSERT_EQ(screen[i], 0) << "pixel " << i;
    }
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(dac_entry(i), (Rgb6{0, 0, 0})) << "entry " << i;
    }
    EXPECT_FALSE(pc::mouse_cursor_visible());
}

TEST_F(EmulatedPc, Mode13hClearsTheFrameAndLoadsTheDefaultPalette) {
    // Power-on already leaves zeros in the frame and the DAC. Both are filled with other values
    // first, so that the zero pixels and the black entries below can only come from the mode
    // switch.
    memset(screen, 0x5A, pc::FRAME_BYTES);
    uint8_t white[768];
    memset(white, 0xFF, sizeof white);
    set_palette(white);
    set_video_mode(0x13);
    EXPECT_EQ(get_video_mode(), 0x13);
    for (int i = 0; i < pc::FRAME_BYTES; ++i) {
        ASSERT_EQ(screen[i], 0) << "pixel " << i;
    }
    // The BIOS's 256-colour layout: the 16 EGA colours, a grey ramp, nine hue groups, black.
    const std::pair<int, Rgb6> entries[] = {
        {0, {0, 0, 0}},     {1, {0, 0, 42}},    {2, {0, 42, 0}},    {4, {42, 0, 0}},
        {6, {42, 21, 0}},   {7, {42, 42, 42}},  {8, {21, 21, 21}},  {9, {21, 21, 63}},
        {12, {63, 21, 21}}, {14, {63, 63, 21}}, {15, {63, 63, 63}},
    };
    for (auto [index, colour] : entries) {
        EXPECT_EQ(dac_entry(index), colour) << "entry " << index;
    }
    // The steps are uneven, from 3 levels among the dark greys to 7 at the top, so they are listed
    // rather than computed. Entry 21, for instance, is greys[5], which is 17.
    const int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dac_entry(16 + i), (Rgb6{greys[i], greys[i], greys[i]})) << "entry " << 16 + i;
    }
    // Each group of 24 goes round the wheel from blue: blue, magenta, red, yellow, green, cyan at
    // every fourth entry, between its weakest and its full level; entry 2 of a group is half way.
    struct Group {
        int low, middle, high;
    };
    // Three peak levels, 63, 28 and 16, each with three floors; a higher floor gives a paler
    // colour. The middle is the mean of the two rounded down: 31 and 63 give 47, 11 and 16 give
    // 13.
    const Group groups[9] = {{0, 31, 63},  {31, 47, 63}, {45, 54, 63}, {0, 14, 28}, {14, 21, 28},
                             {20, 24, 28}, {0, 8, 16},   {8, 12, 16},  {11, 13, 16}};
    for (int g = 0; g < 9; ++g) {
        // Nine groups of 24 from entry 32 end at entry 247, which leaves 248 to 255 for the black
        // check below. Group 3 starts at entry 104, whose colour is (0, 0, 28).
        int first = 32 + 24 * g;
        auto [lo, mid, hi] = groups[g];
        SCOPED_TRACE(testing::Message() << "group from " << first);
        EXPECT_EQ(dac_entry(first + 0), (Rgb6{lo, lo, hi}));
        EXPECT_EQ(dac_entry(first + 2), (Rgb6{mid, lo, hi}));
        EXPECT_EQ(dac_entry(first + 4), (Rgb6{hi, lo, hi}));
        EXPECT_EQ(dac_entry(first + 8), (Rgb6{hi, lo, lo}));
        EXPECT_EQ(dac_entry(first + 12), (Rgb6{hi, hi, lo}));
        EXPECT_EQ(dac_entry(first + 16), (Rgb6{lo, hi, lo}));
        EXPECT_EQ(dac_entry(first + 20), (Rgb6{lo, hi, hi}));
        EXPECT_EQ(dac_entry(first + 22), (Rgb6{lo, mid, hi}));
    }
    for (int i = 248; i < 256; ++i) {
        EXPECT_EQ(dac_entry(i), (Rgb6{0, 0, 0})) << "entry " << i;
    }
}

TEST_F(EmulatedPc, Function0fhReturnsModeColumnsAndPageAndKeepsTheRest) {
    const std::pair<uint8_t, uint32_t> cases[] = {{0x03, 80}, {0x13, 40}, {0x01, 40}, {0x12, 80}};
    for (auto [mode, columns] : cases) {
        SCOPED_TRACE(mode);
        interrupt(0x10, 0xABCD0000u | mode);  // set: only AL counts, the upper half is ignored
        cpu_regs out = interrupt(0x10, 0x12340F00, 0x5678FF99);
        // AH carries the columns and AL the mode, under an untouched upper half. For mode 13h that
        // is 40 columns, 28h, so EAX must be 0x12342813.
        EXPECT_EQ(out.eax, 0x12340000u | columns << 8 | mode);
        EXPECT_EQ(out.ebx, 0x56780099u) << "BH is page 0, the rest as it was";
        EXPECT_EQ(pc::video_mode(), mode);
    }
}

// A saved mode has to work as the argument that restores it. The set call is given 0x0113 because
// AH selects the BIOS function: passed on whole, the word would ask for function 01h and leave the
// mode as it was.
TEST_F(EmulatedPc, SetVideoModeAndGetVideoModeUndoTheSwitch) {
    int saved = get_video_mode();
    set_video_mode(0x0113);  // only the low byte reaches the BIOS
    EXPECT_EQ(pc::video_mode(), 0x13);
    set_video_mode(static_cast<int16_t>(saved));
    EXPECT_EQ(pc::video_mode(), 0x03);
    EXPECT_EQ(get_video_mode(), 3);
}

TEST_F(EmulatedPc, DacPortsKeepSixBitsAndStepEntryByEntry) {
    // 8-bit values cut to their low 6 bits; on to entry 11 after blue.
    dac_write(10, {0xFF, 0x40, 0x3F, 0x01});
    EXPECT_EQ(dac_entry(10), (Rgb6{63, 0, 63}));
    EXPECT_EQ(dac_entry(11), (Rgb6{1, 0, 0}));

    // From entry 255 the index wraps to 0.
    dac_write(255, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(dac_entry(255), (Rgb6{1, 2, 3}));
    EXPECT_EQ(dac_entry(0), (Rgb6{4, 5, 6}));

    // An index write in the middle of an entry starts the next write at red again.
    dac_write(5, {20, 21});
    dac_write(7, {30, 31, 32, 33});
    // Entry 5 got only red and green before the index moved, so it keeps both and its blue stays
    // at the 0 of power-on. The fourth value after index 7 runs on into the red of entry 8.
    EXPECT_EQ(dac_entry(5), (Rgb6{20, 21, 0}));
    EXPECT_EQ(dac_entry(7), (Rgb6{30, 31, 32}));
    EXPECT_EQ(dac_entry(8), (Rgb6{33, 0, 0}));
}

TEST_F(EmulatedPc, OtherPortsChangeNothing) {
    // One value leaves the DAC in the middle of entry 20. If one of the ports below moved the
    // index or the component, the next data byte would miss that entry's green and the check would
    // show it.
    dac_write(20, {9});
    for (uint16_t port : std::initializer_list<uint16_t>{0x3C6, 0x3C7, 0x3CA, 0x3D4, 0x3D5, 0x60}) {
        port_out(port, 0x2A);
    }
    port_out(0x3C9, 10);  // the DAC is where it was: green of entry 20
    EXPECT_EQ(dac_entry(20), (Rgb6{9, 10, 0}));
    for (int i = 0; i < 256; ++i) {
        if (i != 20) {
            ASSERT_EQ(dac_entry(i), (Rgb6{0, 0, 0})) << "entry " << i;
        }
    }
    for (int i = 0; i < pc::FRAME_BYTES; ++i) {
        ASSERT_EQ(screen[i], 0) << "pixel " << i;
    }
    EXPECT_EQ(pc::video_mode(), 0x03);
}

TEST_F(EmulatedPc, PresentingWidensSixBitsToEightRounded) {
    // Entry c holds (c, 63 - c, c / 2) for c from 0 to 63.
    port_out(0x3C8, 0);
    for (int c = 0; c < 64; ++c) {
        port_out(0x3C9, static_cast<uint8_t>(c));
        port_out(0x3C9, static_cast<uint8_t>(63 - c));
        port_out(0x3C9, static_cast<uint8_t>(c / 2));
    }
    uint8_t rgb[768];
    pc::dac_palette_rgb8(rgb);
    // The reference is the exact scaling, rounded to the nearest. For 12 it is 48.57, so 49, where
    // truncation and bit replication both give 48.
    auto nearest = [](int c) { return static_cast<int>(lround(c * 255.0 / 63.0)); };
    for (int c = 0; c < 64; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(pc::dac_component_to_8bit(static_cast<uint8_t>(c)), nearest(c));
        EXPECT_EQ(rgb[3 * c], nearest(c));
        EXPECT_EQ(rgb[3 * c + 1], nearest(63 - c));
        EXPECT_EQ(rgb[3 * c + 2], nearest(c / 2));
    }
    // The ends, and a value where rounding differs from bit replication and from truncation.
    EXPECT_EQ(pc::dac_component_to_8bit(0), 0);
    EXPECT_EQ(pc::dac_component_to_8bit(63), 255);
    EXPECT_EQ(pc::dac_component_to_8bit(12), 49);
}

TEST_F(EmulatedPc, MouseResetReportsTheDriverAndItsButtons) {
    cpu_regs out = interrupt(0x33, 0xABCD0000, 0x12345678);
    EXPECT_EQ(out.eax, 0xABCDFFFFu) << "AX FFFFh: a driver is installed";
    EXPECT_EQ(out.ebx, 0x12340003u) << "BX: three buttons, the middle one in bit 2";
}

TEST_F(EmulatedPc, TheCursorShowsOnlyWhileItsCounterIsAtZero) {
    // R reset, S show, H hide.
    const std::pair<const char*, bool> cases[] = {
        {"R", false},   {"RS", true},   {"RSS", true},  {"RSSH", false},  {"RH", false},
        {"RHS", false}, {"RHSS", true}, {"RSHS", true}, {"RSSSHS", true}, {"RSHR", false},
    };
    // The cases follow a counter that a reset puts at -1, that showing raises but not above 0, and
    // that hiding lowers. RHSS goes -1, -2, -1, 0 and ends visible; RSSH goes -1, 0, 0, -1 and
    // ends hidden, because the second show is not saved up.
    for (auto [steps, visible] : cases) {
        SCOPED_TRACE(steps);
        for (const char* step = steps; *step; ++step) {
            switch (*step) {
                case 'R':
                    interrupt(0x33, 0x0000);
                    break;
                case 'S':
                    mouse_show();
                    break;
                default:
                    mouse_hide();
                    break;
            }
        }
        EXPECT_EQ(pc::mouse_cursor_visible(), visible);
    }
}

TEST_F(EmulatedPc, MouseStatusReportsButtonsAsBits) {
    using pc::MouseButton;
    const std::pair<std::vector<MouseButton>, uint16_t> cases[] = {
        {{}, 0},
        {{MouseButton::left}, 1},
        {{MouseButton::right}, 2},
        {{MouseButton::left, MouseButton::right}, 3},
        {{MouseButton::middle}, 4},
        {{MouseButton::left, MouseButton::left}, 1},
    };
    for (const auto& [down, word] : cases) {
        SCOPED_TRACE(word);
        // Buttons stay down from one case to the next, so each case first releases all three. The
        // case with left pressed twice must still give 1: a press sets a bit and does not add to
        // the word.
        for (MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
            pc::mouse_button_up(button);
        }
        for (MouseButton button : down) {
            pc::mouse_button_down(button);
        }
        EXPECT_EQ(pc::mouse_buttons(), word) << "the hosts' view";
        EXPECT_EQ(poll().buttons, word);
    }
    pc::mouse_button_down(MouseButton::left);
    pc::mouse_button_down(MouseButton::right);
    pc::mouse_button_up(MouseButton::left);
    EXPECT_EQ(poll().buttons, 2) << "releasing one button keeps the other";
}

TEST_F(EmulatedPc, MouseStatusReportsTheColumnDoubledAndTheRowClamped) {
    struct Case {
        int column, row;
        uint16_t x, y;
    };
    // The column is held to 0 to 319 and then doubled, so 400 becomes 319 and reads as 638. The
    // order matters at the extremes, since doubling INT_MAX first would overflow. The row is held
    // to 0 to 199 and not doubled.
    const Case cases[] = {
        {0, 0, 0, 0},
        {319, 199, 638, 199},
        {1, 2, 2, 2},
        {160, 100, 320, 100},
        {-5, 300, 0, 199},
        {400, -1, 638, 0},
        {INT_MIN, INT_MAX, 0, 199},
        {INT_MAX, INT_MIN, 638, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << ", " << c.row);
        pc::mouse_moved(c.column, c.row);
        MouseWords words = poll();
        EXPECT_EQ(words.x, c.x);
        EXPECT_EQ(words.y, c.y);
    }
}

TEST_F(EmulatedPc, UnknownInterruptsAndFunctionsReturnTheRegistersUnchanged) {
    const std::pair<uint8_t, uint32_t> cases[] = {
        {0x21, 0x4C00},                  // DOS
        {0x16, 0x0000},                  // keyboard
        {0x10, 0x0100},                  // BIOS video: cursor shape
        {0x10, 0x1010},                  // BIOS video: one DAC register
        {0x10, 0xFF13}, {0x33, 0x0004},  // mouse: set position
        {0x33, 0x00FF}, {0x33, 0x0103},
    };
    // Several cases differ from a supported call in one half of AX only. 0xFF13 has a mode number
    // in AL but is not function 00h, and 0x0103 must not pass for mouse function 0003h.
    for (auto [number, eax] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{number} << " " << eax);
        // The general registers hold different values, so one copied into another's place is
        // noticed as well as one that is lost.
        cpu_regs in = {eax, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 1, 0x0246};
        cpu_regs out;
        memset(&out, 0xCC, sizeof out);
        machine_interrupt(number, &in, &out);
        EXPECT_EQ(out.eax, in.eax);
        EXPECT_EQ(out.ebx, in.ebx);
        EXPECT_EQ(out.ecx, in.ecx);
        EXPECT_EQ(out.edx, in.edx);
        EXPECT_EQ(out.esi, in.esi);
        EXPECT_EQ(out.edi, in.edi);
        EXPECT_EQ(out.cflag, in.cflag);
        EXPECT_EQ(out.flags, in.flags);
        EXPECT_EQ(pc::video_mode(), 0x03);
    }
}

// A host that keeps what the machine tells it and feeds input when the mouse is polled.
class RecordingHost : public pc::Host {
  public:
    void video_mode_changed(uint8_t mode) override {
        modes.push_back(mode);
        // Asking the machine from inside the callback shows when the host is told: the new mode
        // must already be in force and the frame already cleared.
        modes_seen.push_back(pc::video_mode());
        first_pixels.push_back(pc::frame()[0]);
    }
    void mouse_polled() override {
        ++polls;
        // The count goes up before it is compared, so press_at counts polls from 1 and its default
        // of 0 never matches.
        if (polls == press_at) {
            pc::mouse_button_down(pc::MouseButton::right);
            pc::mouse_moved(10, 20);
        }
    }
    std::vector<uint8_t> modes;
    std::vector<uint8_t> modes_seen;    // the machine's mode when it told the host
    std::vector<uint8_t> first_pixels;  // the frame's first pixel then
    int polls = 0;
    int press_at = 0;
};

TEST_F(EmulatedPc, TheHostHearsOfEveryModeSwitchOnceItIsMade) {
    RecordingHost host;
    pc::attach_host(&host);
    screen[0] = 7;
    set_video_mode(0x13);
    // The machine is in mode 13h already. Setting it again must still clear the frame and tell the
    // host, which is why 0x13 is expected twice.
    screen[0] = 9;
    set_video_mode(0x13);
    set_video_mode(0x03);
    EXPECT_EQ(host.modes, (std::vector<uint8_t>{0x13, 0x13, 0x03}));
    EXPECT_EQ(host.modes_seen, host.modes);
    EXPECT_EQ(host.first_pixels, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(host.polls, 0);
}

TEST_F(EmulatedPc, TheHostIsPolledBeforeTheDriverAnswers) {
    RecordingHost host;
    host.press_at = 3;
    pc::attach_host(&host);
    mouse_init();
    mouse_hide();
    EXPECT_EQ(host.polls, 0) << "only the status call polls the host";
    EXPECT_EQ(poll().buttons, 0);
    EXPECT_EQ(poll().buttons, 0);
    MouseWords third = poll();  // the host presses inside this call, and the call sees it
    // The right button is bit 1, so 2. The host moved the mouse to column 10, row 20, and the
    // doubled column makes both words 20.
    EXPECT_EQ(third.buttons, 2);
    EXPECT_EQ(third.x, 20);
    EXPECT_EQ(third.y, 20);
    EXPECT_EQ(host.polls, 3);
}

}  // namespace
