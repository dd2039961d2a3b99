#include <signal.h>

#include "entry/process_setup.h"
#include "process/files/standard_descriptors.h"

namespace entry {

// The command line is taken as it comes: its names are the bytes the file system takes.
bool prepare_process(int*, char***) {
    bool output_closed = files::fill_closed_standard_descriptors();
    // A reader that has gone makes a write fail, as a full disk does, instead of ending the run
    // before it has written "screen.bmp".
    signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails with EFBIG, said as any failed write is, instead of the
    // process ending at once with a temporary left behind.
    signal(SIGXFSZ, SIG_IGN);
    return output_closed;
}

}  // namespace entry
