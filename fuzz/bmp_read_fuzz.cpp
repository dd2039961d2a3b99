// Hands each input to `bmp_read_from` from memory, then to `load_picture` as the program's picture,
// and aborts as soon as either makes of it something other than what its bytes call for
// (bmp_expectation.h). The sanitizers watch every buffer on the way; the checks below add what they
// cannot see: results, record fields, untouched palettes, the screen, the DAC and the message.
#include "fuzz_target.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bmp_expectation.h"
#include "pc/pc.h"
#include "program/display/display.h"
#include "program/driver/driver.h"
#include "program/picture/bmp.h"

namespace {

// The largest picture, in bytes of pixels, that an input may make the reader allocate; inputs
// whose header asks for more are skipped. Fuzzing keeps it small so that a mutated header does not
// spend seconds filling gigabytes; the replay lifts it, so every committed case runs in full.
int64_t fuzz_pixel_budget = int64_t{1} << 20;

// For the load, the input lives in an in-memory file that the program opens by name, as it would a
// picture.
int input_fd = -1;
char input_name[40];

[[noreturn]] void fail(const char* broken) {
    fprintf(stderr, "bmp_read_fuzz: broken: %s\n", broken);
    abort();
}

void require(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

int memory_file(const char* name) {
    int fd = memfd_create(name, 0);
    require(fd >= 0, "an in-memory file can be made");
    return fd;
}

void put_input(const uint8_t* data, size_t size) {
    require(ftruncate(input_fd, 0) == 0, "the input file can be emptied");
    size_t done = 0;
    while (done < size) {
        ssize_t put = pwrite(input_fd, data + done, size - done, static_cast<off_t>(done));
        require(put > 0, "the input reaches its file");
        done += static_cast<size_t>(put);
    }
}

// Standard output goes to an in-memory file, so that each call's message can be compared.
void start_capture() {
    fflush(stdout);
    require(ftruncate(STDOUT_FILENO, 0) == 0 && lseek(STDOUT_FILENO, 0, SEEK_SET) == 0,
            "standard output can be emptied");
}

struct Message {
    char text[128];
    size_t length;
};

Message end_capture() {
    fflush(stdout);
    Message message;
    off_t length = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    size_t wanted = static_cast<size_t>(length) < sizeof message.text - 1
                        ? static_cast<size_t>(length)
                        : sizeof message.text - 1;
    ssize_t got = pread(STDOUT_FILENO, message.text, wanted, 0);
    message.text[got > 0 ? got : 0] = '\0';
    message.length = static_cast<size_t>(length);
    return message;
}

void require_message(const BmpExpectation& e, const Message& printed) {
    char text[128];
    size_t length = expected_message(e, text, sizeof text);
    require(printed.length == length && memcmp(printed.text, text, length) == 0,
            "the allocation message is printed for a negative count, and nothing else");
}

// Bytes unlikely to be what a read writes, so that a stray write shows.
void fill_canary(uint8_t* bytes, size_t count) {
    static uint8_t canary[SCREEN_BYTES];
    static bool made = false;
    if (!made) {
        for (size_t i = 0; i < sizeof canary; ++i) {
            canary[i] = static_cast<uint8_t>(0xA5 ^ (i * 151));
        }
        made = true;
    }
    memcpy(bytes, canary, count);
}

bool all_bytes_are(const uint8_t* bytes, size_t count, uint8_t value) {
    static uint8_t block[1 << 16];
    if (block[0] != value) {
        memset(block, value, sizeof block);
    }
    for (size_t done = 0; done < count; done += sizeof block) {
        size_t part = count - done < sizeof block ? count - done : sizeof block;
        if (memcmp(bytes + done, block, part) != 0) {
            return false;
        }
    }
    return true;
}

void require_pixels(const CM& picture, const BmpExpectation& e, const uint8_t* data, size_t size) {
    require(picture.pixels != nullptr, "a read leaves a buffer");
    require(picture.width > 0 && picture.height > 0, "a read picture has a size");
    require(picture.stride % 4 == 0 && picture.stride >= picture.width &&
                picture.stride - picture.width < 4,
            "stride is width rounded up to a multiple of 4");
    size_t stride = static_cast<size_t>(picture.stride);
    size_t count = stride * static_cast<size_t>(picture.height);
    require(malloc_usable_size(picture.pixels) >= count, "the buffer holds stride x height bytes");
    // The sanitizer sees an access outside the buffer at either end.
    volatile uint8_t first = picture.pixels[0];
    volatile uint8_t last = picture.pixels[count - 1];
    (void)first;
    (void)last;
    for (int32_t row = 0; row < picture.height; ++row) {
        const uint8_t* bytes = picture.pixels + static_cast<size_t>(row) * stride;
        RowSource source = expected_row_source(size, e, row);
        size_t in_file = source.bytes_in_file;
        require(in_file == 0 || memcmp(bytes, data + source.file_offset, in_file) == 0,
                "each row holds its bytes of the file, bottom row first");
        require(all_bytes_are(bytes + in_file, stride - in_file, EXPECTED_MISSING_PIXEL),
                "pixels beyond the end of the file are 255");
    }
}

void require_record(const CM& picture, const BmpExpectation& e, const uint8_t* data, size_t size) {
    require(picture.stride == e.stride && picture.width == e.width && picture.height == e.height,
            "the record's sizes are the header's, or 0 for a refused file");
    if (e.outcome == BmpOutcome::read) {
        require_pixels(picture, e, data, size);
    } else {
        require(picture.pixels == nullptr, "a failed read leaves the record empty");
    }
}

int read_directly(const uint8_t* data, size_t size, const BmpExpectation& e) {
    // The record already holds a picture: the read must release it (a leak shows otherwise).
    CM picture;
    cm_init(&picture);
    picture.width = 8;
    picture.height = 8;
    cm_alloc(&picture);
    require(picture.pixels != nullptr, "the earlier picture has its buffer");

    uint8_t* colours = static_cast<uint8_t*>(malloc(EXPECTED_PALETTE_BYTES));
    uint8_t before[EXPECTED_PALETTE_BYTES];
    require(colours != nullptr, "the palette has its buffer");
    fill_canary(colours, EXPECTED_PALETTE_BYTES);
    memcpy(before, colours, sizeof before);

    start_capture();
    BmpMemory memory = {data, size, 0};
    BmpSource source = bmp_memory_source(&memory);
    int result = bmp_read_from(&source, &picture, colours);
    require_message(e, end_capture());

    require(result == 0 || result == 1, "bmp_read returns 0 or 1");
    require(result == (e.outcome == BmpOutcome::read ? 1 : 0),
            "bmp_read succeeds exactly when the header describes a picture");
    require_record(picture, e, data, size);
    uint8_t wanted[EXPECTED_PALETTE_BYTES];
    if (result == 1) {
        expected_palette(data, size, wanted);
    } else {
        memcpy(wanted, before, sizeof wanted);
    }
    require(memcmp(colours, wanted, sizeof wanted) == 0,
            "the palette is the colour table after a read, and untouched otherwise");
    cm_free(&picture);
    free(colours);
    return result;
}

void release_buffers() {
    free(source_picture);
    free(background);
    source_picture = nullptr;
    background = nullptr;
}

void dac_as_loaded(const uint8_t* colours, uint8_t* rgb) {
    for (int i = 0; i < EXPECTED_PALETTE_BYTES; ++i) {
        rgb[i] = pc::dac_component_to_8bit(static_cast<uint8_t>(colours[i] >> 2));
    }
}

// The program's load of the same file: the same outcome, and on success the same 64,000 bytes in
// both buffers and on the screen, and the colours in the DAC.
void load_as_the_program_does(const uint8_t* data, size_t size, const BmpExpectation& e,
                              int read_result) {
    static uint8_t screen_before[SCREEN_BYTES];
    static uint8_t wanted_screen[SCREEN_BYTES];
    uint8_t palette_before[PALETTE_BYTES];
    uint8_t dac_before[PALETTE_BYTES];
    fill_canary(palette, PALETTE_BYTES);
    memcpy(palette_before, palette, PALETTE_BYTES);
    fill_canary(screen, SCREEN_BYTES);
    memcpy(screen_before, screen, SCREEN_BYTES);
    pc::dac_palette_rgb8(dac_before);

    start_capture();
    int loaded = load_picture(input_name);
    require_message(e, end_capture());
    require(loaded == read_result, "load_picture succeeds exactly when bmp_read does");

    uint8_t dac_after[PALETTE_BYTES];
    pc::dac_palette_rgb8(dac_after);
    if (loaded) {
        expected_screen(data, size, e, wanted_screen);
        require(source_picture && memcmp(source_picture, wanted_screen, SCREEN_BYTES) == 0,
                "source_picture holds the record's first 64,000 bytes, then zeros");
        require(background && memcmp(background, wanted_screen, SCREEN_BYTES) == 0,
                "background holds what source_picture holds");
        require(memcmp(screen, wanted_screen, SCREEN_BYTES) == 0, "the screen shows the picture");
        uint8_t wanted_palette[PALETTE_BYTES];
        uint8_t wanted_dac[PALETTE_BYTES];
        expected_palette(data, size, wanted_palette);
        dac_as_loaded(wanted_palette, wanted_dac);
        require(memcmp(palette, wanted_palette, PALETTE_BYTES) == 0, "palette is the colour table");
        require(memcmp(dac_after, wanted_dac, PALETTE_BYTES) == 0, "the DAC holds the palette");
    } else {
        require(memcmp(palette, palette_before, PALETTE_BYTES) == 0,
                "a failed load leaves palette alone");
        require(memcmp(screen, screen_before, SCREEN_BYTES) == 0,
                "a failed load leaves the screen alone");
        require(memcmp(dac_after, dac_before, PALETTE_BYTES) == 0,
                "a failed load leaves the DAC alone");
    }
    release_buffers();
}

}  // namespace

void fuzz_replay_in_full() {
    fuzz_pixel_budget = INT64_MAX;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // cm_alloc waits for a key after its message; an empty standard input answers at once.
    require(freopen("/dev/null", "r", stdin) != nullptr, "standard input can be emptied");
    require(dup2(memory_file("bmp_read_fuzz-stdout"), STDOUT_FILENO) == STDOUT_FILENO,
            "standard output can be captured");
    input_fd = memory_file("bmp_read_fuzz-input");
    snprintf(input_name, sizeof input_name, "/proc/self/fd/%d", input_fd);
    pc::power_on();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BmpExpectation e = expect_bmp(data, size);
    if (e.outcome == BmpOutcome::read && e.byte_count > fuzz_pixel_budget) {
        return -1;  // not worth its time; libFuzzer keeps such an input out of the corpus
    }
    put_input(data, size);
    int result = read_directly(data, size, e);
    load_as_the_program_does(data, size, e, result);
    return 0;
}
