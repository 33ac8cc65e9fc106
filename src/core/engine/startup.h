// Kiv's start-up: prepares the process, reads the first command-line word, and prints the help
// or runs the browsing-safety sentinel, one compact-host-set build, or the engine; it chooses
// the thread plan and maps every way out to an exit status, restoring browsing on every failed
// start.
// Main thread only, once per process; main() is this call and nothing more.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/command_line.h"
#include "core/engine/engine.h"

namespace kiv::core {

// What the start-up reaches; the defaults are the real ones. Tests replace them.
struct StartupOptions {
    // The desktop shell can run here: the engine then runs on the thread "kiv-engine" and the
    // main thread waits for it to be ready.
    std::function<bool()> shell_loadable;
    std::function<std::shared_ptr<Engine>()> make_engine;
    // Waits at most `seconds` for the ready signal; true when it came.
    std::function<bool(ReadySignal&, double seconds)> wait_ready;
    double ready_timeout_seconds = 120.0;
    std::function<bool()> shell_available;  // asked once the engine is ready
    std::function<void()> run_shell;        // the shell's window loop
    std::function<int()> run_sentinel;
    std::function<std::optional<std::string>()> build_host_set;
};

struct StartupOutcome {
    int status = 0;
    // The engine thread never reported ready and was left running: the process must end
    // without running static destructors under it.
    bool engine_thread_left = false;
};

StartupOutcome run_startup(const std::vector<std::string>& args, StartupOptions options = {});

}  // namespace kiv::core
