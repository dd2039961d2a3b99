// The window's presentation path per frame: the DAC's colours as pixel words, and the 64,000
// indices of the emulated frame through them into a texture's buffer.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include <vector>

#include "hosts/view/frame_pixels.h"
#include "pc/pc.h"

namespace {

constexpr int TEXTURE_PITCH_BYTES = pc::SCREEN_COLUMNS * 4;

// A frame whose indices vary along both axes, as a picture's do.
void fill_frame() {
    pc::power_on();
    uint8_t* frame = const_cast<uint8_t*>(pc::frame());
    for (int i = 0; i < pc::FRAME_BYTES; ++i) {
        frame[i] = static_cast<uint8_t>((i % 320) * 7 + (i / 320) * 13);
    }
}

void BM_DacColours(benchmark::State& state) {
    pc::power_on();
    uint32_t colours[pc::DAC_ENTRIES];
    for (auto _ : state) {
        hosts::dac_colours(colours);
        benchmark::DoNotOptimize(colours);
    }
}
BENCHMARK(BM_DacColours);

// What the window host does before handing the texture to SDL, once per presented frame.
void BM_PresentPath(benchmark::State& state) {
    fill_frame();
    std::vector<uint32_t> texture(pc::FRAME_BYTES);
    for (auto _ : state) {
        uint32_t colours[pc::DAC_ENTRIES];
        hosts::dac_colours(colours);
        hosts::frame_pixels(pc::frame(), colours, texture.data(), TEXTURE_PITCH_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pc::FRAME_BYTES);
}
BENCHMARK(BM_PresentPath);

}  // namespace
