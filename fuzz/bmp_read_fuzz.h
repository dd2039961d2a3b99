// The fuzz target over the picture reader and the program's load. libFuzzer calls the two entry
// points itself; replay_main.cpp calls them for each file of a corpus.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The largest picture, in bytes of pixels, that an input may make the reader allocate; inputs
// whose header asks for more are skipped. Fuzzing keeps it small so that a mutated header does not
// spend seconds filling gigabytes; the replay lifts it, so every committed case runs in full.
extern int64_t fuzz_pixel_budget;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
