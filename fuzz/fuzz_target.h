// A fuzz target's entry points. libFuzzer calls the first two itself; replay_main.cpp calls all
// three, for each file of a corpus, in an ordinary build.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Lifts what the target limits to keep fuzzing quick, so that a replay runs every input in full.
// Called before LLVMFuzzerInitialize.
void fuzz_replay_in_full();
