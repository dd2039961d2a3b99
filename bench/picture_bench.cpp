// Reading and writing the pictures the program handles: a 320 x 200 picture in and out, and a
// header that claims far more pixels than its short file holds.
//
//   build/release/bench/lens_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "program/picture/bmp.h"
#include "program/picture/cm.h"

namespace {

// A folder of its own under the temporary folder, removed at the end.
class Scratch {
  public:
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lens-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const char* name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

struct Picture {
    CM record;
    uint8_t palette[768];
    Picture(int32_t width, int32_t height) {
        cm_init(&record);
        record.width = width;
        record.height = height;
        cm_alloc(&record);
        for (int32_t i = 0; record.pixels && i < record.stride * height; ++i) {
            record.pixels[i] = static_cast<uint8_t>(i * 7 + i / 320);
        }
        for (int i = 0; i < 768; ++i) {
            palette[i] = static_cast<uint8_t>(i);
        }
    }
    ~Picture() { cm_free(&record); }
};

void write_320x200(benchmark::State& state) {
    Scratch scratch;
    std::string name = scratch.file("out.bmp");
    Picture picture(320, 200);
    for (auto _ : state) {
        if (!bmp_write(name.c_str(), &picture.record, picture.palette)) {
            state.SkipWithError("bmp_write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * 65078);
}
BENCHMARK(write_320x200);

// Reads the file once per iteration into the same record, as a program reading picture after
// picture would.
void read_repeatedly(benchmark::State& state, const std::string& name) {
    CM record;
    cm_init(&record);
    uint8_t palette[768];
    for (auto _ : state) {
        if (!bmp_read(name.c_str(), &record, palette)) {
            state.SkipWithError("bmp_read failed");
            break;
        }
        benchmark::DoNotOptimize(record.pixels);
    }
    cm_free(&record);
}

void read_320x200(benchmark::State& state) {
    Scratch scratch;
    std::string name = scratch.file("in.bmp");
    Picture source(320, 200);
    bmp_write(name.c_str(), &source.record, source.palette);
    read_repeatedly(state, name);
    state.SetBytesProcessed(state.iterations() * 65078);
}
BENCHMARK(read_320x200);

// A 1078-byte file whose header claims 4096 x 4096 pixels: everything past its end is 255, and
// that costs one fill, not a read per missing byte.
void read_header_over_short_file(benchmark::State& state) {
    Scratch scratch;
    std::string name = scratch.file("short.bmp");
    Picture source(4, 1);
    bmp_write(name.c_str(), &source.record, source.palette);
    FILE* file = fopen(name.c_str(), "r+b");
    const uint8_t size[8] = {0x00, 0x10, 0, 0, 0x00, 0x10, 0, 0};  // biWidth, biHeight 4096
    fseek(file, 18, SEEK_SET);
    fwrite(size, 1, sizeof size, file);
    fclose(file);
    read_repeatedly(state, name);
    state.SetBytesProcessed(state.iterations() * 4096 * 4096);
}
BENCHMARK(read_header_over_short_file)->Unit(benchmark::kMillisecond);

}  // namespace
