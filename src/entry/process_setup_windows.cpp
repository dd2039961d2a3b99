// lens.exe is a program of the GUI subsystem, so that started from Explorer it opens no console
// window; started from a console, it prints to that console all the same. Its command line is
// taken in UTF-16 and handed on as UTF-8, which every file call of the process takes
// (process/files/runtime_files_windows.cpp), so that any name the system can hold reaches the
// program whole.
#include <stdio.h>
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "entry/process_setup.h"
#include "process/files/windows_files.h"

namespace entry {
namespace {

UINT console_code_page = 0;

void restore_console_code_page() {
    SetConsoleOutputCP(console_code_page);
}

// Whether the process was given a stream there that it can write: a GUI program started from a
// console may hold the console's handles without being attached to it, and the C runtime then
// leaves the stream without a descriptor.
bool given(DWORD which, FILE* stream) {
    HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN && _fileno(stream) >= 0;
}

// Output that the process was given (a file, a pipe, a console) stays where it goes; output it
// was not given goes to the console it was started from, if any, and else nowhere. True when
// standard output goes nowhere.
bool connect_output() {
    bool out_given = given(STD_OUTPUT_HANDLE, stdout);
    bool err_given = given(STD_ERROR_HANDLE, stderr);
    if (out_given && err_given) {
        return false;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return !out_given;
    }
    if (!out_given) {
        freopen("CONOUT$", "w", stdout);
    }
    if (!err_given) {
        freopen("CONOUT$", "w", stderr);
        setvbuf(stderr, nullptr, _IONBF, 0);
    }
    // Names are printed as UTF-8; the console's own code page comes back at the end.
    console_code_page = GetConsoleOutputCP();
    if (console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        atexit(restore_console_code_page);
    }
    return false;
}

// The command line as UTF-8, kept for the life of the process.
void take_utf8_arguments(int* argc, char*** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        return;
    }
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; i < count; ++i) {
        texts.push_back(files::utf8(wide[i]));
    }
    LocalFree(wide);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    *argc = count;
    *argv = pointers.data();
}

}  // namespace

bool prepare_process(int* argc, char*** argv) {
    bool output_closed = connect_output();
    take_utf8_arguments(argc, argv);
    return output_closed;
}

}  // namespace entry
