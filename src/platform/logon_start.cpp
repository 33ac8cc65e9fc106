/*
 * Switches the start at log-on on or off and reports how it went. apply() tries the scheduled task
 * first, and that outcome decides whether the Run key gets its value or loses it. register_task()
 * and delete_task() both go through run_task_tool(), which turns a timeout, a failed start or a
 * bad exit code into a Status. The two results are then folded into one.
 */
#include "platform/logon_start.h"

#include <optional>
#include <system_error>
#include <vector>

#include "common/crypto.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/logon_task_xml.h"

namespace kiv::platform {
namespace {

// Only the tool's first line goes to the log; it says what went wrong.
constexpr std::size_t TOOL_OUTPUT_KEPT = 4096;

std::string first_line(std::string_view text) {
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

// The path as UTF-8, which run() hands the system as it is on every backend.
std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Two failed steps give one text of the form "task: ...; run key: ...", and a success adds
// nothing.
void add_failure(std::string& errors, std::string_view step, const Status& failed) {
    if (failed.ok()) return;
    if (!errors.empty()) errors += "; ";
    errors += std::string(step) + ": " + failed.text();
}

}  // namespace

SessionStartResult LogonStart::apply(bool on, std::string_view launch_command) {
    const Status task = on ? register_task(launch_command) : delete_task();
    // A registered task leaves the value deleted, so the two ways don't both start the program at
    // log-on.
    const Status run_key = set_run_value(on && !task.ok(), launch_command);
    // The safe-browse command once more on its own: the step above may have stopped before it.
    if (parts_.registry != nullptr) parts_.registry->delete_value(RUN_KEY, BROWSE_SAFE_RUN_VALUE);

    SessionStartResult out;
    // The error text can be filled even when this is true, for instance when the task failed and
    // the Run key took over.
    out.applied = task.ok() || run_key.ok();
    add_failure(out.error, "task", task);
    add_failure(out.error, "run key", run_key);
    return out;
}

Status LogonStart::register_task(std::string_view launch_command) const {
    // A random name keeps two runs at once from sharing a file, and the exclusive create from
    // meeting an old one.
    const std::optional<std::string> suffix = secure_random(8);
    if (!suffix) return Status::failure(ErrorCode::general_failure, "no random source");
    const std::filesystem::path file =
        parts_.temp_folder / ("kiv-task-" + hex_encode(*suffix) + ".xml");
    if (Status written = create_file_atomic(file, logon_task_xml(launch_command)); !written.ok()) {
        return written;
    }
    const Status ran = run_task_tool(
        {"/Create", "/TN", std::string(LOGON_TASK_NAME), "/XML", utf8_path(file), "/F"}, true);
    std::error_code ignored;
    // Deleted only after the tool has run, as the tool reads it; a failed delete does not change
    // the result.
    std::filesystem::remove(file, ignored);
    return ran;
}

Status LogonStart::delete_task() const {
    return run_task_tool({"/Delete", "/TN", std::string(LOGON_TASK_NAME), "/F"}, false);
}

Status LogonStart::run_task_tool(const std::vector<std::string>& arguments, bool need_zero) const {
    std::vector<std::string> argv{parts_.task_tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.timeout = TASK_TOOL_TIME;
    options.max_output = TOOL_OUTPUT_KEPT;
    options.end_leftovers = true;
    const RunResult ran = run(argv, options);
    // The exit code has meaning only for a tool that started and ended, so these two cases are
    // settled first.
    if (ran.timed_out) return Status::failure(ErrorCode::timeout, "schtasks did not end in time");
    if (!ran.started) return Status::failure(ErrorCode::general_failure, "start: " + ran.error);
    if (need_zero && ran.exit_code != 0) {
        return Status::failure(
            ErrorCode::general_failure,
            "schtasks exited " + std::to_string(ran.exit_code) + ": " + first_line(ran.output));
    }
    return {};
}

Status LogonStart::set_run_value(bool write, std::string_view launch_command) const {
    if (parts_.registry == nullptr) return Status::failure(ErrorCode::not_supported, "no registry");
    Registry& registry = *parts_.registry;
    if (Status opened = registry.create_key(RUN_KEY); !opened.ok()) return opened;
    // A value that is not there counts as deleted, so repeating the same choice is no error.
    auto remove = [&](std::string_view name) {
        Status removed = registry.delete_value(RUN_KEY, name);
        return removed.code == ErrorCode::file_not_found ? Status{} : removed;
    };
    for (const std::string_view earlier : EARLIER_RUN_VALUES) {
        // The first failure ends the step before RUN_VALUE is written or deleted.
        if (Status removed = remove(earlier); !removed.ok()) return removed;
    }
    if (write)
        return registry.set_value(RUN_KEY, RUN_VALUE,
                                  RegValue::of_string(std::string(launch_command)));
    return remove(RUN_VALUE);
}

}  // namespace kiv::platform
