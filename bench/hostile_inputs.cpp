// Writes the hostile pictures of the tests into a folder, for bench/hostile-cost to time:
//
//   hostile_inputs DIR
#include <stdio.h>

#include <filesystem>
#include <fstream>

#include "tools/prepare/hostile.h"

namespace {

// The folder must already exist, since ofstream creates files but no directories. A file of the
// same name is replaced.
void write(const std::filesystem::path& path, const hostile::Bytes& bytes) {
    // Binary mode keeps bytes equal to a newline from being translated on platforms that do so.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: hostile_inputs DIR\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    constexpr uint32_t MIB = 1 << 20;
    // 16 * MIB - 4096 is 16,773,120, one 4 KiB step short of 16 MiB.
    write(dir / "png-100-text-chunks.png", hostile::png_of_text_chunks(100, 16 * MIB - 4096));
    write(dir / "png-300-text-chunks.png", hostile::png_of_text_chunks(300, 16 * MIB - 4096));
    // 11585 x 11585 is 134,212,225 pixels, just under 2^27 (134,217,728); a side of 11586 would
    // pass it.
    write(dir / "jpeg-999-scans.jpg", hostile::jpeg_of_empty_scans(11585, 11585, 999, 3, 1, 1));
    write(dir / "jpeg-999-scans-cmyk.jpg",
          hostile::jpeg_of_empty_scans(11585, 11585, 999, 4, 1, 1));
    write(dir / "jpeg-999-scans-420.jpg", hostile::jpeg_of_empty_scans(11585, 11585, 999, 3, 2, 2));
    // Same arguments as the first JPEG but for the count, so the pair straddles 1000.
    write(dir / "jpeg-1001-scans.jpg", hostile::jpeg_of_empty_scans(11585, 11585, 1001, 3, 1, 1));
    write(dir / "webp-animated-canvas.webp", hostile::animated_webp(11585, 11585, 1, 1));
    // 144,000,000 pixels, this one above 2^27.
    write(dir / "png-12000-square-header.png", hostile::png_header(12000, 12000, 64));
    return 0;
}
