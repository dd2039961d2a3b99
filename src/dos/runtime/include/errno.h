// Why the last call that failed failed: the few reasons the runtime tells apart, as numbers that
// strerror turns into words.
#pragma once

enum {
    ENOENT = 2,   // no such file or folder
    EIO = 5,      // any other failure DOS reports
    ENOMEM = 12,  // no memory left
    EACCES = 13,  // access denied (also: a read-only file or a full root folder)
    EEXIST = 17,  // a file of that name exists
    EMFILE = 24,  // no handle or stream left
    ENOSPC = 28,  // the disk took fewer bytes than were written
};

extern "C" {
extern int errno;
}
