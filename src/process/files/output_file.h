// An output file that is whole or not there: the one rule for every file that lens and
// lens-prepare write under a name the user gives.
//
//   files::OutputFile out;
//   std::string why;
//   if (!out.open("run.gif", &why) || !out.write(bytes, size) || !out.commit(&why)) {
//       fprintf(stderr, "cannot write run.gif: %s\n", why.c_str());  // the system's reason
//   }
//
// - A plain file, or a name that does not exist yet, is written under a temporary name of its own
//   beside it (".lens-XXXXXX", unique, created exclusively and written through the descriptor of
//   that create alone), synced and renamed onto the name once whole: a reader sees the old file or
//   the whole new one, and a failure leaves the old one as it was. The new file keeps the old
//   one's permission bits and, where the process may set them, its owner and group; it is a new
//   file all the same, so a hard link to the old one keeps the old content. A file the process may
//   not write (one made read-only, say) is refused, as it would be written in place.
// - A device, a FIFO, or a descriptor named through /dev/fd, /dev/stdout or /proc (as a shell's
//   process substitution gives it) is written straight; a FIFO that nobody reads fails at `open`
//   instead of waiting for a reader.
// - A symbolic link is followed to what it names, which is then written by the rules above: the
//   link stays and its target gets the new file. A link in a folder that everyone may write and
//   only owners may delete from (sticky, such as /tmp) is followed only when it belongs to the
//   process's user or to the folder's owner, as the kernel's own guard for such folders has it:
//   another user's link there is refused, dangling or not, and nothing is written.
// - A folder is refused.
// Whatever is not committed is removed: by the destructor, and on any signal that ends the
// process (see `remove_temporary_on_fatal_signals`).
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>

namespace files {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens where the bytes for `path` go. False with the reason in `why`: strerror's words, or
    // why a link was not followed.
    bool open(const std::string& path, std::string* why);
    // Buffered writes; false from the first that fails on, its error kept for `commit`.
    bool write(const void* bytes, size_t size);
    // The buffered stream, for a writer that takes one; what fails on it shows at `commit`.
    FILE* stream() const { return stream_; }
    // Flushes, syncs and closes, and renames a temporary onto the name. False with the reason of
    // the first failure, of this or of any write before it, and the temporary removed.
    bool commit(std::string* why);
    // The errno of the first failure, 0 while there is none.
    int error_number() const { return error_number_; }

  private:
    bool open_temporary(const std::string& target, std::string* why);
    bool open_straight(const std::string& target, std::string* why);
    bool attach(int descriptor, std::string* why);
    bool fail(std::string* why);
    void note_error();
    void discard();
    void keep_what_the_old_file_had();

    FILE* stream_ = nullptr;
    std::string temporary_;  // empty when written straight, or once renamed
    std::string target_;
    unsigned mode_ = 0;  // the new file's permission bits
    long owner_ = -1;    // the old file's owner and group, -1 for a new file
    long group_ = -1;
    int error_number_ = 0;
};

// Whether `a` and `b` name the same file (the same device and inode, links followed). A name
// that does not exist is no other file.
bool same_file(const std::string& a, const std::string& b);

// Whether `path` leads, through its links, to a descriptor's name (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, a shell's process substitution), which OutputFile writes straight.
bool names_a_descriptor(const std::string& path);

// Removes the temporary of the OutputFile that is open, if any, and the one named below. Safe in a
// signal handler: it only calls unlink.
void remove_temporary_now();

// Another writer's temporary to remove with the OutputFile's: the file `name` while `*held` is 1.
// Both stay valid for the life of the process.
void remove_also(const char* name, const volatile int* held);

// Every signal whose default is to end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGALRM, SIGUSR1, SIGXCPU, the real-time ones, a crash's SIGSEGV...) removes the open temporary,
// then ends the process as it would have ended without it: the action found at the start is put
// back and the signal delivered again, so the shell sees the same status. A signal ignored at the
// start stays ignored; one that the process catches itself is caught again afterwards by its own
// handler (set it after this call). SIGKILL alone leaves a temporary, which stands in the way of
// no later run.
void remove_temporary_on_fatal_signals();

}  // namespace files
