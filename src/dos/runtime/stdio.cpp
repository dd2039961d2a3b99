// Buffered streams over DOS file handles, and the exit.
//
// DOS calls, interrupt 21h (AH = function; data through DS:DX, here the transfer buffer):
//   3Ch create or truncate (CX = 0 attributes), 3Dh open (AL = 0 read), 3Eh close (BX = handle),
//   3Fh read and 40h write (BX = handle, CX = count; AX = bytes moved), 41h delete a file, 42h
//   seek (AL = 0 from the start or 1 from the position, CX:DX = offset), 4Ch end the program
//   (AL = status), 56h rename (the new name at ES:DI; refused when it exists), 5Bh create a new
//   file (CX = 0 attributes; refused when it exists). The carry flag reports an error.
// DOS moves the bytes unchanged on a file handle. Files are binary streams; standard output and
// standard error are text streams, whose line ends go out as CR LF, as a DOS console and DOS's
// own text files have them, whether they reach the console or a redirection.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos/extender/real_mode.h"
#include "dos/runtime/runtime.h"

namespace {

constexpr int MAX_STREAMS = 4;
constexpr size_t BUFFER_BYTES = 4096;
static_assert(BUFFER_BYTES <= DOS_TRANSFER_BYTES,
              "a buffer passes whole through the transfer buffer");
constexpr uint16_t STANDARD_INPUT = 0;
constexpr uint16_t STANDARD_OUTPUT = 1;
constexpr uint16_t STANDARD_ERROR = 2;
constexpr uint16_t DOS_ACCESS_DENIED = 5;

}  // namespace

struct FILE {
    bool open;
    bool writing;
    bool failed;  // a write that did not reach DOS
    bool text;    // line feeds written as CR LF
    uint16_t handle;
    uint8_t* buffer;
    size_t start;  // reading: the next unread byte
    size_t end;    // reading: the end of what was read; writing: of what waits to be written
};

namespace {

uint8_t buffers[MAX_STREAMS][BUFFER_BYTES];
FILE streams[MAX_STREAMS];

cpu_regs handle_call(uint32_t function, uint16_t handle, uint32_t count) {
    cpu_regs regs = {};
    regs.eax = function << 8;
    regs.ebx = handle;
    regs.ecx = count;
    regs.edx = 0;
    return regs;
}

bool write_out(FILE* file) {
    if (file->end == 0) {
        return !file->failed;
    }
    memcpy(dos_transfer_buffer, file->buffer, file->end);
    cpu_regs regs = handle_call(0x40, file->handle, static_cast<uint32_t>(file->end));
    bool called = dos_call(&regs);
    if (!called || (regs.eax & 0xFFFF) != file->end) {
        // DOS writes what fits on the disk and says how much.
        errno = called ? ENOSPC : dos_error_number(static_cast<uint16_t>(regs.eax));
        file->failed = true;
    }
    file->end = 0;
    return !file->failed;
}

size_t read_in(FILE* file) {
    cpu_regs regs = handle_call(0x3F, file->handle, BUFFER_BYTES);
    size_t got = dos_call(&regs) ? regs.eax & 0xFFFF : 0;
    memcpy(file->buffer, dos_transfer_buffer, got);
    file->start = 0;
    file->end = got;
    return got;
}

FILE* free_stream() {
    for (FILE& file : streams) {
        if (!file.open) {
            return &file;
        }
    }
    return 0;
}

// 0, or the error code DOS gave.
uint16_t rename_call(const char* from, size_t from_length, const char* to, size_t to_length) {
    memcpy(dos_transfer_buffer, from, from_length + 1);
    memcpy(dos_transfer_buffer + from_length + 1, to, to_length + 1);
    cpu_regs regs = {};
    regs.eax = 0x5600;
    regs.edi = static_cast<uint32_t>(from_length + 1);
    return dos_call(&regs) ? 0 : static_cast<uint16_t>(regs.eax);
}

FILE* open_stream(FILE* file, uint16_t handle, bool writing, bool text) {
    *file = FILE{true, writing, false, text, handle, buffers[file - streams], 0, 0};
    return file;
}

// The bytes into the stream's buffer, which goes to DOS whenever it is full; how many went in.
size_t put_raw(FILE* file, const uint8_t* from, size_t count) {
    size_t done = 0;
    while (done < count) {
        if (file->end == BUFFER_BYTES && !write_out(file)) {
            break;
        }
        size_t take = BUFFER_BYTES - file->end;
        take = take < count - done ? take : count - done;
        memcpy(file->buffer + file->end, from + done, take);
        file->end += take;
        done += take;
    }
    return done;
}

// Line by line, each line feed as CR LF; how many of the given bytes went in.
size_t put_text(FILE* file, const uint8_t* from, size_t count) {
    static const uint8_t line_end[] = {'\r', '\n'};
    size_t done = 0;
    while (done < count) {
        size_t line = 0;
        while (done + line < count && from[done + line] != '\n') {
            ++line;
        }
        if (put_raw(file, from + done, line) != line) {
            return done;
        }
        done += line;
        if (done < count) {
            if (put_raw(file, line_end, sizeof line_end) != sizeof line_end) {
                return done;
            }
            ++done;
        }
    }
    return done;
}

size_t put_bytes(FILE* file, const char* bytes, size_t count) {
    return fwrite(bytes, 1, count, file);
}

size_t put_decimal(FILE* file, long value) {
    char digits[12];
    int n = 0;
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : value;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) {
        digits[sizeof digits - 1 - n++] = '-';
    }
    return put_bytes(file, digits + sizeof digits - n, static_cast<size_t>(n));
}

}  // namespace

FILE* const stdout = &streams[0];
FILE* const stderr = &streams[1];

bool dos_call(cpu_regs* regs) {
    machine_interrupt(DOS_SERVICES, regs, regs);
    return regs->cflag == 0;
}

void dos_refuse(const char* line) {
    static const char line_end[] = "\r\n";
    size_t length = strlen(line);
    length = length < DOS_TRANSFER_BYTES - 2 ? length : DOS_TRANSFER_BYTES - 2;
    memcpy(dos_transfer_buffer, line, length);
    memcpy(dos_transfer_buffer + length, line_end, 2);
    cpu_regs regs = handle_call(0x40, STANDARD_ERROR, static_cast<uint32_t>(length + 2));
    dos_call(&regs);
    regs = cpu_regs{};
    regs.eax = 0x4C01;
    dos_call(&regs);
    __builtin_unreachable();
}

void dos_streams_start_up() {
    open_stream(stdout, STANDARD_OUTPUT, true, true);
    open_stream(stderr, STANDARD_ERROR, true, true);
}

void dos_streams_shut_down() {
    for (FILE& file : streams) {
        if (file.open) {
            fclose(&file);
        }
    }
}

namespace {

bool asks_for(const char* mode, char letter) {
    for (; *mode; ++mode) {
        if (*mode == letter) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

FILE* fopen(const char* name, const char* mode) {
    size_t length = strlen(name);
    FILE* file = free_stream();
    bool writing = mode[0] == 'w';
    if (!file || length >= DOS_TRANSFER_BYTES || (!writing && mode[0] != 'r')) {
        errno = file ? ENOENT : EMFILE;
        return 0;
    }
    memcpy(dos_transfer_buffer, name, length + 1);
    cpu_regs regs = {};
    // "wx" and "wbx" (or "wxb"): the name must be new, which DOS checks as it creates the file.
    bool exclusive = writing && asks_for(mode, 'x');
    regs.eax = exclusive ? 0x5B00 : writing ? 0x3C00 : 0x3D00;
    if (!dos_call(&regs)) {
        errno = dos_error_number(static_cast<uint16_t>(regs.eax));
        return 0;
    }
    return open_stream(file, static_cast<uint16_t>(regs.eax), writing, false);
}

size_t fread(void* target, size_t size, size_t count, FILE* file) {
    size_t wanted;
    if (size == 0 || __builtin_mul_overflow(size, count, &wanted)) {
        return 0;
    }
    uint8_t* to = static_cast<uint8_t*>(target);
    size_t done = 0;
    while (done < wanted) {
        if (file->start == file->end && read_in(file) == 0) {
            break;
        }
        size_t take = file->end - file->start;
        take = take < wanted - done ? take : wanted - done;
        memcpy(to + done, file->buffer + file->start, take);
        file->start += take;
        done += take;
    }
    return done / size;
}

size_t fwrite(const void* source, size_t size, size_t count, FILE* file) {
    size_t wanted;
    if (size == 0 || __builtin_mul_overflow(size, count, &wanted)) {
        return 0;
    }
    const uint8_t* from = static_cast<const uint8_t*>(source);
    return (file->text ? put_text(file, from, wanted) : put_raw(file, from, wanted)) / size;
}

int fseek(FILE* file, long offset, int whence) {
    if ((whence != SEEK_SET && whence != SEEK_CUR) || (whence == SEEK_SET && offset < 0) ||
        (file->writing && !write_out(file))) {
        return -1;
    }
    // DOS's file position is ahead of the stream's by what waits unread in the buffer.
    long unread = static_cast<long>(file->end - file->start);
    if (whence == SEEK_CUR && offset >= 0 && offset <= unread) {
        file->start += static_cast<size_t>(offset);
        return 0;
    }
    uint32_t distance = static_cast<uint32_t>(whence == SEEK_CUR ? offset - unread : offset);
    file->start = file->end = 0;
    cpu_regs regs = handle_call(0x42, file->handle, distance >> 16);
    regs.eax |= static_cast<uint32_t>(whence);  // AL: 0 from the start, 1 from the position
    regs.edx = distance & 0xFFFF;
    return dos_call(&regs) ? 0 : -1;
}

int fflush(FILE* file) {
    return !file->writing || write_out(file) ? 0 : EOF;
}

int fclose(FILE* file) {
    bool flushed = fflush(file) == 0;
    cpu_regs regs = handle_call(0x3E, file->handle, 0);
    bool closed = file == stdout || file == stderr || dos_call(&regs);
    file->open = false;
    return flushed && closed ? 0 : EOF;
}

int printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const char* text = format;
    size_t printed = 0;
    while (*text) {
        const char* percent = text;
        while (*percent && *percent != '%') {
            ++percent;
        }
        printed += put_bytes(stdout, text, static_cast<size_t>(percent - text));
        if (*percent == 0) {
            break;
        }
        if (percent[1] == 'l' && percent[2] == 'd') {
            printed += put_decimal(stdout, va_arg(arguments, long));
            text = percent + 3;
        } else if (percent[1] == 'd') {
            printed += put_decimal(stdout, va_arg(arguments, int));
            text = percent + 2;
        } else {
            printed += put_bytes(stdout, percent, 1);
            text = percent + (percent[1] == '%' ? 2 : 1);
        }
    }
    va_end(arguments);
    return static_cast<int>(printed);
}

int fputs(const char* text, FILE* file) {
    size_t length = strlen(text);
    return fwrite(text, 1, length, file) == length ? 0 : EOF;
}

int getchar() {
    cpu_regs regs = handle_call(0x3F, STANDARD_INPUT, 1);
    return dos_call(&regs) && (regs.eax & 0xFFFF) == 1 ? dos_transfer_buffer[0] : EOF;
}

int remove(const char* name) {
    size_t length = strlen(name);
    if (length >= DOS_TRANSFER_BYTES) {
        return -1;
    }
    memcpy(dos_transfer_buffer, name, length + 1);
    cpu_regs regs = {};
    regs.eax = 0x4100;
    if (!dos_call(&regs)) {
        errno = dos_error_number(static_cast<uint16_t>(regs.eax));
        return -1;
    }
    return 0;
}

int rename(const char* from, const char* to) {
    size_t from_length = strlen(from);
    size_t to_length = strlen(to);
    if (from_length + to_length + 2 > DOS_TRANSFER_BYTES) {
        return -1;
    }
    uint16_t error = rename_call(from, from_length, to, to_length);
    // DOS refuses a new name that exists, as it refuses any access it denies: the file there
    // goes first.
    if (error == DOS_ACCESS_DENIED && remove(to) == 0) {
        error = rename_call(from, from_length, to, to_length);
    }
    if (error != 0) {
        errno = dos_error_number(error);
        return -1;
    }
    return 0;
}

void exit(int status) {
    dos_streams_shut_down();
    cpu_regs regs = {};
    regs.eax = 0x4C00 | (static_cast<uint32_t>(status) & 0xFF);
    machine_interrupt(DOS_SERVICES, &regs, &regs);
    __builtin_unreachable();
}
}
