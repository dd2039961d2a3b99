// Test helpers: scratch folders, whole-file reads and writes, little BMP builders, and running a
// program as a subprocess.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

void put_u16(Bytes& bytes, size_t offset, uint32_t value);
void put_u32(Bytes& bytes, size_t offset, uint32_t value);
uint32_t get_u16(const Bytes& bytes, size_t offset);
uint32_t get_u32(const Bytes& bytes, size_t offset);

// An 8-bit BMP as a well-behaved writer makes it: 40-byte header, 256 colours at offset 54, the
// pixel rows (given top row first, `stride` bytes each) stored bottom row first from offset 1078.
// Colour i is (red i, green 255 - i, blue i / 2) unless `palette` (768 bytes) is given.
Bytes make_bmp(int32_t width, int32_t height, const Bytes& rows_top_first,
               const Bytes& palette = {});
// Rows of `stride` bytes whose pixel (x, y) is (x * 7 + y * 13) & 0xFF: varies along both axes.
Bytes pattern_rows(int32_t stride, int32_t height);

// Keeps the files this process and its children write below `bytes`, with the signal that would
// end them ignored, so that a write beyond the limit fails as it does on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    uint64_t saved_limit_ = 0;
    void (*saved_handler_)(int) = nullptr;
};

struct RunResult {
    int exit_status = -1;  // the exit code, or 128 + the signal number
    std::string out;
    std::string err;
};

// Standard error without the line in which lens tells, before the program runs, that `picture`
// will not load ("lens: ... the screen stays blank"), where that line is its first.
std::string without_picture_note(const std::string& err, const std::string& picture);

// Runs `argv` in `cwd` with standard input from /dev/null, and waits for it.
RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

// Whether ImageMagick's `convert` runs, to make pictures as another program would.
bool image_tool_available(const std::filesystem::path& cwd);

}  // namespace testing_support
