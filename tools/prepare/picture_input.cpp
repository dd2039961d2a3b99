// The file is read whole and its format told by its first bytes, never by its name: a photo
// saved as .png by a program that wrote a JPEG still reads. Formats that nobody brings to the lens
// (PSD, TGA, HDR, PIC, PNM) are named in the refusal, so that the user knows what to convert.
#include "prepare/picture_input.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <vector>

#include "prepare/decoders.h"

namespace prepare {
namespace {

const char* const FORMATS_READ = "it reads PNG, JPEG, GIF, WebP and BMP";

enum class Format { png, jpeg, gif, webp, bmp, unknown };

struct Signature {
    size_t at;
    const char* bytes;
    size_t length;
};

bool has(const uint8_t* data, size_t size, Signature s) {
    return size >= s.at + s.length && memcmp(data + s.at, s.bytes, s.length) == 0;
}

Format format_of(const uint8_t* data, size_t size) {
    if (has(data, size, {0, "\x89PNG\r\n\x1a\n", 8})) {
        return Format::png;
    }
    if (has(data, size, {0, "\xff\xd8\xff", 3})) {
        return Format::jpeg;
    }
    if (has(data, size, {0, "GIF87a", 6}) || has(data, size, {0, "GIF89a", 6})) {
        return Format::gif;
    }
    if (has(data, size, {0, "RIFF", 4}) && has(data, size, {8, "WEBP", 4})) {
        return Format::webp;
    }
    if (has(data, size, {0, "BM", 2})) {
        return Format::bmp;
    }
    return Format::unknown;
}

bool ends_with_any_case(const std::string& name, const char* ending) {
    size_t length = strlen(ending);
    return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, ending) == 0;
}

// The formats left out, by their signatures; TGA has none but an optional footer, so its name's
// ending tells it too.
const char* dropped_format(const uint8_t* data, size_t size, const std::string& name) {
    if (has(data, size, {0, "8BPS", 4})) {
        return "PSD";
    }
    if (has(data, size, {0, "#?RADIANCE", 10}) || has(data, size, {0, "#?RGBE", 6})) {
        return "HDR";
    }
    if (has(data, size, {0, "\x53\x80\xf6\x34", 4})) {
        return "PIC";
    }
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' && isspace(data[2]) != 0) {
        return "PNM";
    }
    constexpr size_t FOOTER = 18;
    if ((size >= FOOTER && memcmp(data + size - FOOTER, "TRUEVISION-XFILE.", FOOTER) == 0) ||
        ends_with_any_case(name, ".tga")) {
        return "TGA";
    }
    return nullptr;
}

std::string not_read(const uint8_t* data, size_t size, const std::string& name) {
    const char* dropped = dropped_format(data, size, name);
    if (dropped) {
        const char* article = dropped[0] == 'H' ? "an " : "a ";
        return std::string("not a picture lens-prepare reads (") + article + dropped + " file); " +
               FORMATS_READ;
    }
    return std::string("not a picture lens-prepare reads; ") + FORMATS_READ;
}

// A photo's file and its decoded pixels take tens of megabytes, which the kernel otherwise hands
// over 4 KiB at a time, a fault for each where they are first written: asked for in huge pages,
// the part of a buffer that they can hold takes a fault each 2 MiB. Only advice, which the kernel
// may ignore.
void ask_for_huge_pages(void* buffer, size_t size) {
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(HUGE_PAGE - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}

uint32_t be16(const uint8_t* at) {
    return uint32_t{at[0]} << 8 | at[1];
}

uint32_t be32(const uint8_t* at) {
    return be16(at) << 16 | be16(at + 2);
}

uint32_t le_bytes(const uint8_t* at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

// What a file's first bytes tell of the picture's size: more of them are needed, the size, no
// size because the file is broken (its decoder says how), or a size that only a later part holds.
enum class Peek { more, known, broken, later };

struct Declared {
    int64_t width = 0;
    int64_t height = 0;
};

// A JPEG's size is in its frame header, after any number of segments.
Peek peek_jpeg(const uint8_t* data, size_t size, Declared* declared) {
    size_t at = 2;
    for (;;) {
        while (at < size && data[at] == 0xff && at + 1 < size && data[at + 1] == 0xff) {
            ++at;  // fill bytes
        }
        if (at + 4 > size) {
            return Peek::more;
        }
        if (data[at] != 0xff) {
            return Peek::later;  // bytes between segments, which the decoder passes over
        }
        uint8_t marker = data[at + 1];
        bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 9 > size) {
                return Peek::more;
            }
            declared->height = be16(data + at + 5);
            declared->width = be16(data + at + 7);
            return Peek::known;
        }
        if (marker == 0xda || marker == 0xd9) {
            return Peek::broken;  // data before any frame: the decoder says what is wrong
        }
        bool alone = marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8);
        at += alone ? 2 : 2 + be16(data + at + 2);
    }
}

Peek peek_webp(const uint8_t* data, size_t size, Declared* declared) {
    if (size < 30) {
        return Peek::more;
    }
    const uint8_t* chunk = data + 12;
    if (memcmp(chunk, "VP8X", 4) == 0) {
        declared->width = int64_t{1} + le_bytes(chunk + 12, 3);
        declared->height = int64_t{1} + le_bytes(chunk + 15, 3);
    } else if (memcmp(chunk, "VP8L", 4) == 0) {
        uint32_t bits = le_bytes(chunk + 9, 4);
        declared->width = 1 + (bits & 0x3fff);
        declared->height = 1 + ((bits >> 14) & 0x3fff);
    } else if (memcmp(chunk, "VP8 ", 4) == 0) {
        declared->width = le_bytes(chunk + 14, 2) & 0x3fff;
        declared->height = le_bytes(chunk + 16, 2) & 0x3fff;
    } else {
        return Peek::broken;
    }
    return Peek::known;
}

Peek peek(Format format, const uint8_t* data, size_t size, Declared* declared) {
    switch (format) {
        case Format::png:
            if (size < 24) {
                return Peek::more;
            }
            if (memcmp(data + 12, "IHDR", 4) != 0) {
                return Peek::broken;
            }
            declared->width = be32(data + 16);
            declared->height = be32(data + 20);
            return Peek::known;
        case Format::jpeg:
            return peek_jpeg(data, size, declared);
        case Format::gif:
            if (size < 10) {
                return Peek::more;
            }
            declared->width = le_bytes(data + 6, 2);
            declared->height = le_bytes(data + 8, 2);
            // A screen of no size takes its frame's, which comes later.
            return declared->width && declared->height ? Peek::known : Peek::later;
        case Format::webp:
            return peek_webp(data, size, declared);
        case Format::bmp:
            if (size < 26) {
                return Peek::more;
            }
            return bmp_declared_size(data, size, &declared->width, &declared->height)
                       ? Peek::known
                       : Peek::broken;
        case Format::unknown:
            break;
    }
    return Peek::broken;
}

// Where a picture's header lies further into its file than this, the file is left to its
// decoder.
constexpr size_t HEADER_SEARCH = size_t{64} << 20;
// The most a picture's file holds for each pixel, in any of the formats (16-bit RGBA PNG stored
// without compression, 8 bytes; a JPEG of four channels at its worst, 14), beyond its metadata.
constexpr int64_t MOST_BYTES_A_PIXEL = 16;
constexpr int64_t MOST_METADATA = int64_t{64} << 20;

std::string file_too_large() {
    return "too large: more than " + std::to_string(MAX_FILE_BYTES >> 20) +
           " MiB, more than any picture lens-prepare reads takes";
}

// Reads until the header has told the picture's size, refuses a size beyond the bounds before
// anything more is read, and then reads on only as far as a picture of that size can reach, so
// that a pipe serves as well as a file and no endless source is read for nothing. A regular
// file's size is known, and its bytes go straight into place. Bytes that begin no picture read
// are not read on: what was read tells the refusal. A PNG's decoder reads the rest itself, as it
// needs it: `streams` is then set, and `bytes` holds what was read before.
bool read_start(FILE* file, const ReadRequest& request, std::vector<uint8_t>* bytes, bool* streams,
                std::string* why) {
    struct stat status;
    bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    if (regular && status.st_size > MAX_FILE_BYTES) {
        *why = file_too_large();
        return false;
    }
    int64_t limit = MAX_FILE_BYTES;
    bool header_read = false;
    uint8_t block[1 << 16];
    while (static_cast<int64_t>(bytes->size()) < limit) {
        size_t want = static_cast<size_t>(
            std::min<int64_t>(sizeof block, limit - static_cast<int64_t>(bytes->size())));
        size_t got = fread(block, 1, want, file);
        if (got == 0) {
            break;
        }
        bytes->insert(bytes->end(), block, block + got);
        Format format = format_of(bytes->data(), bytes->size());
        if (format == Format::unknown) {
            return true;
        }
        if (header_read) {
            continue;
        }
        Declared declared;
        Peek seen = peek(format, bytes->data(), bytes->size(), &declared);
        if (seen == Peek::more && bytes->size() < HEADER_SEARCH) {
            continue;
        }
        header_read = true;
        if (seen == Peek::broken) {
            return true;
        }
        if (seen == Peek::known) {
            if (!declared_size_allowed(declared.width, declared.height, request, why)) {
                return false;
            }
            if (format == Format::png) {
                *streams = true;
                return true;
            }
            limit = std::min(limit,
                             MOST_METADATA + declared.width * declared.height * MOST_BYTES_A_PIXEL);
        }
        if (regular) {
            size_t size = static_cast<size_t>(std::min<int64_t>(status.st_size, limit));
            bytes->reserve(size);
            ask_for_huge_pages(bytes->data(), size);
        }
    }
    if (ferror(file)) {
        *why = strerror(errno);
        return false;
    }
    if (!regular && limit == MAX_FILE_BYTES && static_cast<int64_t>(bytes->size()) >= limit &&
        fgetc(file) != EOF) {
        *why = file_too_large();
        return false;
    }
    return true;
}

std::string with_thousands(int64_t number) {
    std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace

bool declared_size_allowed(int64_t width, int64_t height, const ReadRequest& request,
                           std::string* why) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0) {
        *why = "has no pixels: " + size;
        return false;
    }
    if (width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) {
        *why = "too large: " + size + ", the limit is " + with_thousands(MAX_PICTURE_SIDE) +
               " pixels on a side";
        return false;
    }
    if (width * height > request.max_pixels) {
        *why = "too large: " + size + ", the limit is " + with_thousands(request.max_pixels) +
               " pixels (" + with_thousands(request.max_pixels >> 20) + " megapixels)";
        return false;
    }
    return true;
}

bool allocate_picture(int declared_width, int declared_height, int width, int height,
                      SourcePicture* picture, std::string* why) {
    picture->declared_width = declared_width;
    picture->declared_height = declared_height;
    picture->width = width;
    picture->height = height;
    size_t size = static_cast<size_t>(width) * height * 4;
    picture->rgba.reset(static_cast<uint8_t*>(calloc(size, 1)));
    if (!picture->rgba) {
        *why = "not enough memory";
        return false;
    }
    ask_for_huge_pages(picture->rgba.get(), size);
    return true;
}

std::string cut_short_after(int64_t rows) {
    // A progressive JPEG ends its scans before its first row is made: all its rows are there,
    // coarser.
    return rows > 0 ? "cut short after row " + with_thousands(rows) : "cut short";
}

bool decode_picture(const uint8_t* bytes, size_t size, const std::string& name,
                    const ReadRequest& request, SourcePicture* picture, std::string* why) {
    if (size == 0) {
        *why = "empty file";
        return false;
    }
    Format format = format_of(bytes, size);
    Declared declared;
    if (peek(format, bytes, size, &declared) == Peek::known &&
        !declared_size_allowed(declared.width, declared.height, request, why)) {
        return false;
    }
    switch (format) {
        case Format::png:
            return decode_png(bytes, size, request, picture, why);
        case Format::jpeg:
            return decode_jpeg(bytes, size, request, picture, why);
        case Format::gif:
            return decode_gif(bytes, size, request, picture, why);
        case Format::webp:
            return decode_webp(bytes, size, request, picture, why);
        case Format::bmp:
            return decode_bmp(bytes, size, request, picture, why);
        case Format::unknown:
            break;
    }
    *why = not_read(bytes, size, name);
    return false;
}

bool read_picture(const std::string& path, const ReadRequest& request, SourcePicture* picture,
                  std::string* why) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *why = strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    bool read = false;
    bool streams = false;
    try {
        read = read_start(file, request, &bytes, &streams, why);
        if (read && streams) {
            read = decode_png_stream(bytes.data(), bytes.size(), file, request, picture, why);
            if (!read && ferror(file)) {
                *why = strerror(errno);
            }
            fclose(file);
            return read;
        }
    } catch (const std::bad_alloc&) {
        *why = "not enough memory";
    }
    fclose(file);
    return read && decode_picture(bytes.data(), bytes.size(), path, request, picture, why);
}

}  // namespace prepare
