#include "process/files/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace files {
namespace {

constexpr size_t STREAM_BUFFER_BYTES = 1 << 16;
// As many links as the kernel itself follows in one path before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;
// The file system of /proc, whose descriptor links (/proc/self/fd/N, and /dev/fd/N and /dev/stdout
// through it) name open files that have no path of their own: a pipe, a socket, a deleted file.
constexpr long PROC_FILE_SYSTEM = 0x9fa0;

constexpr const char* SHARED_FOLDER_LINK =
    "is a link in a shared folder owned by another user; not followed";

// The temporary that is open, for a signal handler to remove; `pending` says whether the name is
// whole, so that a handler never reads one half copied.
char pending_temporary[PATH_MAX];
volatile sig_atomic_t pending = 0;
const char* other_temporary = nullptr;
const volatile int* other_held = nullptr;

// Signals whose default action ends the process, with or without a core dump. The real-time ones
// are added where the handlers are set.
constexpr int FATAL_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int MAX_SIGNAL = 65;
struct sigaction found_actions[MAX_SIGNAL];

void hold_for_signals(const std::string& temporary) {
    pending = 0;
    if (temporary.size() < sizeof pending_temporary) {
        memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
        pending = 1;
    }
}

// Keeps the fatal signals off while a temporary comes into being or goes, so that no handler runs
// between the file and the record of its name.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t saved_;
};

// mkstemp makes a file that its owner alone may read; a new output gets what a new file gets. The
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

std::string folder_name(const std::string& path) {
    std::string folder = folder_of(path);
    return folder.empty() ? "." : folder;
}

bool in_proc(const std::string& path) {
    struct statfs system = {};
    return statfs(folder_name(path).c_str(), &system) == 0 && system.f_type == PROC_FILE_SYSTEM;
}

// The kernel's rule for links in a folder that all may write to and only owners delete from: such
// a link is followed when it is the user's own or the folder owner's, else another user may have
// planted it there to turn the write against this one.
bool may_follow(const std::string& link, const struct stat& status) {
    struct stat folder = {};
    if (stat(folder_name(link).c_str(), &folder) != 0) {
        return false;
    }
    bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || status.st_uid == geteuid() || status.st_uid == folder.st_uid;
}

struct Destination {
    std::string path;
    bool descriptor = false;   // a link of /proc's, opened through the kernel
    std::string refused_link;  // a link not followed
};

// Where `path` comes to once the links at its last part are followed, also when the last link
// points at nothing yet: the name the new file takes. 0, or the errno of the failure.
int follow_links(std::string path, Destination* destination) {
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        struct stat status = {};
        if (lstat(path.c_str(), &status) != 0 && errno != ENOENT) {
            return errno;
        }
        if (!S_ISLNK(status.st_mode)) {
            // Not a link, or nothing there: this is the name.
            destination->path = path;
            return 0;
        }
        if (in_proc(path)) {
            destination->path = path;
            destination->descriptor = true;
            return 0;
        }
        if (!may_follow(path, status)) {
            destination->refused_link = path;
            return EACCES;
        }
        char next[PATH_MAX];
        ssize_t length = readlink(path.c_str(), next, sizeof next);
        if (length < 0) {
            return errno;
        }
        if (static_cast<size_t>(length) == sizeof next) {
            return ENAMETOOLONG;
        }
        std::string link(next, static_cast<size_t>(length));
        path = link[0] == '/' ? link : folder_of(path) + link;
    }
    return ELOOP;
}

void on_fatal_signal(int number, siginfo_t* info, void*) {
    remove_temporary_now();
    if (number > 0 && number < MAX_SIGNAL) {
        sigaction(number, &found_actions[number], nullptr);
    }
    // Blocked while this handler runs, a signal raised again arrives as it returns, with the action
    // put back. A fault the processor raised comes again by itself at the same instruction.
    if (!info || info->si_code <= 0) {
        raise(number);
    }
}

void catch_for_the_temporary(int number) {
    struct sigaction found = {};
    if (number <= 0 || number >= MAX_SIGNAL || sigaction(number, nullptr, &found) != 0 ||
        (!(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN)) {
        return;
    }
    found_actions[number] = found;
    struct sigaction action = {};
    action.sa_sigaction = on_fatal_signal;
    // On the alternate stack where one is set (a sanitizer sets one), so that a stack overflow's
    // SIGSEGV is still handled.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string* why) {
    Destination destination;
    error_number_ = follow_links(path, &destination);
    if (!destination.refused_link.empty()) {
        *why = destination.refused_link == path
                   ? std::string("it ") + SHARED_FOLDER_LINK
                   : "it leads to " + destination.refused_link + ", which " + SHARED_FOLDER_LINK;
        return false;
    }
    if (error_number_ != 0) {
        return fail(why);
    }
    const std::string& target = destination.path;
    if (destination.descriptor) {
        return open_straight(target, why);
    }
    struct stat status = {};
    if (stat(target.c_str(), &status) != 0) {
        mode_ = new_file_mode();
        return open_temporary(target, why);
    }
    if (S_ISDIR(status.st_mode)) {
        error_number_ = EISDIR;
        return fail(why);
    }
    if (!S_ISREG(status.st_mode)) {
        return open_straight(target, why);
    }
    // As a write in place would be: a file made read-only is refused to all but root.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        note_error();
        return fail(why);
    }
    mode_ = status.st_mode & 0777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
    return open_temporary(target, why);
}

bool OutputFile::open_temporary(const std::string& target, std::string* why) {
    // Short, so that it fits wherever the target's own name does, and in the target's folder, so
    // that the rename stays within one file system and replaces the old file in one step.
    std::string temporary = folder_of(target) + ".lens-XXXXXX";
    int descriptor = -1;
    {
        SignalsHeld held;
        descriptor = mkostemp(temporary.data(), O_CLOEXEC);
        if (descriptor >= 0) {
            temporary_ = temporary;
            hold_for_signals(temporary_);
        }
    }
    if (descriptor < 0) {
        note_error();
        return fail(why);
    }
    target_ = target;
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

// The old file's owner and group where this process may give them (root may, and a user the group
// alone where it is one of theirs), then its permission bits. A group that cannot be kept gets no
// more than others had, so that a file shared with one group is not opened to another. Set at the
// end, so that the temporary stays its owner's alone while it is written.
void OutputFile::keep_what_the_old_file_had() {
    int descriptor = fileno(stream_);
    mode_t mode = mode_;
    if (owner_ >= 0 &&
        fchown(descriptor, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0 &&
        fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(group_)) != 0) {
        mode = (mode & 0707) | ((mode & 07) << 3);
    }
    fchmod(descriptor, mode);
}

bool OutputFile::commit(std::string* why) {
    if (!stream_) {
        if (error_number_ == 0) {
            error_number_ = EBADF;
        }
        return fail(why);
    }
    // A writer handed the stream may have ignored a failed write: the stream remembers it.
    bool written = error_number_ == 0 && !ferror(stream_) && fflush(stream_) == 0;
    if (written && !temporary_.empty()) {
        keep_what_the_old_file_had();
        written = fsync(fileno(stream_)) == 0;
    }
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
        SignalsHeld held;
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            note_error();
            return fail(why);
        }
        pending = 0;
        temporary_.clear();
    }
    return true;
}

void OutputFile::discard() {
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        SignalsHeld held;
        pending = 0;
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first = {};
    struct stat second = {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool names_a_descriptor(const std::string& path) {
    Destination destination;
    return follow_links(path, &destination) == 0 && destination.descriptor;
}

void remove_temporary_now() {
    if (pending) {
        unlink(pending_temporary);
    }
    if (other_held && *other_held) {
        unlink(other_temporary);
    }
}

void remove_also(const char* name, const volatile int* held) {
    other_temporary = name;
    other_held = held;
}

void remove_temporary_on_fatal_signals() {
    for (int number : FATAL_SIGNALS) {
        catch_for_the_temporary(number);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        catch_for_the_temporary(number);
    }
}

}  // namespace files
