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
//   beside it (".lens-XXXXXX", unique), synced and renamed onto the name once whole: a reader sees
//   the old file or the whole new one, and a failure leaves the old one as it was.
// - A device or a FIFO is written straight; a FIFO that nobody reads fails at `open` instead of
//   waiting for a reader.
// - A symbolic link is followed to what it names, which is then written by the rules above: the
//   link stays and its target gets the new file.
// - A folder is refused.
// Whatever is not committed is removed: by the destructor, and from a signal handler by
// `remove_temporary_now`.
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

    // Opens where the bytes for `path` go. False with the reason in `why` (strerror's words).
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

    FILE* stream_ = nullptr;
    std::string temporary_;  // empty when written straight, or once renamed
    std::string target_;
    int error_number_ = 0;
};

// Removes the temporary of the OutputFile that is open, if any. Safe in a signal handler: it only
// calls unlink.
void remove_temporary_now();

// For a process without stop signals of its own: SIGINT, SIGTERM and SIGHUP remove the open
// temporary, then end the process as the signal does. A signal ignored at the start stays so.
void remove_temporary_on_stop_signals();

}  // namespace files
