// Buffered streams over DOS file handles: binary files, standard input, standard output and
// standard error; and the naming and removal of files.
//
// Files are binary: bytes pass unchanged both ways. Standard output and standard error are text:
// each line feed written goes out as CR LF. printf knows the conversions %d and %ld
// (signed decimal) and %%.
#pragma once

#include <stddef.h>

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1

struct FILE;

extern "C" {
extern FILE* const stdout;
extern FILE* const stderr;

// Modes "rb" (an existing file, read), "wb" (created or emptied, written) and "wbx" (created,
// written; null when a file of that name exists).
FILE* fopen(const char* name, const char* mode);
size_t fread(void* target, size_t size, size_t count, FILE* file);
size_t fwrite(const void* source, size_t size, size_t count, FILE* file);
// Moves to `offset` bytes from the start (SEEK_SET) or from the current position (SEEK_CUR).
// 0 on success.
int fseek(FILE* file, long offset, int whence);
// 0 when every byte written so far reached DOS, EOF otherwise.
int fflush(FILE* file);
int fclose(FILE* file);

// The number of bytes that reached the stream.
int printf(const char* format, ...);
// Not negative when the whole text reached the stream's buffer, EOF otherwise.
int fputs(const char* text, FILE* file);
// One byte of standard input, or EOF.
int getchar();

// Gives file `from` the name `to`, replacing a file of that name (which DOS does not do in one
// step: it is removed first). 0 on success.
int rename(const char* from, const char* to);
// Removes the file. 0 on success.
int remove(const char* name);
}
