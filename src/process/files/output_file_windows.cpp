// OutputFile on Windows: the same rule as on Linux (output_file.h) with Windows' own calls. The
// temporary is made with CreateFileW's CREATE_NEW, so that no other file is ever opened in its
// place, and replace_file puts it in the target's place in one step. Names are UTF-8. A folder is
// refused; symbolic links, rare on Windows, are not followed: the rename replaces the link itself.
// A read-only file is refused (replace_file).
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <windows.h>

#include "process/files/output_file.h"
#include "process/files/windows_files.h"

namespace files {
namespace {

constexpr size_t STREAM_BUFFER_BYTES = 1 << 16;
constexpr int TEMPORARY_ATTEMPTS = 100;

// The temporary that is open, for the console's control handler to remove. That handler runs on
// a thread of its own, so the name is published whole before `pending` says it is there.
wchar_t pending_temporary[MAX_PATH * 4];
volatile LONG pending = 0;
// Another writer's temporary (remove_also).
const char* other_temporary = nullptr;
const volatile int* other_held = nullptr;

void hold_for_stop(const std::wstring& temporary) {
    InterlockedExchange(&pending, 0);
    if (temporary.size() < sizeof pending_temporary / sizeof pending_temporary[0]) {
        memcpy(pending_temporary, temporary.c_str(), (temporary.size() + 1) * sizeof(wchar_t));
        InterlockedExchange(&pending, 1);
    }
}

void release_for_stop() {
    InterlockedExchange(&pending, 0);
}

// The folder part of `path`, with its separator; empty for a name in the working folder.
std::string folder_of(const std::string& path) {
    size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Six letters that differ from run to run and from call to call.
std::string temporary_letters(unsigned attempt) {
    static unsigned calls = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) ^
                              (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^
                              (++calls * 7919ull) ^ (attempt * 104729ull);
    std::string letters;
    for (int i = 0; i < 6; ++i) {
        letters += "abcdefghijklmnopqrstuvwxyz0123456789"[seed % 36];
        seed /= 36;
    }
    return letters;
}

// After a crash nothing of the heap is to be trusted: the name is widened into a buffer of its own.
void delete_narrow_name(const char* name) {
    wchar_t wide_name[MAX_PATH];
    int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name, MAX_PATH);
    if (length > 0) {
        DeleteFileW(wide_name);
    }
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    remove_temporary_now();
    return EXCEPTION_CONTINUE_SEARCH;
}

// An identity of the file `path` names: its volume and index.
bool file_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileW(wide(path.c_str()).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string* why) {
    DWORD attributes = GetFileAttributesW(wide(path.c_str()).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error_number_ = EISDIR;
        return fail(why);
    }
    return open_temporary(path, why);
}

bool OutputFile::open_temporary(const std::string& target, std::string* why) {
    // In the target's folder, so that the rename stays within one volume and replaces the old
    // file in one step.
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        std::string temporary = folder_of(target) + ".lens-" + temporary_letters(attempt);
        std::wstring name = wide(temporary.c_str());
        // FILE_SHARE_DELETE: the control handler may remove it while it is open.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            error_number_ = errno_of(error);
            return fail(why);
        }
        temporary_ = temporary;
        target_ = target;
        hold_for_stop(name);
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(file);
            error_number_ = EMFILE;
            return fail(why);
        }
        return attach(descriptor, why);
    }
    error_number_ = EEXIST;
    return fail(why);
}

bool OutputFile::attach(int descriptor, std::string* why) {
    stream_ = _fdopen(descriptor, "wb");
    if (!stream_) {
        note_error();
        _close(descriptor);
        return fail(why);
    }
    setvbuf(stream_, nullptr, _IOFBF, STREAM_BUFFER_BYTES);
    return true;
}

bool OutputFile::commit(std::string* why) {
    if (!stream_) {
        if (error_number_ == 0) {
            error_number_ = EBADF;
        }
        return fail(why);
    }
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
    bool written = error_number_ == 0 && !ferror(stream_) && fflush(stream_) == 0;
    if (!written) {
        note_error();
    } else if (!FlushFileBuffers(file)) {
        error_number_ = errno_of(GetLastError());
    }
    bool closed = fclose(stream_) == 0;
    stream_ = nullptr;
    if (!closed) {
        note_error();
    }
    if (error_number_ != 0) {
        return fail(why);
    }
    error_number_ = replace_file(temporary_.c_str(), target_.c_str());
    if (error_number_ != 0) {
        return fail(why);
    }
    release_for_stop();
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        release_for_stop();
        DeleteFileW(wide(temporary_.c_str()).c_str());
        temporary_.clear();
    }
}

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first = {};
    BY_HANDLE_FILE_INFORMATION second = {};
    return file_identity(a, &first) && file_identity(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// Windows has no names for a process's descriptors.
bool names_a_descriptor(const std::string&) {
    return false;
}

void remove_temporary_now() {
    if (InterlockedCompareExchange(&pending, 0, 1) == 1) {
        DeleteFileW(pending_temporary);
    }
    if (other_held && *other_held) {
        delete_narrow_name(other_temporary);
    }
}

void remove_also(const char* name, const volatile int* held) {
    other_temporary = name;
    other_held = held;
}

// Windows ends a process that crashes through its unhandled-exception filter; Ctrl+C and the
// console's other events are the stop signals' (hosts/stop_signals_windows.cpp).
void remove_temporary_on_fatal_signals() {
    SetUnhandledExceptionFilter(on_crash);
}

}  // namespace files
