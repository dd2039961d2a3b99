#include "hosts/record/raw_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
#include <io.h>
#endif

#include <vector>

#include "hosts/record/scaled_screen.h"

namespace hosts {
namespace {

// A frame at 960 x 720 is 2 MB, which the default 64 KB pipe takes in 32 turns between the two
// processes; with 1 MB, in 2. More than /proc/sys/fs/pipe-max-size (1 MB by default) is refused
// to anyone but root, and a refusal only leaves the pipe as it was.
constexpr int PIPE_BUFFER_BYTES = 1 << 20;
// What one write hands on at most: Windows' write takes an unsigned int count.
constexpr size_t WRITE_BYTES = 1 << 30;

// Linux's pipes are widened. On Windows the stream is made binary, as text mode would turn every
// byte 0x0A of a frame into 0x0D 0x0A.
void ready_for_frames(int descriptor) {
#if defined(_WIN32)
    _setmode(descriptor, _O_BINARY);
#elif defined(F_SETPIPE_SZ)
    struct stat status = {};
    if (fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode)) {
        fcntl(descriptor, F_SETPIPE_SZ, PIPE_BUFFER_BYTES);
    }
#endif
}

class RawStream : public FrameSink {
  public:
    RawStream(PixelAspect aspect, int scale)
        : scaled_(aspect, scale),
          picture_(static_cast<size_t>(scaled_.size().width) * scaled_.size().height * 3) {}

    bool add_frame(const uint8_t* frame, const uint8_t* rgb) override {
        scaled_.rgb_picture(frame, rgb, picture_.data());
        ++frames_;
        return write_all(picture_.data(), picture_.size());
    }

    // The frames are out already; a run that drew none still gives the encoder its screen.
    bool finish(const uint8_t* frame, const uint8_t* rgb) override {
        return frames_ > 0 || add_frame(frame, rgb);
    }

  private:
    bool write_all(const uint8_t* bytes, size_t size) {
        while (size > 0) {
            size_t chunk = size < WRITE_BYTES ? size : WRITE_BYTES;
            ssize_t written = write(STDOUT_FILENO, bytes, static_cast<unsigned>(chunk));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                error_ = std::string("cannot write the frames to standard output: ") +
                         strerror(written < 0 ? errno : EIO);
                return false;
            }
            bytes += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    }

    ScaledScreen scaled_;
    std::vector<uint8_t> picture_;
    uint64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> open_raw_stream(PixelAspect aspect, int scale, std::string* why) {
    if (isatty(STDOUT_FILENO)) {
        *why = "--record - writes raw frames for a video encoder: pipe standard output into one";
        return nullptr;
    }
    ready_for_frames(STDOUT_FILENO);
    return std::make_unique<RawStream>(aspect, scale);
}

}  // namespace hosts
