#include "platform/stop_signals.h"

#include <csignal>
#include <thread>

#include <pthread.h>

namespace kiv::platform {

std::vector<int> stop_signals() { return {SIGINT, SIGTERM, SIGHUP}; }

void handle_stop_signals(std::function<void(int)> handler) {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : stop_signals()) sigaddset(&set, number);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, handler = std::move(handler)] {
        for (;;) {
            int number = 0;
            if (sigwait(&set, &number) == 0) handler(number);
        }
    }).detach();
}

void raise_stop_events_as_signals() {}

}  // namespace kiv::platform
