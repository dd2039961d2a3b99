#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "entry/process_setup.h"

namespace entry {
namespace {

// A standard descriptor the process was started without would go to the next file or socket
// opened, and what is printed to that stream would go there too: /dev/null takes its place. True
// when standard output was one of them.
bool fill_closed_standard_descriptors() {
    bool output_closed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number, which is this one: those below it are open by now.
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            output_closed = output_closed || fd == STDOUT_FILENO;
        }
    }
    return output_closed;
}

}  // namespace

// The command line is taken as it comes: its names are the bytes the file system takes.
bool prepare_process(int*, char***) {
    bool output_closed = fill_closed_standard_descriptors();
    // A reader that has gone makes a write fail, as a full disk does, instead of ending the run
    // before it has written "screen.bmp".
    signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails with EFBIG, said as any failed write is, instead of the
    // process ending at once with a temporary left behind.
    signal(SIGXFSZ, SIG_IGN);
    return output_closed;
}

}  // namespace entry
