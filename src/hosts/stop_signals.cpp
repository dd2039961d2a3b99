#include "hosts/stop_signals.h"

#include <signal.h>

namespace hosts {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

// Written by the handler alone, read at the polls.
volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t caught[STOP_SIGNAL_COUNT] = {};
void (*volatile abrupt_end_words)() = nullptr;

void on_stop_signal(int number) {
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        if (STOP_SIGNALS[i] != number) {
            continue;
        }
        if (caught[i]) {
            if (abrupt_end_words) {
                abrupt_end_words();
            }
            // Blocked while this handler runs, the signal raised again is delivered as it returns,
            // with its default action.
            signal(number, SIG_DFL);
            raise(number);
            return;
        }
        caught[i] = 1;
    }
    stop_requested = 1;
}

}  // namespace

void catch_stop_signals() {
    for (int number : STOP_SIGNALS) {
        struct sigaction found = {};
        sigaction(number, nullptr, &found);
        if (found.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // Calls that a signal interrupts go on: the press comes at the next poll.
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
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
