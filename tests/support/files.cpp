/*
 * Reads and writes whole files, packs and unpacks little-endian numbers, builds BMPs in memory,
 * and runs child programs with their output captured. The byte helpers work on a Bytes vector that
 * must already be long enough, which is why make_bmp sizes its header before filling it in. run
 * keeps a child's output in a ScratchDir of its own and reads it back once the child has ended.
 * ScratchDir and FileSizeLimit tie their effect to their lifetime: the destructor undoes what the
 * constructor did.
 */
#include "support/files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lens-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so after it succeeds `pattern` holds the name of the
    // folder it made.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error_code, remove_all reports a failure there instead of throwing a
    // filesystem_error out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators hand over raw bytes, whitespace included. A file that cannot be
    // opened reads as empty, with no error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Low byte first; bits above the 16th are dropped. at() throws std::out_of_range rather than
// growing the vector.
void put_u16(Bytes& bytes, size_t offset, uint32_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

// 0x12345678 goes in as 0x5678 and then 0x1234, so the bytes are 78 56 34 12.
void put_u32(Bytes& bytes, size_t offset, uint32_t value) {
    put_u16(bytes, offset, value & 0xFFFF);
    put_u16(bytes, offset + 2, value >> 16);
}

uint32_t get_u16(const Bytes& bytes, size_t offset) {
    return bytes.at(offset) | static_cast<uint32_t>(bytes.at(offset + 1)) << 8;
}

uint32_t get_u32(const Bytes& bytes, size_t offset) {
    return get_u16(bytes, offset) | get_u16(bytes, offset + 2) << 16;
}

Bytes make_bmp(int32_t width, int32_t height, const Bytes& rows_top_first, const Bytes& palette) {
    // 54 bytes of headers and 256 colours of 4 bytes each: 54 + 1024 = 1078, where the pixels
    // start.
    Bytes file(1078, 0);
    file[0] = 'B';
    file[1] = 'M';
    put_u32(file, 2, static_cast<uint32_t>(1078 + rows_top_first.size()));
    put_u32(file, 10, 1078);
    put_u32(file, 14, 40);
    put_u32(file, 18, static_cast<uint32_t>(width));
    put_u32(file, 22, static_cast<uint32_t>(height));
    put_u16(file, 26, 1);
    put_u16(file, 28, 8);
    put_u32(file, 34, static_cast<uint32_t>(rows_top_first.size()));
    for (int i = 0; i < 256; ++i) {
        uint8_t red = palette.empty() ? static_cast<uint8_t>(i) : palette[3 * i];
        uint8_t green = palette.empty() ? static_cast<uint8_t>(255 - i) : palette[3 * i + 1];
        uint8_t blue = palette.empty() ? static_cast<uint8_t>(i / 2) : palette[3 * i + 2];
        // The file holds blue, green, red and a byte left zero, whereas `palette` holds red,
        // green, blue.
        file[54 + 4 * i] = blue;
        file[54 + 4 * i + 1] = green;
        file[54 + 4 * i + 2] = red;
    }
    int32_t rows = height < 0 ? -height : height;
    // The stride comes from the data and not from `width`, so rows may carry padding: 64,000 bytes
    // over 200 rows give 320 even for a width of 318. A height of 0 gives no rows and avoids
    // dividing by zero.
    size_t stride = rows ? rows_top_first.size() / static_cast<size_t>(rows) : 0;
    for (int32_t r = rows - 1; r >= 0; --r) {
        auto first = rows_top_first.begin() + static_cast<std::ptrdiff_t>(r * stride);
        file.insert(file.end(), first, first + static_cast<std::ptrdiff_t>(stride));
    }
    return file;
}

Bytes pattern_rows(int32_t stride, int32_t height) {
    Bytes rows(static_cast<size_t>(stride) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < stride; ++x) {
            // Pixel (20, 10) is 140 + 130 = 270, which wraps to 14.
            rows[static_cast<size_t>(y * stride + x)] =
                static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
        }
    }
    return rows;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    rlimit limit = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    saved_limit_ = limit.rlim_cur;
    // Only the soft limit moves. The hard one stays as read, so the destructor may raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    // An ignored signal stays ignored across fork and exec, as the limit does, so children started
    // meanwhile get a failed write too.
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = saved_limit_;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, saved_handler_);
}

namespace {

// Takes over `fd` and closes it. Both end of file and a read error end the loop, so a file that
// failed to open gives an empty string.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

}  // namespace

std::string without_picture_note(const std::string& err, const std::string& picture) {
    size_t end = err.find('\n');
    // Text without a complete first line, or whose first line does not begin with "lens: ", comes
    // back whole.
    if (end == std::string::npos || err.rfind("lens: ", 0) != 0) {
        return err;
    }
    std::string line = err.substr(0, end);
    // The line must name the picture and hold one of the two known phrases. Any other message
    // stays in, so a test that expects empty output still sees it.
    bool note = line.find(picture) != std::string::npos &&
                (line.find("the screen stays blank") != std::string::npos ||
                 line.find("shows its bytes as they stand, scrambled") != std::string::npos);
    return note ? err.substr(end + 1) : err;
}

RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    // Output goes to files rather than pipes, so that a chatty child cannot block on a full pipe.
    ScratchDir capture;
    std::string out_path = (capture / "out").string();
    std::string err_path = (capture / "err").string();
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) {
            // _exit leaves at once, without the exit handlers and stream flushes that belong to
            // the parent. Status 127 stands for a failed set-up here and for a failed execv below.
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path to the program; a relative one is
        // resolved from `cwd`, the folder just entered.
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    // A child ended by signal 9 gives 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = drain(open(out_path.c_str(), O_RDONLY));
    result.err = drain(open(err_path.c_str(), O_RDONLY));
    return result;
}

bool image_tool_available(const std::filesystem::path& cwd) {
    // The shell looks `convert` up in PATH. The version text is checked as well, since another
    // program may bear that name.
    RunResult version = run({"/bin/sh", "-c", "convert -version"}, cwd);
    return version.exit_status == 0 &&
           version.out.find("Version: ImageMagick") != std::string::npos;
}

}  // namespace testing_support
