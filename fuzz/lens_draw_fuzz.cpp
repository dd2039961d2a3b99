// The fuzz target over lens positions: an input is the square's corner, column then row, each a
// little-endian int16 (4 bytes; other sizes are skipped). Every path draws it and any that strays
// outside its buffers, writes outside the square or differs from the reference aborts
// (lens_draw_check.h).
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_target.h"
#include "support/lens_draw_check.h"

namespace {

constexpr size_t INPUT_BYTES = 4;

LensDrawCheck* check;

int16_t int16_at(const uint8_t* bytes) {
    return static_cast<int16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

void fuzz_replay_in_full() {}  // no input is too costly to run

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    check = new LensDrawCheck;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size != INPUT_BYTES) {
        return -1;  // libFuzzer keeps such an input out of the corpus
    }
    std::string fault = check->at(int16_at(data), int16_at(data + 2));
    if (!fault.empty()) {
        fprintf(stderr, "lens_draw_fuzz: broken: %s\n", fault.c_str());
        abort();
    }
    return 0;
}
