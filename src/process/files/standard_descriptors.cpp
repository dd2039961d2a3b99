#include "process/files/standard_descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace files {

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

}  // namespace files
