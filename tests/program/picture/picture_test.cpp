// The picture record and the BMP reader and writer, on real files in a scratch folder.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "program/picture/bmp.h"
#include "program/picture/cm.h"
#include "support/files.h"

namespace {

using testing_support::Bytes;
using testing_support::get_u16;
using testing_support::get_u32;
using testing_support::make_bmp;
using testing_support::pattern_rows;
using testing_support::put_u16;
using testing_support::put_u32;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// Palettes are filled with this before a read, so that a byte the reader never stored can be told
// from one it set.
constexpr uint8_t UNTOUCHED = 0xA5;
// The pixels of an ordinary file start here: 14 bytes of file header, 40 of information header and
// 256 colours of 4 bytes, 14 + 40 + 1024 = 1078.
constexpr size_t HEADERS = 1078;
// As a length to keep, this is never below a file's size, so apply() cuts nothing off.
constexpr size_t WHOLE_FILE = SIZE_MAX;

// A record that gives its buffer back at the end of the test.
struct Record {
    CM cm;
    // cm_alloc and cm_free release the buffer that the record holds, so the pointer has to be
    // emptied before either of them sees it.
    Record() { cm_init(&cm); }
    // Delegating to Record() runs cm_init before the sizes go in; cm_init sets them to 0 and would
    // undo them if it came later. cm_alloc then works out the stride, the width rounded up to a
    // multiple of 4, so the fill below covers the fill columns as well: 318 x 5 takes 320 * 5 =
    // 1600 bytes.
    explicit Record(int32_t width, int32_t height, uint8_t fill = 0) : Record() {
        cm.width = width;
        cm.height = height;
        cm_alloc(&cm);
        if (cm.pixels) {
            memset(cm.pixels, fill, static_cast<size_t>(cm.stride) * static_cast<size_t>(height));
        }
    }
    ~Record() { cm_free(&cm); }
    // A copy would hold the same pixel pointer, and the two destructors would release it twice.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // Gives the rows top first with their fill columns. The record must hold a buffer or have a
    // stride or height of 0; after an allocation that failed with other sizes there is nothing to
    // read from.
    Bytes bytes() const {
        return Bytes(cm.pixels, cm.pixels + static_cast<size_t>(cm.stride) * cm.height);
    }
};

// The order is stride, width, height, so that one comparison covers all three and a failure prints
// them together.
std::tuple<int32_t, int32_t, int32_t> sizes(const CM& cm) {
    return {cm.stride, cm.width, cm.height};
}

// Every byte value occurs, 0Dh, 0Ah and 1Ah among them, and red, green and blue differ.
Bytes varied_palette() {
    Bytes palette(768);
    // 11 is odd, so any 256 consecutive indexes give 256 different bytes, and the 768 entries run
    // through all values three times. Neighbours differ by 11: colour 0 is 13, 24, 35.
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>(i * 11 + 0x0D);
    }
    return palette;
}

// The file a correct writer makes of `record`: the builder's layout with biClrImportant 256.
Bytes expected_file(const Record& record, const Bytes& palette) {
    // The stride goes in as the picture's width, because the writer stores the fill columns as
    // part of the picture.
    Bytes file = make_bmp(record.cm.stride, record.cm.height, record.bytes(), palette);
    put_u32(file, 50, 256);
    return file;
}

// What a tolerant reader makes of `file`: the record's rows, bottom row first, take the bytes from
// bfOffBits on, and every byte past the end of the file is 255.
Bytes expected_pixels(const Bytes& file, int32_t stride, int32_t height) {
    // A file shorter than the 14-byte file header has no complete offset field to read, so the
    // offset counts as 0.
    uint64_t offset = file.size() >= 14 ? get_u32(file, 10) : 0;
    Bytes pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
    // The position has 64 bits so that a large offset cannot wrap round: counting on from
    // FFFFFFFFh in 32 bits would come back to the start of the file and pick up header bytes
    // instead of 255.
    uint64_t at = offset;
    // For 8 x 4 pixels at offset 1090 in a file of 1110 bytes, row 3 takes bytes 1090..1097 and
    // row 2 takes 1098..1105. Row 1 gets four real bytes, 1106..1109, and then 255, and row 0 is
    // all 255.
    for (int32_t r = height - 1; r >= 0; --r) {
        for (int32_t x = 0; x < stride; ++x, ++at) {
            pixels[static_cast<size_t>(r * stride + x)] =
                at < file.size() ? file[static_cast<size_t>(at)] : 255;
        }
    }
    return pixels;
}

// The palette that the 256 colour entries from offset 54 give, header bytes past the end being 0.
Bytes expected_palette(const Bytes& file) {
    Bytes palette(768);
    for (size_t i = 0; i < 256; ++i) {
        for (size_t k = 0; k < 3; ++k) {
            size_t at = 54 + 4 * i + (2 - k);  // stored blue, green, red
            // A file cut at 96 bytes ends inside colour 10: its blue at 94 and green at 95 are
            // there, its red would be at 96 and becomes 0. Colours 11 to 255 are then black.
            palette[3 * i + k] = at < file.size() ? file[at] : 0;
        }
    }
    return palette;
}

// One header field to overwrite. The offset counts from the start of the file, and the value is
// stored little-endian.
struct Patch {
    size_t offset;
    int size;  // 2 or 4 bytes
    uint32_t value;
};

// Patching comes before cutting, so a patch may touch a field that the cut then removes, and its
// offset need only lie within the uncut file.
void apply(Bytes& file, const std::vector<Patch>& patches, size_t keep) {
    for (const Patch& patch : patches) {
        if (patch.size == 2) {
            put_u16(file, patch.offset, patch.value);
        } else {
            put_u32(file, patch.offset, patch.value);
        }
    }
    if (keep < file.size()) {
        file.resize(keep);
    }
}

// A negative width is stored as its two's complement bits, -320 as FFFFFEC0h, which the reader
// takes as a signed number again.
Patch width_of(int32_t width) {
    return {18, 4, static_cast<uint32_t>(width)};
}
Patch height_of(int32_t height) {
    return {22, 4, static_cast<uint32_t>(height)};
}

class PictureFiles : public ::testing::Test {
  protected:
    // cm_alloc waits for a character after its error message. With an empty file as standard input
    // that read ends at once, even in tests that expect no message.
    void SetUp() override { feed_stdin(""); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Standard input reads `text`, so that a read of it never waits.
    void feed_stdin(const std::string& text) {
        // Reopening stdin drops whatever an earlier call left unread, so the next character read
        // is the first of `text`. A failed ASSERT leaves only this function, not the test that
        // called it.
        std::string name = path("stdin");
        write_file(name, Bytes(text.begin(), text.end()));
        ASSERT_TRUE(freopen(name.c_str(), "r", stdin));
    }

    // Writes `file` and reads it back into `record` and `palette`; gives the result and what the
    // reader printed.
    std::pair<int, std::string> read(const Bytes& file, Record& record, Bytes& palette) {
        write_file(path("in.bmp"), file);
        return read_name(path("in.bmp"), record, palette);
    }

    // Takes any path, so it also serves for a missing file and for a pipe. The palette needs room
    // for 768 bytes. Only the output of bmp_read falls between the start and the end of the
    // capture, and no other capture may be open meanwhile, as they do not nest.
    std::pair<int, std::string> read_name(const std::string& name, Record& record, Bytes& palette) {
        testing::internal::CaptureStdout();
        int result = bmp_read(name.c_str(), &record.cm, palette.data());
        return {result, testing::internal::GetCapturedStdout()};
    }

    ScratchDir dir;
};

TEST_F(PictureFiles, A320x200RecordIsWrittenAs65078BytesInTheBmpLayout) {
    Record record(320, 200);
    Bytes rows = pattern_rows(320, 200);
    memcpy(record.cm.pixels, rows.data(), rows.size());
    Bytes palette = varied_palette();
    ASSERT_EQ(bmp_write(path("out.bmp").c_str(), &record.cm, palette.data()), 1);

    Bytes file = read_file(path("out.bmp"));
    // The size is 1078 + 320 * 200 = 65078. It is an ASSERT because the field reads below index
    // into the file and need the header to be there.
    ASSERT_EQ(file.size(), 65078u);
    struct Field {
        const char* name;
        size_t offset;
        int size;
        uint32_t value;
    };
    const Field fields[] = {
        {"bfType", 0, 2, 0x4D42},      {"bfSize", 2, 4, 65078},
        {"bfReserved1", 6, 2, 0},      {"bfReserved2", 8, 2, 0},
        {"bfOffBits", 10, 4, 1078},    {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, 320},       {"biHeight", 22, 4, 200},
        {"biPlanes", 26, 2, 1},        {"biBitCount", 28, 2, 8},
        {"biCompression", 30, 4, 0},   {"biSizeImage", 34, 4, 64000},
        {"biXPelsPerMeter", 38, 4, 0}, {"biYPelsPerMeter", 42, 4, 0},
        {"biClrUsed", 46, 4, 0},       {"biClrImportant", 50, 4, 256},
    };
    // The comparison of the whole file further down covers these fields too, but this loop names
    // the field that is wrong.
    for (const Field& field : fields) {
        uint32_t stored =
            field.size == 2 ? get_u16(file, field.offset) : get_u32(file, field.offset);
        EXPECT_EQ(stored, field.value) << field.name;
    }
    // Colours as (blue, green, red, 0), rows bottom row first.
    EXPECT_EQ(file, expected_file(record, palette));
}

TEST_F(PictureFiles, RoundTripsKeepStridePixelsAndPalette) {
    struct Case {
        int32_t width, height, stride;
    };
    const Case cases[] = {
        {320, 200, 320}, {8, 3, 8},
        {318, 5, 320},  // the two fill columns are stored and come back as picture columns
        {1, 3, 4},       {5, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Record written(c.width, c.height);
        ASSERT_EQ(written.cm.stride, c.stride);
        // The pattern is made as wide as the stride, so the fill columns carry known bytes as
        // well. For width 318 that is columns 318 and 319.
        Bytes rows = pattern_rows(c.stride, c.height);
        // Bytes a text-mode stream would change or stop at, and the one a char-typed EOF test
        // would.
        const uint8_t awkward[] = {0x0D, 0x0A, 0x1A, 0xFF};
        // The four bytes fit even the smallest row here, the stride of 4 that width 1 gives.
        memcpy(rows.data(), awkward, sizeof awkward);
        memcpy(written.cm.pixels, rows.data(), rows.size());
        Bytes palette = varied_palette();
        ASSERT_EQ(bmp_write(path("trip.bmp").c_str(), &written.cm, palette.data()), 1);

        Bytes file = read_file(path("trip.bmp"));
        EXPECT_EQ(file.size(), HEADERS + rows.size());
        EXPECT_EQ(get_u32(file, 18), static_cast<uint32_t>(c.stride)) << "biWidth is the stride";

        Record back;
        Bytes palette_back(768, UNTOUCHED);
        auto [result, printed] = read_name(path("trip.bmp"), back, palette_back);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(printed, "");
        // The width that went in is not kept: 318 is stored as 320, so the record comes back with
        // both stride and width 320.
        EXPECT_EQ(sizes(back.cm), std::make_tuple(c.stride, c.stride, c.height));
        EXPECT_EQ(back.bytes(), rows);
        EXPECT_EQ(palette_back, palette);
    }
}

TEST_F(PictureFiles, ReadsRowsBottomFirstAndColoursFromBlueGreenRed) {
    Bytes rows = pattern_rows(8, 3);
    Record record;
    Bytes palette(768, UNTOUCHED);
    auto [result, printed] = read(make_bmp(8, 3, rows), record, palette);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(sizes(record.cm), std::make_tuple(8, 8, 3));
    EXPECT_EQ(record.bytes(), rows);
    Bytes colours(768);
    // Colour 100 is red 100, green 155 and blue 50. The three parts follow different rules, so a
    // reader that kept the stored order of blue, green, red would fail.
    for (int i = 0; i < 256; ++i) {  // the builder's colours
        colours[3 * i] = static_cast<uint8_t>(i);
        colours[3 * i + 1] = static_cast<uint8_t>(255 - i);
        colours[3 * i + 2] = static_cast<uint8_t>(i / 2);
    }
    EXPECT_EQ(palette, colours);
}

TEST_F(PictureFiles, TolerantReadsFillWhatTheFileLacks) {
    // 8 x 4 pixels: the file is 1078 + 32 bytes long.
    struct Case {
        const char* name;
        std::vector<Patch> patches;
        size_t keep = WHOLE_FILE;
    };
    // A cut at HEADERS + 13 leaves the bottom row of 8 bytes and 5 bytes of the row above it. A
    // cut at 30 is the shortest one here: biBitCount takes bytes 28 and 29, so the fields that
    // decide on the file are still whole, while colours and pixels are all missing.
    const Case cases[] = {
        {"whole file", {}},
        {"ends where the pixels begin", {}, HEADERS},
        {"ends inside the bottom row", {}, HEADERS + 3},
        {"ends after the bottom row", {}, HEADERS + 8},
        {"ends inside a middle row", {}, HEADERS + 13},
        {"one byte short", {}, HEADERS + 31},
        {"ends inside the information header", {}, 30},
        {"ends inside the colour table", {}, 54 + 4 * 10 + 2},
        {"bfOffBits further on", {{10, 4, 1090}}},
        {"bfOffBits at the colour table", {{10, 4, 54}}},
        {"bfOffBits 0", {{10, 4, 0}}},
        {"bfOffBits at the end", {{10, 4, 1110}}},
        {"bfOffBits past the end", {{10, 4, 5000}}},
        {"bfOffBits 7FFFFFFFh", {{10, 4, 0x7FFFFFFF}}},
        {"bfOffBits 80000000h", {{10, 4, 0x80000000}}},
        {"bfOffBits FFFFFFFFh", {{10, 4, 0xFFFFFFFF}}},
        {"bfSize, reserved and sizes ignored",
         {{2, 4, 0xDEADBEEF}, {6, 4, 0xFFFFFFFF}, {34, 4, 1}, {38, 4, 0xFFFFFFFF}}},
        {"biPlanes 0", {{26, 2, 0}}},
        {"compressed data taken as raw rows", {{30, 4, 1}}},
        {"biClrUsed and biClrImportant ignored", {{46, 4, 16}, {50, 4, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = make_bmp(8, 4, pattern_rows(8, 4), varied_palette());
        apply(file, c.patches, c.keep);
        // The old picture is larger than the new one and filled with 77h, so sizes or pixels left
        // over from it would show in the comparisons.
        Record record(16, 16, 0x77);  // an old picture, which the read replaces
        Bytes palette(768, UNTOUCHED);
        auto [result, printed] = read(file, record, palette);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(sizes(record.cm), std::make_tuple(8, 8, 4));
        // The expected bytes are worked out from the patched and cut file, so a new case needs
        // only its patches and its length.
        EXPECT_EQ(record.bytes(), expected_pixels(file, 8, 4));
        EXPECT_EQ(palette, expected_palette(file));
    }
}

TEST_F(PictureFiles, AShortColourTableIsReadOnIntoThePixels) {
    Bytes full = make_bmp(8, 2, pattern_rows(8, 2), varied_palette());
    // The headers, 16 colours, then the pixels.
    Bytes file = full;
    // This takes out bytes 118..1077, the 240 colours from number 16 on. What remains is 118 bytes
    // of headers and colours and 16 of pixels, 134 in all.
    file.erase(file.begin() + 54 + 16 * 4, file.begin() + HEADERS);
    put_u32(file, 10, 54 + 16 * 4);
    put_u32(file, 46, 16);
    Record record;
    Bytes palette(768, UNTOUCHED);
    auto [result, printed] = read(file, record, palette);
    ASSERT_EQ(result, 1);
    // The same 16 bytes serve twice, as colours 16 to 19 and as the pixels, so reading the colour
    // table past its end must not use them up.
    EXPECT_EQ(record.bytes(), expected_pixels(file, 8, 2));
    Bytes expected = expected_palette(file);
    EXPECT_EQ(palette, expected);
    // Colour 16 is made of the first pixel bytes, the colours past the file's end are black.
    EXPECT_EQ(Bytes(palette.begin() + 48, palette.begin() + 51),
              Bytes({file[118 + 2], file[118 + 1], file[118]}));
    // Colour 20 would start at 54 + 4 * 20 = 134, which is exactly the length of the file.
    EXPECT_EQ(Bytes(palette.begin() + 3 * 20, palette.end()), Bytes(768 - 3 * 20, 0));
}

// A pipe cannot seek: the reader skips forward by reading, and serves pixels that start inside the
// bytes it has already read from those. Each file reads the same from a pipe, from memory and from
// disk: pixels at 1078, inside a short colour table, past a gap, past the end, and in a file
// shorter than its headers.
TEST_F(PictureFiles, APipeAndMemoryReadAsTheSameFileOnDiskDoes) {
    Bytes picture = make_bmp(320, 200, pattern_rows(320, 200), varied_palette());
    // Works on a copy of the picture, so the cases do not affect one another. The offset goes in
    // before the cut; a length beyond the file's leaves it whole.
    auto with_offset = [&](uint32_t offset, size_t keep) {
        Bytes file = picture;
        put_u32(file, BF_OFF_BITS, offset);
        file.resize(keep < file.size() ? keep : file.size());
        return file;
    };
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"pixels at 1078", picture},
        {"pixels inside the colour table", with_offset(54 + 16 * 4, SIZE_MAX)},
        {"pixels after a gap", with_offset(HEADERS + 5000, SIZE_MAX)},
        {"pixels past the end", with_offset(70000, SIZE_MAX)},
        {"offset beyond 2^31", with_offset(0x80000000u, SIZE_MAX)},
        {"file shorter than its headers", with_offset(100, 600)},
    };
    std::string fifo = path("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record on_disk;
        Bytes disk_palette(768, UNTOUCHED);
        // The read from disk is the reference for the other two. Its ASSERT stands before the
        // thread starts, because leaving the loop with a running thread that has not been joined
        // would end the whole program.
        ASSERT_EQ(read(c.file, on_disk, disk_palette).first, 1);

        // Opening a named pipe waits until the other end is opened too, so writing and reading in
        // a single thread would stop for good at the first open.
        std::thread writer([&] { write_file(fifo, c.file); });
        Record piped;
        Bytes pipe_palette(768, UNTOUCHED);
        int result = read_name(fifo, piped, pipe_palette).first;
        writer.join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(piped.bytes(), on_disk.bytes());
        EXPECT_EQ(pipe_palette, disk_palette);

        // The source gets the address of this record, which in turn points into the case's file,
        // so both have to stay alive until bmp_read_from returns.
        BmpMemory memory = {c.file.data(), c.file.size(), 0};
        BmpSource source = bmp_memory_source(&memory);
        Record in_memory;
        Bytes memory_palette(768, UNTOUCHED);
        EXPECT_EQ(bmp_read_from(&source, &in_memory.cm, memory_palette.data()), 1);
        EXPECT_EQ(in_memory.bytes(), on_disk.bytes());
        EXPECT_EQ(memory_palette, disk_palette);
    }
}

TEST_F(PictureFiles, RefusedHeadersLeaveAnEmptyRecordAndThePaletteUntouched) {
    struct Case {
        const char* name;
        std::vector<Patch> patches;
        size_t keep = WHOLE_FILE;
    };
    // Cut at 28 bytes, the file has lost biBitCount, which then reads as 0 and is refused. The
    // type value is stored low byte first, so 4142h puts the letters BA into the file. Two
    // negative sizes are refused even where their product would do: -320 and -200 give a count of
    // +64000, and -1 by -1 gives a stride and count of 0.
    const Case cases[] = {
        {"type BA", {{0, 2, 0x4142}}},
        {"type MB", {{0, 2, 0x424D}}},
        {"empty file", {}, 0},
        {"BM alone", {}, 2},
        {"ends before biBitCount", {}, 28},
        {"12-byte information header", {{14, 4, 12}}},
        {"108-byte information header", {{14, 4, 108}}},
        {"124-byte information header", {{14, 4, 124}}},
        {"biSize 40 in its low half only", {{14, 4, 0x10028}}},
        {"24 bits", {{28, 2, 24}}},
        {"4 bits", {{28, 2, 4}}},
        {"1 bit", {{28, 2, 1}}},
        {"0 bits", {{28, 2, 0}}},
        {"8 bits in the low byte only", {{28, 2, 0x108}}},
        // Sizes no record can describe: refused before any allocation, without a message.
        {"width INT32_MAX", {width_of(INT32_MAX), height_of(1)}},
        {"stride 2^31", {width_of(INT32_MAX - 2), height_of(1)}},
        {"count 2^31", {width_of(65536), height_of(32768)}},
        {"count 2^32", {width_of(65536), height_of(65536)}},
        {"count 2^40", {width_of(1 << 20), height_of(1 << 20)}},
        {"both INT32_MAX", {width_of(INT32_MAX), height_of(INT32_MAX)}},
        {"count below INT32_MIN", {width_of(-65540), height_of(32769)}},  // stride -65536
        {"width INT32_MIN, height 2", {width_of(INT32_MIN), height_of(2)}},
        {"width 1, height INT32_MIN", {width_of(1), height_of(INT32_MIN)}},
        {"both INT32_MIN", {width_of(INT32_MIN), height_of(INT32_MIN)}},
        {"both negative", {width_of(-320), height_of(-200)}},
        {"both -1", {width_of(-1), height_of(-1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = make_bmp(8, 2, pattern_rows(8, 2));
        apply(file, c.patches, c.keep);
        // Unlike a missing file, a refused one costs the caller the old picture: the record ends
        // with all sizes 0 and no buffer.
        Record record(4, 4, 0x77);  // the old picture is released
        Bytes palette(768, UNTOUCHED);
        auto [result, printed] = read(file, record, palette);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(sizes(record.cm), std::make_tuple(0, 0, 0));
        EXPECT_EQ(record.cm.pixels, nullptr);
        EXPECT_EQ(palette, Bytes(768, UNTOUCHED));
        // The rule that the process entry asks, from the headers as the reader has them.
        Bytes headers(BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE, 0);
        // bmp_refusal needs a full set of header bytes, so a short file is copied over zeros. The
        // empty file gives headers that are all 0.
        std::copy_n(file.begin(), std::min(file.size(), headers.size()), headers.begin());
        EXPECT_NE(bmp_refusal(headers.data()), BMP_TAKEN);
    }
    // The same file without a patch is accepted, which shows that the refusals above come from the
    // patches and cuts and not from the file they start from.
    EXPECT_EQ(bmp_refusal(make_bmp(8, 2, pattern_rows(8, 2)).data()), BMP_TAKEN);
}

TEST_F(PictureFiles, AMissingFileLeavesTheRecordAndThePaletteAsTheyWere) {
    Record record(8, 2, 0x77);
    // Keeping the pointer shows that the old buffer itself stays in place; equal bytes alone could
    // also come from a new buffer with the same contents.
    uint8_t* held = record.cm.pixels;
    Bytes palette(768, UNTOUCHED);
    auto [result, printed] = read_name(path("missing.bmp"), record, palette);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(record.cm.pixels, held);
    EXPECT_EQ(sizes(record.cm), std::make_tuple(8, 8, 2));
    EXPECT_EQ(record.bytes(), Bytes(16, 0x77));
    EXPECT_EQ(palette, Bytes(768, UNTOUCHED));
}

TEST_F(PictureFiles, ACountWithoutABufferGivesNoPictureAndANegativeOneAMessage) {
    struct Case {
        int32_t width, height, stride;
        const char* printed;
    };
    // The stride is (width + 3) / 4 * 4 with division towards zero: -8 gives -5 / 4 = -1 and so
    // -4, times 3 rows -12. For -3 it is 0, and so is the count, which brings no message. All
    // these counts fit in 32 bits, the lowest being 2^30 * -2 = -2147483648 exactly.
    const Case cases[] = {
        {320, -200, 320, "ERROR in allocation of CM. -64000 \n\n"},  // rows stored top first
        {1, -1, 4, "ERROR in allocation of CM. -4 \n\n"},
        {-8, 3, -4, "ERROR in allocation of CM. -12 \n\n"},
        {INT32_MIN, 1, -2147483644, "ERROR in allocation of CM. -2147483644 \n\n"},
        {1 << 30, -2, 1 << 30, "ERROR in allocation of CM. -2147483648 \n\n"},
        {0, 200, 0, ""},
        {320, 0, 320, ""},
        {-3, 5, 0, ""},
        {0, -5, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Two different characters show how many were read: if none was, the next one is x, and
        // after the single read that follows the message it is y. Each case feeds them anew,
        // because the check at its end uses one up.
        feed_stdin("xy");
        Bytes file = make_bmp(8, 2, pattern_rows(8, 2));
        apply(file, {width_of(c.width), height_of(c.height)}, WHOLE_FILE);
        Record record(4, 4, 0x77);
        Bytes palette(768, UNTOUCHED);
        auto [result, printed] = read(file, record, palette);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(printed, c.printed);
        // The sizes from the header stay in the record here, where a refused header leaves zeros.
        // A caller therefore has to go by the result or the pointer, not by the sizes.
        EXPECT_EQ(sizes(record.cm), std::make_tuple(c.stride, c.width, c.height));
        EXPECT_EQ(record.cm.pixels, nullptr);
        EXPECT_EQ(palette, Bytes(768, UNTOUCHED));
        // After the message exactly one character has been read and thrown away.
        EXPECT_EQ(getchar(), *c.printed ? 'y' : 'x');
    }
}

TEST_F(PictureFiles, BmpWriteReportsAFileItCannotOpen) {
    Record record(8, 2, 0x42);
    Bytes palette = varied_palette();
    // The first target lies in a folder that does not exist, and the second is itself a folder, so
    // neither can be opened for writing.
    for (const std::string& target : {path("no-such-folder/out.bmp"), dir.path().string()}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(bmp_write(target.c_str(), &record.cm, palette.data()), 0);
    }
    // A failed write must not create the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(path("no-such-folder")));
}

TEST_F(PictureFiles, BmpWriteReportsADeviceThatTakesNoData) {
    // The device opens, and takes no data.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    // A large picture fails in a block write, a small one only when the buffer is flushed.
    for (auto [width, height] : {std::pair{320, 200}, std::pair{8, 2}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        Record record(width, height, 0x42);
        Bytes palette = varied_palette();
        // For the 8 x 2 picture the whole file is 1094 bytes, which can all sit in the stream's
        // buffer with every write reported as good. The writer gets 0 here only by checking the
        // flush or close as well.
        EXPECT_EQ(bmp_write("/dev/full", &record.cm, palette.data()), 0);
    }
}

TEST_F(PictureFiles, BmpWriteReplacesTheWholeOfAnExistingFile) {
    // The old file is far longer than the new one of 1078 + 16 = 1094 bytes, so a writer that did
    // not cut it off would leave EEh bytes at the end.
    write_file(path("old.bmp"), Bytes(100000, 0xEE));
    Record record(8, 2, 0x42);
    Bytes palette = varied_palette();
    ASSERT_EQ(bmp_write(path("old.bmp").c_str(), &record.cm, palette.data()), 1);
    EXPECT_EQ(read_file(path("old.bmp")), expected_file(record, palette));
}

TEST_F(PictureFiles, CmAllocGivesAZeroedBufferOfStrideTimesHeight) {
    struct Case {
        int32_t width, height, stride;
        size_t count;
    };
    const Case cases[] = {
        {320, 200, 320, 64000}, {318, 1, 320, 320}, {1, 1, 4, 4},   {2, 3, 4, 12},
        {3, 3, 4, 12},          {4, 1, 4, 4},       {5, 2, 8, 16},  {0, 0, 0, 0},
        {0, 10, 0, 0},          {10, 0, 12, 0},     {-3, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The old buffer has 16 bytes, as many as the 5 x 2 case needs, so the allocator may hand
        // the same block out again. The 77h fill would then show through if the new buffer were
        // not cleared.
        Record record(4, 4, 0x77);  // cm_alloc releases this buffer first
        record.cm.width = c.width;
        record.cm.height = c.height;
        testing::internal::CaptureStdout();
        cm_alloc(&record.cm);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(sizes(record.cm), std::make_tuple(c.stride, c.width, c.height));
        // A count of 0 gives no buffer at all, though the stride is still worked out: width 10
        // with height 0 leaves stride 12.
        if (c.count == 0) {
            EXPECT_EQ(record.cm.pixels, nullptr);
        } else {
            ASSERT_NE(record.cm.pixels, nullptr);
            EXPECT_EQ(record.bytes(), Bytes(c.count, 0));
        }
    }
}

TEST_F(PictureFiles, CmAllocGivesNothingAndSaysNothingForACountNoRecordHolds) {
    // These counts lie outside the 32-bit range, and a product formed in 32 bits could hide that:
    // 65536 * 65536 would wrap to 0, and the stride -2147483644 times 2 would wrap to 8. A
    // negative count that does fit takes the other path, with a message and a wait for a
    // character.
    const std::pair<int32_t, int32_t> cases[] = {
        {INT32_MAX, 2}, {65536, 65536}, {INT32_MIN, 2}, {2, INT32_MIN}};
    for (auto [width, height] : cases) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        feed_stdin("x");
        Record record;
        record.cm.width = width;
        record.cm.height = height;
        testing::internal::CaptureStdout();
        cm_alloc(&record.cm);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(record.cm.pixels, nullptr);
        EXPECT_EQ(getchar(), 'x');  // nothing was read from standard input
    }
}

TEST(PictureRecord, CmInitEmptiesWithoutReleasingAndCmFreeKeepsTheSizes) {
    uint8_t not_from_the_heap[4];
    // The pixel pointer leads to an array on the stack. Passing it to the heap's release function
    // would be undefined, so the record must never reach cm_free or cm_alloc before cm_init has
    // emptied it.
    CM record = {7, 5, 3, not_from_the_heap};
    cm_init(&record);  // must not release what it finds
    EXPECT_EQ(sizes(record), std::make_tuple(0, 0, 0));
    EXPECT_EQ(record.pixels, nullptr);

    record.width = 6;
    record.height = 2;
    // This is allowed only because cm_init has set the pointer to null; cm_alloc releases what it
    // finds there first. Width 6 gives stride 8, and the buffer has 8 * 2 = 16 bytes.
    cm_alloc(&record);
    ASSERT_NE(record.pixels, nullptr);
    cm_free(&record);
    EXPECT_EQ(record.pixels, nullptr);
    // Sizes other than 0 do not mean that a buffer is there; after cm_free only the null pointer
    // tells. Because the pointer is cleared, the second call below finds nothing to release.
    EXPECT_EQ(sizes(record), std::make_tuple(8, 6, 2));
    cm_free(&record);  // an empty record: nothing happens
    EXPECT_EQ(record.pixels, nullptr);
    EXPECT_EQ(sizes(record), std::make_tuple(8, 6, 2));
}

}  // namespace
