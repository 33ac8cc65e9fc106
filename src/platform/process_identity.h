// Who a process is. The application identity (the AppUserModelID on Windows, which groups the
// process's windows and notifications under the program's name): call once at start-up, from
// the main thread; this backend has no such identity, so the call does nothing and succeeds.
//
// And the identity of a running process: its id with its start time and executable, so that a
// process id read from a file is never taken for a stranger that got the id after the first
// owner ended. Any thread; each call asks the system afresh.
//
// Fault names: process_identity.set_app_user_model_id, process_identity.terminate.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace kiv::platform {

Status set_app_user_model_id(std::string_view id);

struct ProcessRecord {
    int pid = 0;
    // When the process started, in the system's own units (clock ticks since boot here).
    std::uint64_t start_time = 0;
    // Empty when the system does not tell (another user's process).
    std::filesystem::path executable;
};

// This process.
ProcessRecord this_process();

// The running process with this id; nothing when none runs (an ended process that nobody has
// reaped yet counts as ended) or the id is 0 or less.
std::optional<ProcessRecord> describe_process(int pid);

// The process `expected` names is still that one: same id, same start time, same executable.
bool same_process(const ProcessRecord& expected);

enum class ProcessWait { exited, alive };

// Waits up to `timeout` for the process to end, without polling where the system allows it.
// A process that is no longer the one recorded counts as exited.
ProcessWait wait_for_exit(const ProcessRecord& process, std::chrono::milliseconds timeout);

// Ends the process at once, but only while it is still the one recorded; a process that got the
// id since is never signalled. invalid_parameter when the recorded one is gone (as OpenProcess
// answers for an id that names no process).
Status terminate_process(const ProcessRecord& expected);

}  // namespace kiv::platform
