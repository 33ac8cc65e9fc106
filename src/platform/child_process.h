// Child processes started from an argument vector, never through a shell or a command string.
// Any thread; run() blocks its caller until the child ends or its time runs out, so keep it off
// the engine loop. Children have no console window (there is none on this system).
//
// The Windows tools (schtasks, netsh, icacls, powershell, in any case, with or without ".exe",
// with or without a folder) go to the tool recorder (tool_recorder.h), which records the
// argument vector; where they do not exist (Linux), or while it stands in for them, it answers
// as the tool does on success and nothing is executed.
//
// Fault names: process.run (every run), process.run.<tool> (one Windows tool, e.g.
// process.run.schtasks), process.start_self. A run fault with code timeout or wait_timeout
// reports a time-out; any other code a child that could not be started.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace kiv::platform {

// Bounds set on the child before it starts; 0 keeps the bound this process has.
struct ChildLimits {
    std::uint64_t cpu_seconds = 0;   // processor time, then the system kills it
    std::uint64_t memory_bytes = 0;  // address space
    std::uint64_t file_bytes = 0;    // largest file it may write
    bool core_dumps = true;          // false: a crash leaves no core file
};

struct RunOptions {
    std::chrono::milliseconds timeout{30000};  // then the child and its process group are killed
    std::filesystem::path working_dir;         // empty: the caller's
    std::size_t max_output = 1 << 20;  // bytes kept of each stream; the rest is read and dropped
    bool separate_error = false;       // standard error kept apart, in RunResult::error_output
    ChildLimits limits;
    // What the child left running when it ends is ended too (its process group; on Windows its
    // job), not only at a time-out.
    bool end_leftovers = false;
    // The child gets only the search path, the home folder, the language and what the system
    // itself needs to start a program (minimal_environment in environment.h), not this
    // process's whole environment.
    bool minimal_environment = false;
};

struct RunResult {
    bool started = false;
    int exit_code = -1;        // the exit status; minus the signal number when a signal ended it;
                               // -1 when it did not start or timed out
    std::string output;        // standard output, with standard error unless kept apart
    std::string error_output;  // standard error, when the options keep it apart
    bool timed_out = false;
    std::string error;  // "" on a normal end; else why it did not start or did not end
};

// Runs argv[0] (looked up on PATH when it holds no "/") with argv[1...] as its arguments,
// standard input from /dev/null, no inherited descriptors, and waits for it.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// How much of the processor a started child may claim. `low` yields to every normal process
// (a raised nice value on this backend).
enum class ChildPriority { normal, low };
inline constexpr int LOW_PRIORITY_NICE = 10;  // added to the parent's nice value, at most 19

// Starts this program's own executable again with `args` after the program name, detached:
// its own session, standard streams on /dev/null, no inherited descriptors, nobody waits for
// it and it outlives this process. Gives the new process's id.
Result<int> start_self_detached(const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir = {},
                                ChildPriority priority = ChildPriority::normal);

}  // namespace kiv::platform
