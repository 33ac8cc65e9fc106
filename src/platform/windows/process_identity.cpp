/*
 * Names a process by id, creation time and image path together, so that an id the system has given
 * out again is not taken for the old process. describe_open reads such a record from an open
 * handle; describe_process opens the id first. wait_for_exit and terminate_process, once they have
 * a handle, compare the record through it and then act on that same handle. The application id of
 * the current process is set here too.
 */
#include "platform/process_identity.h"

#include <string>
#include <thread>

#include <windows.h>

#include <shobjidl.h>

#include "platform/fault_injection.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {
namespace {

using windows_backend::from_last_error;
using windows_backend::UniqueHandle;

// Where no waitable handle may be had (another account's process), liveness is polled.
constexpr std::chrono::milliseconds LIVENESS_POLL{50};

// A handle pins the process: its id cannot be handed to a stranger while the handle is open.
UniqueHandle open_process(int pid, DWORD access) {
    return UniqueHandle(::OpenProcess(access, FALSE, static_cast<DWORD>(pid)));
}

// OpenProcess answers ERROR_INVALID_PARAMETER for an id that names no process.
bool no_such_process() { return ::GetLastError() == ERROR_INVALID_PARAMETER; }

// The record of the open process; nothing when it has ended.
std::optional<ProcessRecord> describe_open(HANDLE process, int pid) {
    // A failed query counts as still running; only an exit code that was read gives nothing.
    DWORD code = 0;
    if (::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) return std::nullopt;
    ProcessRecord record{pid, 0, {}};
    FILETIME created{}, exited{}, kernel{}, user{};
    // The creation moment in 100 ns units since 1601.
    if (::GetProcessTimes(process, &created, &exited, &kernel, &user))
        record.start_time =
            (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    // 32768 characters hold the longest Windows path with its terminator. length goes in as the
    // room and comes back as the characters written, without the terminator.
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (::QueryFullProcessImageNameW(process, 0, image.data(), &length)) {
        image.resize(length);
        record.executable = image;
    }
    return record;
}

// The id is not compared, because the callers look the process up by expected.pid. A time of 0 and
// an empty path, left when the system tells nothing, are compared like other values.
bool is_record(const std::optional<ProcessRecord>& now, const ProcessRecord& expected) {
    return now && now->start_time == expected.start_time && now->executable == expected.executable;
}

}  // namespace

Status set_app_user_model_id(std::string_view id) {
    if (auto fault = faults::check("process_identity.set_app_user_model_id")) return *fault;
    const auto wide = windows_backend::to_wide(id);
    if (!wide) return Status::failure(ErrorCode::invalid_parameter, "id is not valid text");
    const HRESULT result = ::SetCurrentProcessExplicitAppUserModelID(wide->c_str());
    // HRESULT_CODE keeps the low 16 bits: 0x80070057 becomes 0x57, which is 87,
    // ERROR_INVALID_PARAMETER.
    if (FAILED(result))
        return windows_backend::from_win32(static_cast<std::uint32_t>(HRESULT_CODE(result)),
                                           "SetCurrentProcessExplicitAppUserModelID");
    return {};
}

ProcessRecord this_process() {
    const int pid = static_cast<int>(::GetCurrentProcessId());
    // GetCurrentProcess gives a pseudo-handle that needs no closing, so no UniqueHandle holds it.
    if (auto self = describe_open(::GetCurrentProcess(), pid)) return *self;
    return {pid, 0, {}};
}

std::optional<ProcessRecord> describe_process(int pid) {
    // 0 is the idle process, and a negative id would become a large unsigned one in the cast.
    if (pid <= 0) return std::nullopt;
    const UniqueHandle process = open_process(pid, PROCESS_QUERY_LIMITED_INFORMATION);
    if (!process) {
        if (no_such_process()) return std::nullopt;
        return ProcessRecord{pid, 0, {}};  // it runs, but the system does not tell us about it
    }
    return describe_open(process.get(), pid);
}

bool same_process(const ProcessRecord& expected) {
    return is_record(describe_process(expected.pid), expected);
}

ProcessWait wait_for_exit(const ProcessRecord& process, std::chrono::milliseconds timeout) {
    const UniqueHandle handle =
        open_process(process.pid, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);
    if (!handle) {
        if (no_such_process()) return ProcessWait::exited;
        // same_process asks for less access than the open above, so it may still read the record.
        // With a timeout of 120 ms the checks come after about 50, 100 and 150 ms; a timeout of 0
        // gives alive without a check.
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(LIVENESS_POLL);
            if (!same_process(process)) return ProcessWait::exited;
        }
        return ProcessWait::alive;
    }
    // Checked on the held handle, so the wait is on the recorded process.
    if (!is_record(describe_open(handle.get(), process.pid), process)) return ProcessWait::exited;
    const DWORD woke = ::WaitForSingleObject(handle.get(), static_cast<DWORD>(timeout.count()));
    // A failed wait is reported as alive, just like a timeout.
    return woke == WAIT_OBJECT_0 ? ProcessWait::exited : ProcessWait::alive;
}

Status terminate_process(const ProcessRecord& expected) {
    if (auto fault = faults::check("process_identity.terminate")) return *fault;
    // One answer for two cases: the id names no process, or it now belongs to another one, which
    // is left running.
    const Status gone =
        Status::failure(ErrorCode::invalid_parameter, "the recorded process is gone");
    const UniqueHandle handle =
        open_process(expected.pid, PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION);
    if (!handle) {
        if (no_such_process()) return gone;
        return from_last_error("OpenProcess");
    }
    if (!is_record(describe_open(handle.get(), expected.pid), expected)) return gone;
    // The call only starts the ending and may return before the process is gone; wait_for_exit can
    // tell when it is. The 1 becomes the exit code.
    if (!::TerminateProcess(handle.get(), 1)) return from_last_error("TerminateProcess");
    return {};
}

}  // namespace kiv::platform
