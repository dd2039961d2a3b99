// Writes the seed corpus of the picture reader's fuzz target into a folder: a few valid pictures
// and many broken ones, each named after what it tests. The committed fuzz/corpus/bmp/ is exactly
// what this makes (a test holds it to that), plus any "found-" inputs that fuzzing turned up.
//
//   make_corpus fuzz/corpus/bmp
//
// Every file is small. Headers may still claim large pictures, which the reader allocates and fills
// with 255 past the end of the file; none asks for more than 16 MiB, except the one case of the
// largest record a header can describe (2^31 - 4 bytes).
#include <limits.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program/picture/bmp.h"
#include "support/files.h"

namespace {

using testing_support::Bytes;
using testing_support::make_bmp;
using testing_support::pattern_rows;
using testing_support::put_u16;
using testing_support::put_u32;

struct Seed {
    std::string name;
    Bytes bytes;
};

// An 8 x 8 picture, 1142 bytes: the base that most broken cases change one field of.
Bytes small_picture() {
    return make_bmp(8, 8, pattern_rows(8, 8));
}

Bytes screen_picture() {
    return make_bmp(320, 200, pattern_rows(320, 200));
}

void add_valid(std::vector<Seed>* seeds) {
    seeds->push_back({"valid-320x200", screen_picture()});
    // Rows of 320 bytes; the reader's stride for 318 is 320, so it reads the same bytes.
    seeds->push_back({"valid-318x200-stride-320", make_bmp(318, 200, pattern_rows(320, 200))});
    seeds->push_back({"valid-321x200-stride-324-larger-than-screen",
                      make_bmp(321, 200, pattern_rows(324, 200))});
    seeds->push_back({"valid-320x2-smaller-than-screen", make_bmp(320, 2, pattern_rows(320, 2))});
    seeds->push_back({"valid-1x1-stride-4", make_bmp(1, 1, pattern_rows(4, 1))});
    seeds->push_back({"valid-8x8", small_picture()});

    // Line ends and the DOS end-of-file mark in the pixels and the colours pass unchanged.
    Bytes control_bytes = small_picture();
    const uint8_t MARKS[] = {0x0D, 0x0A, 0x1A};
    for (size_t i = BMP_COLOUR_TABLE_AT; i < control_bytes.size(); ++i) {
        control_bytes[i] = MARKS[i % 3];
    }
    seeds->push_back({"valid-8x8-bytes-0d-0a-1a", control_bytes});
}

std::string zero_padded(size_t value, int digits) {
    std::string text = std::to_string(value);
    return std::string(text.size() < static_cast<size_t>(digits) ? digits - text.size() : 0, '0') +
           text;
}

// The file cut after every byte of its headers and colour table, then at a few places in the rows.
void add_truncated(std::vector<Seed>* seeds) {
    Bytes whole = screen_picture();
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= BMP_PIXEL_OFFSET; ++length) {
        lengths.push_back(length);
    }
    const size_t INTO_PIXELS[] = {1, 319, 320, 321, 32000, 63999};
    for (size_t into : INTO_PIXELS) {
        lengths.push_back(BMP_PIXEL_OFFSET + into);
    }
    for (size_t length : lengths) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        seeds->push_back({"truncated-at-" + zero_padded(length, 5), cut});
    }
}

struct Dimensions {
    const char* name;
    int32_t width;
    int32_t height;
};

// Widths and heights around every limit, each on the 8 x 8 picture's 64 bytes of pixels.
constexpr Dimensions DIMENSIONS[] = {
    {"width-0-count-0", 0, 8},
    {"height-0-count-0", 8, 0},
    {"width-0-height-int-min-count-0", 0, INT_MIN},
    {"width-minus-3-stride-0", -3, 8},
    {"width-5-stride-8", 5, 8},
    {"width-minus-8-negative-count", -8, 8},
    {"height-minus-1-negative-count", 1, -1},
    {"height-minus-200-top-down-negative-count", 320, -200},
    {"width-int-min-negative-count", INT_MIN, 1},
    {"both-negative", -320, -200},
    {"both-minus-1", -1, -1},
    {"both-int-min", INT_MIN, INT_MIN},
    {"height-int-min-count-past-int32", 8, INT_MIN},
    {"height-int-min-width-1-count-past-int32", 1, INT_MIN},
    {"height-int-max-width-1-count-past-int32", 1, INT_MAX},
    {"width-int-max-stride-past-int32", INT_MAX, 1},
    {"width-int-max-height-0-stride-past-int32", INT_MAX, 0},
    {"width-2147483645-stride-past-int32", 2147483645, 1},
    {"count-2pow31-one-past-largest-record", 4, 536870912},
    {"count-2pow32-wraps-to-0-in-32-bits", 65536, 65536},
    {"count-2pow32-plus-64000-wraps-to-screen-in-32-bits", 64, 67109864},
    {"count-minus-2pow32-wraps-to-0-in-32-bits", 65536, -65536},
    {"tall-4x1048576-4mib-short-file", 4, 1048576},
    {"wide-16777216x1-16mib-short-file", 16777216, 1},
    {"large-4096x4096-16mib-short-file", 4096, 4096},
    // The largest record there is, 2^31 - 4 bytes: allocated and filled with 255.
    {"count-2147483644-largest-record-short-file", 2147483644, 1},
};

void add_dimensions(std::vector<Seed>* seeds) {
    for (const Dimensions& d : DIMENSIONS) {
        Bytes bytes = small_picture();
        put_u32(bytes, BI_WIDTH, static_cast<uint32_t>(d.width));
        put_u32(bytes, BI_HEIGHT, static_cast<uint32_t>(d.height));
        seeds->push_back({d.name, bytes});
    }
}

struct Field {
    const char* name;
    size_t offset;
    int size;  // 2 or 4 bytes
    uint32_t value;
};

// One field of the 8 x 8 picture changed.
constexpr Field FIELDS[] = {
    {"magic-ba", BF_TYPE, 2, 'B' | 'A' << 8},
    {"magic-mb-swapped", BF_TYPE, 2, 'M' | 'B' << 8},
    {"magic-bm-lower-case", BF_TYPE, 2, 'b' | 'm' << 8},
    {"magic-0", BF_TYPE, 2, 0},
    {"info-header-0", BI_SIZE, 4, 0},
    {"info-header-12", BI_SIZE, 4, 12},
    {"info-header-39", BI_SIZE, 4, 39},
    {"info-header-41", BI_SIZE, 4, 41},
    {"info-header-56", BI_SIZE, 4, 56},
    {"info-header-64", BI_SIZE, 4, 64},
    {"info-header-108", BI_SIZE, 4, 108},
    {"info-header-124", BI_SIZE, 4, 124},
    {"info-header-65576-low-half-40", BI_SIZE, 4, 0x10028},
    {"info-header-16777256-low-byte-40", BI_SIZE, 4, 0x1000028},
    {"bits-0", BI_BIT_COUNT, 2, 0},
    {"bits-1", BI_BIT_COUNT, 2, 1},
    {"bits-4", BI_BIT_COUNT, 2, 4},
    {"bits-16", BI_BIT_COUNT, 2, 16},
    {"bits-24", BI_BIT_COUNT, 2, 24},
    {"bits-32", BI_BIT_COUNT, 2, 32},
    {"bits-264-low-byte-8", BI_BIT_COUNT, 2, 0x108},
    {"compression-1-rle8-read-as-rows", BI_COMPRESSION, 4, 1},
    {"compression-2-rle4-read-as-rows", BI_COMPRESSION, 4, 2},
    {"compression-3-bitfields-read-as-rows", BI_COMPRESSION, 4, 3},
    {"compression-ffffffff-read-as-rows", BI_COMPRESSION, 4, 0xFFFFFFFF},
    {"offbits-0-pixels-from-file-start", BF_OFF_BITS, 4, 0},
    {"offbits-30-inside-info-header", BF_OFF_BITS, 4, 30},
    {"offbits-54-at-colour-table", BF_OFF_BITS, 4, BMP_COLOUR_TABLE_AT},
    {"offbits-1077-one-early", BF_OFF_BITS, 4, BMP_PIXEL_OFFSET - 1},
    {"offbits-1079-one-late", BF_OFF_BITS, 4, BMP_PIXEL_OFFSET + 1},
    {"offbits-1142-at-end-of-file", BF_OFF_BITS, 4, BMP_PIXEL_OFFSET + 64},
    {"offbits-4096-past-end", BF_OFF_BITS, 4, 4096},
    {"offbits-7fffffff-largest-32-bit-seek", BF_OFF_BITS, 4, 0x7FFFFFFF},
    {"offbits-80000000-past-32-bit-seek", BF_OFF_BITS, 4, 0x80000000},
    {"offbits-ffffffff", BF_OFF_BITS, 4, 0xFFFFFFFF},
    {"planes-0-ignored", BI_PLANES, 2, 0},
    {"bfsize-0-ignored", BF_SIZE, 4, 0},
    {"bfsize-ffffffff-ignored", BF_SIZE, 4, 0xFFFFFFFF},
    {"size-image-ffffffff-ignored", BI_SIZE_IMAGE, 4, 0xFFFFFFFF},
    {"clr-used-1000-ignored", BI_CLR_USED, 4, 1000},
};

void add_fields(std::vector<Seed>* seeds) {
    for (const Field& f : FIELDS) {
        Bytes bytes = small_picture();
        if (f.size == 2) {
            put_u16(bytes, f.offset, f.value);
        } else {
            put_u32(bytes, f.offset, f.value);
        }
        seeds->push_back({f.name, bytes});
    }
}

// A picture whose colour table has `entries` entries, its pixels right after them: the reader still
// takes 256 entries from offset 54, the rest from the pixels and past the end of the file.
Bytes short_colour_table(size_t entries) {
    Bytes whole = small_picture();
    size_t table_end = BMP_COLOUR_TABLE_AT + 4 * entries;
    Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(table_end));
    bytes.insert(bytes.end(), whole.begin() + BMP_PIXEL_OFFSET, whole.end());
    put_u32(bytes, BF_SIZE, static_cast<uint32_t>(bytes.size()));
    put_u32(bytes, BF_OFF_BITS, static_cast<uint32_t>(table_end));
    put_u32(bytes, BI_CLR_USED, static_cast<uint32_t>(entries));
    return bytes;
}

void add_colour_tables(std::vector<Seed>* seeds) {
    seeds->push_back({"colour-table-0-entries", short_colour_table(0)});
    seeds->push_back({"colour-table-2-entries", short_colour_table(2)});
    seeds->push_back({"colour-table-16-entries", short_colour_table(16)});
    seeds->push_back({"colour-table-255-entries", short_colour_table(255)});
}

std::vector<Seed> corpus() {
    std::vector<Seed> seeds;
    add_valid(&seeds);
    add_truncated(&seeds);
    add_dimensions(&seeds);
    add_fields(&seeds);
    add_colour_tables(&seeds);
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const Seed& seed : corpus()) {
        std::filesystem::path name = folder / (seed.name + ".bmp");
        testing_support::write_file(name, seed.bytes);
        if (std::filesystem::file_size(name, error) != seed.bytes.size() || error) {
            fprintf(stderr, "make_corpus: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
