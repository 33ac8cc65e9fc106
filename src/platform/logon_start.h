// The Windows way of starting at log-on, built on the child-process and registry interfaces so
// that every build runs it: the Windows backend of session_start.h binds it to schtasks.exe and
// HKEY_CURRENT_USER, tests to a private hive and the tool recorder (tool_recorder.h).
//
// On: the task definition (logon_task_xml.h) goes to a new owner-only file in the temporary
// folder, created exclusively, and `schtasks /Create /TN Kiv /XML FILE /F` registers it
// (success is exit status 0); the file is deleted afterwards whatever happened. Off:
// `schtasks /Delete /TN Kiv /F`, a success whenever the tool ran within its time (a task that
// is not there counts as removed). The tool has no console and TASK_TOOL_TIME to end.
// Then the Run key: the start-up values of earlier releases are deleted (a missing one is no
// error), and the value "Kiv" is set to the launch command when the choice is on and the task
// failed, else deleted. KivBrowseSafe is deleted once more on its own, every failure ignored.
// Applied when the task step or the Run key step succeeded.
//
// Any thread; apply() blocks while the tool runs. The parts are borrowed and must outlive it.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/registry.h"
#include "platform/session_start.h"

namespace kiv::platform {

inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view RUN_VALUE = "Kiv";
inline constexpr std::string_view BROWSE_SAFE_RUN_VALUE = "KivBrowseSafe";
// Left by earlier releases: the product's earlier names and the log-on safe-browse command.
inline constexpr std::array<std::string_view, 4> EARLIER_RUN_VALUES = {
    "Hold", BROWSE_SAFE_RUN_VALUE, "HoldDesk", "KivHold"};
inline constexpr std::chrono::seconds TASK_TOOL_TIME{30};

struct LogonStartParts {
    std::string task_tool;              // schtasks.exe by its full path
    Registry* registry = nullptr;       // the current user's
    std::filesystem::path temp_folder;  // where the task definition waits for the tool
};

class LogonStart : public SessionStart {
public:
    explicit LogonStart(LogonStartParts parts) : parts_(std::move(parts)) {}

    SessionStartResult apply(bool on, std::string_view launch_command) override;

private:
    Status register_task(std::string_view launch_command) const;
    Status delete_task() const;
    Status run_task_tool(const std::vector<std::string>& arguments, bool need_zero) const;
    Status set_run_value(bool write, std::string_view launch_command) const;

    LogonStartParts parts_;
};

}  // namespace kiv::platform
