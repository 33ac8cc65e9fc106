// Kiv's entry point: everything happens in the start-up (core/engine/startup.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine/startup.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const kiv::core::StartupOutcome outcome = kiv::core::run_startup(args);
    if (outcome.engine_thread_left) {
        // An engine thread that never got ready still runs: end without tearing down under it.
        std::fflush(nullptr);
        std::_Exit(outcome.status);
    }
    return outcome.status;
}
