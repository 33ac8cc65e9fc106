// The record of the Windows command-line tools run. run() hands it every argument vector whose
// program is schtasks, netsh, icacls or powershell; it records the vector. Tests read the record
// and may set other answers, which then stand in for the tool. Where the tools do not exist (the
// Linux backend), or once stand_in_for_the_tools() was called, an unset answer is the built-in
// one, as the tool would answer on success (exit status 0; schtasks prints its SUCCESS line,
// icacls its "processed" lines and makes the path owner-only as /grant would); otherwise on
// Windows the real tool runs. Any thread; one process-wide record behind a mutex.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::platform::tools {

struct ToolReply {
    int exit_code = 0;
    std::string output;
};

using ToolAnswer = std::function<ToolReply(const std::vector<std::string>& argv)>;

// "schtasks", "netsh", "icacls" or "powershell" when `program` names one of them, else nullopt.
std::optional<std::string> windows_tool(std::string_view program);

// Every argument vector the stand-in ran, oldest first (argv[0] as the caller gave it).
std::vector<std::vector<std::string>> recorded_runs();

// From now on `tool` answers through `answer`; an empty answer restores the built-in one.
void set_answer(std::string_view tool, ToolAnswer answer);

// From now on no tool runs in this process, where they exist either: an unset answer is the
// built-in one. The test programs call it first, so that no test changes the PC it runs on.
void stand_in_for_the_tools();

// For run(): records `argv` and gives the answer set for the tool, else the built-in one after
// stand_in_for_the_tools(), else nullopt (run the real tool).
std::optional<ToolReply> record_run(const std::string& tool, const std::vector<std::string>& argv);

// For run() where the tools do not exist: record_run's answer, else the built-in one.
ToolReply answer(const std::string& tool, const std::vector<std::string>& argv);

// How the tool answers success (see above).
ToolReply built_in_answer(const std::string& tool, const std::vector<std::string>& argv);

}  // namespace kiv::platform::tools
