// Writes the hostile pictures of the tests into a folder: at the sizes that once cost gigabytes
// or minutes, for bench/hostile-cost to measure, or at sizes within the fuzz target's bounds, as
// its seeds.
//
//   make_hostile full DIR
//   make_hostile seeds DIR
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>

#include "tools/prepare/hostile.h"

namespace {

void write(const std::filesystem::path& path, const hostile::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

constexpr uint32_t MIB = 1 << 20;

void write_full(const std::filesystem::path& dir) {
    write(dir / "png-100-text-chunks.png", hostile::png_of_text_chunks(100, 16 * MIB - 4096));
    write(dir / "png-300-text-chunks.png", hostile::png_of_text_chunks(300, 16 * MIB - 4096));
    write(dir / "jpeg-999-scans.jpg", hostile::jpeg_of_empty_scans(11585, 11585, 999, 3, 1, 1));
    write(dir / "jpeg-999-scans-cmyk.jpg",
          hostile::jpeg_of_empty_scans(11585, 11585, 999, 4, 1, 1));
    write(dir / "jpeg-999-scans-420.jpg", hostile::jpeg_of_empty_scans(11585, 11585, 999, 3, 2, 2));
    write(dir / "jpeg-1001-scans.jpg", hostile::jpeg_of_empty_scans(11585, 11585, 1001, 3, 1, 1));
    write(dir / "webp-animated-canvas.webp", hostile::animated_webp(11585, 11585, 1, 1));
    write(dir / "png-12000-square-header.png", hostile::png_header(12000, 12000, 64));
}

// Within the fuzz target's bounds: inputs of at most 64 KiB, pictures of at most 16 megapixels.
void write_seeds(const std::filesystem::path& dir) {
    write(dir / "png-3-text-chunks.png", hostile::png_of_text_chunks(3, 16 * MIB - 4096));
    write(dir / "jpeg-999-scans.jpg", hostile::jpeg_of_empty_scans(4096, 4096, 999, 3, 1, 1));
    write(dir / "jpeg-1001-scans.jpg", hostile::jpeg_of_empty_scans(512, 512, 1001, 3, 2, 2));
    write(dir / "jpeg-999-scans-cmyk.jpg", hostile::jpeg_of_empty_scans(2048, 2048, 999, 4, 1, 1));
    write(dir / "webp-animated-canvas.webp", hostile::animated_webp(4096, 4096, 1, 1));
    write(dir / "webp-canvas-16m-wide.webp", hostile::webp_canvas_header(1 << 24, 1));
    write(dir / "png-wider-than-a-side.png", hostile::png_header((1 << 20) + 1, 1, 16));
    hostile::Bytes zeros(64 * 1024);
    zeros[0] = 'B';
    zeros[1] = 'M';
    write(dir / "bmp-of-zeros.bmp", zeros);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "full") != 0 && strcmp(argv[1], "seeds") != 0)) {
        fprintf(stderr, "usage: make_hostile full|seeds DIR\n");
        return 2;
    }
    if (strcmp(argv[1], "full") == 0) {
        write_full(argv[2]);
    } else {
        write_seeds(argv[2]);
    }
    return 0;
}
