#include "process/files/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

constexpr size_t STREAM_BUFFER_BYTES = 1 << 16;
// As many links as the kernel itself follows in one path before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary that is open, for a signal handler to remove; `pending` says whether the name is
// whole, so that a handler never reads one half copied.
char pending_temporary[PATH_MAX];
volatile sig_atomic_t pending = 0;

void hold_for_signals(const std::string& temporary) {
    pending = 0;
    if (temporary.size() < sizeof pending_temporary) {
        memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
        pending = 1;
    }
}

// mkstemp makes a file that its owner alone may read; the output gets what a new file gets. The
// umask can only be read by setting it, so it is read once.
mode_t new_file_mode() {
    static const mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// The folder part of `path`, with its slash; empty for a name in the working folder.
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name that `path` comes to once the links at its last part are followed, also when the last
// link points at nothing yet: the name the new file takes. 0, or the errno of the failure.
int follow_links(std::string path, std::string* target) {
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        char next[PATH_MAX];
        ssize_t length = readlink(path.c_str(), next, sizeof next);
        if (length < 0) {
            // Not a link, or nothing there: this is the name.
            if (errno != EINVAL && errno != ENOENT) {
                return errno;
            }
            *target = path;
            return 0;
        }
        if (static_cast<size_t>(length) == sizeof next) {
            return ENAMETOOLONG;
        }
        std::string link(next, static_cast<size_t>(length));
        path = link[0] == '/' ? link : folder_of(path) + link;
    }
    return ELOOP;
}

void on_stop_signal(int number) {
    remove_temporary_now();
    // Blocked while this handler runs, the signal raised again arrives as it returns, with its
    // default action.
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const std::string& path, std::string* why) {
    std::string target;
    error_number_ = follow_links(path, &target);
    if (error_number_ != 0) {
        return fail(why);
    }
    struct stat status = {};
    if (stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error_number_ = EISDIR;
            return fail(why);
        }
        if (!S_ISREG(status.st_mode)) {
            return open_straight(target, why);
        }
    }
    return open_temporary(target, why);
}

bool OutputFile::open_temporary(const std::string& target, std::string* why) {
    // Short, so that it fits wherever the target's own name does, and in the target's folder, so
    // that the rename stays within one file system and replaces the old file in one step.
    std::string temporary = folder_of(target) + ".lens-XXXXXX";
    int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        note_error();
        return fail(why);
    }
    temporary_ = temporary;
    target_ = target;
    hold_for_signals(temporary_);
    fchmod(descriptor, new_file_mode());
    return attach(descriptor, why);
}

bool OutputFile::open_straight(const std::string& target, std::string* why) {
    int descriptor = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        note_error();
        return fail(why);
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return attach(descriptor, why);
}

bool OutputFile::attach(int descriptor, std::string* why) {
    stream_ = fdopen(descriptor, "wb");
    if (!stream_) {
        note_error();
        close(descriptor);
        return fail(why);
    }
    setvbuf(stream_, nullptr, _IOFBF, STREAM_BUFFER_BYTES);
    return true;
}

bool OutputFile::write(const void* bytes, size_t size) {
    if (error_number_ != 0 || !stream_) {
        return false;
    }
    if (fwrite(bytes, 1, size, stream_) == size) {
        return true;
    }
    note_error();
    return false;
}

bool OutputFile::commit(std::string* why) {
    if (!stream_) {
        if (error_number_ == 0) {
            error_number_ = EBADF;
        }
        return fail(why);
    }
    // A writer handed the stream may have ignored a failed write: the stream remembers it.
    bool written = error_number_ == 0 && !ferror(stream_) && fflush(stream_) == 0 &&
                   (temporary_.empty() || fsync(fileno(stream_)) == 0);
    if (!written) {
        note_error();
    }
    bool closed = fclose(stream_) == 0;
    stream_ = nullptr;
    if (!closed) {
        note_error();
    }
    if (error_number_ != 0) {
        return fail(why);
    }
    if (!temporary_.empty()) {
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            note_error();
            return fail(why);
        }
        pending = 0;
        temporary_.clear();
    }
    return true;
}

bool OutputFile::fail(std::string* why) {
    *why = strerror(error_number_ != 0 ? error_number_ : EIO);
    discard();
    return false;
}

void OutputFile::note_error() {
    if (error_number_ == 0) {
        error_number_ = errno != 0 ? errno : EIO;
    }
}

void OutputFile::discard() {
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        pending = 0;
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void remove_temporary_now() {
    if (pending) {
        unlink(pending_temporary);
    }
}

void remove_temporary_on_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int number : STOP_SIGNALS) {
        struct sigaction found = {};
        if (sigaction(number, nullptr, &found) == 0 && found.sa_handler != SIG_IGN) {
            sigaction(number, &action, nullptr);
        }
    }
}

}  // namespace files
