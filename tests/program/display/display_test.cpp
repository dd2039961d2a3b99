// The display and mouse services over a machine that records what they ask of it.
#include <gtest/gtest.h>

#include <vector>

#include "program/display/display.h"
#include "support/recording_machine.h"

namespace {

constexpr uint8_t BIOS_VIDEO = 0x10;
constexpr uint8_t MOUSE_DRIVER = 0x33;

class DisplayServices : public ::testing::Test {
  protected:
    void SetUp() override { recording::reset(); }

    // The AX of each interrupt raised, after checking that each went to `number`.
    static std::vector<uint16_t> ax_sent_to(uint8_t number) {
        std::vector<uint16_t> ax;
        for (const recording::InterruptCall& call : recording::interrupts) {
            EXPECT_EQ(call.number, number);
            ax.push_back(static_cast<uint16_t>(call.in.eax));
        }
        return ax;
    }
};

TEST_F(DisplayServices, SetVideoModePassesOnlyTheLowByteInAlWithAhZero) {
    const std::pair<int16_t, uint16_t> cases[] = {
        {0x13, 0x0013}, {0x03, 0x0003}, {0x0113, 0x0013}, {-1, 0x00FF}, {0x7F80, 0x0080}};
    for (auto [mode, ax] : cases) {
        SCOPED_TRACE(mode);
        recording::reset();
        set_video_mode(mode);
        EXPECT_EQ(ax_sent_to(BIOS_VIDEO), std::vector<uint16_t>{ax});
        EXPECT_TRUE(recording::port_writes.empty());
    }
}

TEST_F(DisplayServices, GetVideoModeAsksFunction0fhAndReturnsAlAlone) {
    const std::pair<uint32_t, int> cases[] = {
        {0x00000003, 3}, {0x00005003, 3}, {0x00002813, 0x13}, {0xFFFFFFFF, 255}, {0x1234FF00, 0}};
    for (auto [eax, mode] : cases) {
        SCOPED_TRACE(eax);
        recording::reset();
        recording::reply.eax = eax;
        recording::reply.ebx = 0xFFFFFFFF;
        EXPECT_EQ(get_video_mode(), mode);
        ASSERT_EQ(ax_sent_to(BIOS_VIDEO).size(), 1u);
        EXPECT_EQ(recording::interrupts[0].in.eax >> 8 & 0xFF, 0x0Fu) << "AH";
    }
}

TEST_F(DisplayServices, SetPaletteWritesIndex0Then768ComponentsInOrder) {
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) {
        palette[i] = static_cast<uint8_t>(i * 7 + i / 256);  // red, green and blue all differ
    }
    set_palette(palette);
    ASSERT_EQ(recording::port_writes.size(), 1u + 768u);
    EXPECT_EQ(recording::port_writes[0].port, 0x3C8);
    EXPECT_EQ(recording::port_writes[0].value, 0);
    for (int i = 0; i < 768; ++i) {
        const recording::PortWrite& write = recording::port_writes[1 + i];
        ASSERT_EQ(write.port, 0x3C9) << "write " << 1 + i;
        ASSERT_EQ(write.value, palette[i] / 4) << "component " << i;
    }
    EXPECT_TRUE(recording::interrupts.empty());
}

TEST_F(DisplayServices, SetPaletteDropsTheTwoLowBitsOfEachComponent) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0},    {3, 0},    {4, 1},
                                                 {128, 32}, {252, 63}, {255, 63}};
    // Each value in turn as the red of entry 0, the green of entry 100 and the blue of entry 255.
    for (auto [component, dac] : cases) {
        SCOPED_TRACE(component);
        recording::reset();
        uint8_t palette[768] = {};
        palette[0] = palette[3 * 100 + 1] = palette[3 * 255 + 2] = component;
        set_palette(palette);
        ASSERT_EQ(recording::port_writes.size(), 769u);
        EXPECT_EQ(recording::port_writes[1 + 0].value, dac);
        EXPECT_EQ(recording::port_writes[1 + 3 * 100 + 1].value, dac);
        EXPECT_EQ(recording::port_writes[1 + 3 * 255 + 2].value, dac);
    }
}

TEST_F(DisplayServices, MouseOperationsRaiseTheirDriverFunctions) {
    struct Case {
        const char* name;
        void (*operation)();
        std::vector<uint16_t> ax;
    };
    const Case cases[] = {
        {"mouse_init", mouse_init, {0x0000, 0x0001}},  // reset, then show
        {"mouse_show", mouse_show, {0x0001}},
        {"mouse_hide", mouse_hide, {0x0002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording::reset();
        c.operation();
        EXPECT_EQ(ax_sent_to(MOUSE_DRIVER), c.ax);
        EXPECT_TRUE(recording::port_writes.empty());
    }
}

TEST_F(DisplayServices, MouseStatusWritesTheLowWordsOfBxCxDxEveryCall) {
    struct Case {
        uint32_t ebx, ecx, edx;
        uint16_t buttons, x, y;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 638, 199, 1, 638, 199},
        {2, 320, 100, 2, 320, 100},
        {0xDEAD0003, 0xBEEF027E, 0xFFFF00C7, 3, 0x027E, 0x00C7},
        {0x0000FFFF, 0x00010000, 0x8000FFFF, 0xFFFF, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buttons << " " << c.x << " " << c.y);
        recording::reset();
        recording::reply.eax = 0xFFFFFFFF;
        recording::reply.ebx = c.ebx;
        recording::reply.ecx = c.ecx;
        recording::reply.edx = c.edx;
        uint16_t buttons = 0xAAAA, x = 0xAAAA, y = 0xAAAA;
        mouse_status(&buttons, &x, &y);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(ax_sent_to(MOUSE_DRIVER), std::vector<uint16_t>{0x0003});
    }
}

}  // namespace
