// The stop signals on Windows (stop_signals.h): the console's control events. Ctrl+C and
// Ctrl+Break end a run as a press of the left button does, at the next mouse poll; a second one
// ends the process at once, as Ctrl+C does by default. Closing the console, logging off and
// shutting down end the run the same way: the system ends the process once the handler returns
// (and within five seconds whatever it does), so the handler waits for the run's own end first.
//
// The handler runs on a thread of its own that the system starts for each event.
#include <windows.h>

#include "hosts/stop_signals.h"

namespace hosts {
namespace {

// What the system gives a closing console's processes before it ends them itself.
constexpr DWORD CLOSE_WAIT_MS = 4000;

volatile LONG stop_requested = 0;
volatile LONG interrupted = 0;
void (*volatile abrupt_end_words)() = nullptr;

void say_last_words() {
    if (abrupt_end_words) {
        abrupt_end_words();
    }
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (InterlockedExchange(&interrupted, 1) != 0) {
                say_last_words();
                ExitProcess(STATUS_CONTROL_C_EXIT);
            }
            InterlockedExchange(&stop_requested, 1);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The run's own end (exit) ends the process, this thread with it, before the wait is
            // over; what is left of a run that no longer polls is removed.
            InterlockedExchange(&stop_requested, 1);
            Sleep(CLOSE_WAIT_MS);
            say_last_words();
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void catch_stop_signals() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void at_abrupt_end(void (*last_words)()) {
    abrupt_end_words = last_words;
}

void StopSignals::mouse_polled() {
    if (stop_requested) {
        pc::mouse_button_down(pc::MouseButton::left);
    }
    inner_->mouse_polled();
}

}  // namespace hosts
