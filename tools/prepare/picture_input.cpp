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

// What is read before the format is known: enough for every signature.
constexpr size_t FIRST_READ_BYTES = size_t{1} << 16;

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

// Reads to the end, so that a pipe serves as well as a file; a regular file's size is known, and
// its bytes go straight into place. Bytes that begin no picture read are not read on: what was
// read tells the refusal, and /dev/zero is no endless read.
bool read_whole(FILE* file, std::vector<uint8_t>* bytes, std::string* why) {
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size <= MAX_FILE_BYTES) {
        size_t size = static_cast<size_t>(status.st_size);
        bytes->reserve(size);
        ask_for_huge_pages(bytes->data(), size);
        size_t head = std::min(size, FIRST_READ_BYTES);
        bytes->resize(head);
        bytes->resize(fread(bytes->data(), 1, head, file));
        if (ferror(file)) {
            *why = strerror(errno);
            return false;
        }
        if (bytes->size() < head || format_of(bytes->data(), bytes->size()) == Format::unknown) {
            return true;
        }
        bytes->resize(size);
        bytes->resize(head + fread(bytes->data() + head, 1, size - head, file));
    }
    uint8_t block[FIRST_READ_BYTES];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        if (static_cast<int64_t>(bytes->size() + got) > MAX_FILE_BYTES) {
            *why = "too large: more than " + std::to_string(MAX_FILE_BYTES >> 20) +
                   " MiB, more than any picture lens-prepare reads takes";
            return false;
        }
        bytes->insert(bytes->end(), block, block + got);
        if (format_of(bytes->data(), bytes->size()) == Format::unknown) {
            return true;
        }
    }
    if (ferror(file)) {
        *why = strerror(errno);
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
    switch (format_of(bytes, size)) {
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
    try {
        read = read_whole(file, &bytes, why);
    } catch (const std::bad_alloc&) {
        *why = "not enough memory";
    }
    fclose(file);
    return read && decode_picture(bytes.data(), bytes.size(), path, request, picture, why);
}

}  // namespace prepare
