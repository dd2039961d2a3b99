// Runs a fuzz target over files and folders of inputs without libFuzzer, so that an ordinary
// build replays the whole corpus; it links with one target's source:
//
//   bmp_read_replay fuzz/corpus/bmp [more files or folders]
//   lens_draw_replay fuzz/corpus/lens_draw
//
// Every input runs in full, without the limits that keep fuzzing quick. Each name goes to standard
// error before its input runs, so the last name shown before a failure is the input that broke.
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_target.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_named(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        fs::path given = argv[i];
        if (fs::is_directory(given, error)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(given, error)) {
                if (entry.is_regular_file(error)) {
                    inputs.push_back(entry.path());
                }
            }
        } else {
            inputs.push_back(given);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

bool read_whole(const fs::path& name, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(name.c_str(), "rb");
    if (!file) {
        return false;
    }
    bytes->clear();
    uint8_t block[1 << 16];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        bytes->insert(bytes->end(), block, block + got);
    }
    bool complete = !ferror(file);
    fclose(file);
    return complete;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs = inputs_named(argc, argv);
    if (inputs.empty()) {
        fprintf(stderr, "usage: %s FILE-OR-FOLDER...  (no input found)\n", argv[0]);
        return 2;
    }
    fuzz_replay_in_full();
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<uint8_t> bytes;
    for (const fs::path& input : inputs) {
        fprintf(stderr, "%s\n", input.c_str());
        if (!read_whole(input, &bytes)) {
            fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
