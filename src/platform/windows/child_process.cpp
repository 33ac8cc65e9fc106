// Children through CreateProcessW: each run's child goes into a job object of its own, so a
// time-out ends the whole tree and the limits hold for everything it starts (the file size
// bound has no Windows counterpart and is not applied); its output comes through overlapped
// pipes that one waiting loop reads, as poll does on the other backend.
#include "platform/child_process.h"

#include <algorithm>
#include <optional>

#include <windows.h>

#include "common/text.h"
#include "platform/environment.h"
#include "platform/fault_injection.h"
#include "platform/tool_recorder.h"
#include "platform/windows/output_pipe.h"
#include "platform/windows/own_executable.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"
#include "platform/windows_command_line.h"

namespace kiv::platform {
namespace {

using windows_backend::OutputPipe;
using windows_backend::PipeReader;
using windows_backend::UniqueHandle;
using Clock = std::chrono::steady_clock;

std::string os_error(const char* what, DWORD error = ::GetLastError()) {
    return windows_backend::from_win32(error, what).detail;
}

RunResult injected(const Status& fault) {
    RunResult out;
    if (fault.code == ErrorCode::timeout || fault.code == ErrorCode::wait_timeout) {
        out.started = true;
        out.timed_out = true;
    }
    out.error = fault.text();
    return out;
}

bool is_batch_file(const std::wstring& program) {
    const std::string name = to_lower_ascii(windows_backend::to_utf8(program));
    return name.ends_with(".bat") || name.ends_with(".cmd");
}

// The file a program name stands for: the name itself (".exe" added when it has none) when it
// names a folder, else the first match in a folder of PATH. Never the working folder, which
// CreateProcessW's own search would try first.
std::optional<std::wstring> program_file(const std::string& name) {
    const auto wide = windows_backend::to_wide(name);
    if (!wide) return std::nullopt;
    const bool has_folder = wide->find_first_of(L"\\/:") != std::wstring::npos;
    std::wstring path_list;
    if (!has_folder) {
        const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
        if (size == 0) return std::nullopt;
        path_list.assign(size, L'\0');
        path_list.resize(::GetEnvironmentVariableW(L"PATH", path_list.data(), size));
    }
    std::wstring found(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            ::SearchPathW(has_folder ? nullptr : path_list.c_str(), wide->c_str(), L".exe",
                          static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (length == 0) return std::nullopt;
        if (length < found.size()) {
            found.resize(length);
            return found;
        }
        found.assign(length, L'\0');
    }
    return std::nullopt;
}

// A job with the run's limits, which a time-out ends whole. What the child leaves running after
// a normal end lives on, unless the job is to end it: then it ends when the job's last handle
// closes, at the run's end or when this process dies, as its process group does on the other
// backend.
UniqueHandle make_job(const ChildLimits& limits, bool end_leftovers) {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    DWORD& flags = info.BasicLimitInformation.LimitFlags;
    if (limits.cpu_seconds > 0) {
        flags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
        // In units of 100 ns.
        info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = static_cast<LONGLONG>(
            std::min<std::uint64_t>(limits.cpu_seconds, 900000000000ull) * 10000000ull);
    }
    if (limits.memory_bytes > 0) {
        flags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        info.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memory_bytes);
    }
    // A crash then ends the child at once, with no error report written or shown.
    if (!limits.core_dumps) flags |= JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (end_leftovers) flags |= JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info,
                                   sizeof info))
        job.reset();
    return job;
}

// The attribute list that lets the child inherit exactly `handles`.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        ready_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
                 ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             handles_.data(), handles_.size() * sizeof(HANDLE),
                                             nullptr, nullptr);
    }
    ~InheritList() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    bool ready() const { return ready_; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
};

// The command line of `argv` as CreateProcessW takes it; nullopt as windows_command_line, or
// when the text is not UTF-8.
std::optional<std::wstring> command_line(const std::vector<std::string>& argv) {
    const std::optional<std::string> line = windows_command_line(argv);
    if (!line) return std::nullopt;
    return windows_backend::to_wide(*line);
}

// The environment block of minimal_environment(), sorted by name without regard to case as the
// system keeps its own; nullopt when a value is not UTF-8.
std::optional<std::wstring> minimal_environment_block() {
    std::vector<std::wstring> entries;
    for (const std::string& entry : minimal_environment()) {
        auto wide = windows_backend::to_wide(entry);
        if (!wide) return std::nullopt;
        entries.push_back(std::move(*wide));
    }
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return ::_wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) block += entry + L'\0';
    block += L'\0';
    return block;
}

RunResult from_reply(const tools::ToolReply& reply) {
    RunResult out;
    out.started = true;
    out.exit_code = reply.exit_code;
    out.output = reply.output;
    return out;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    if (auto fault = faults::check("process.run")) {
        if (!argv.empty() &&
            (fault->code == ErrorCode::timeout || fault->code == ErrorCode::wait_timeout)) {
            if (auto tool = tools::windows_tool(argv[0])) tools::record_run(*tool, argv);
        }
        return injected(*fault);
    }
    RunResult out;
    if (argv.empty() || argv[0].empty()) {
        out.error = "no program to run";
        return out;
    }
    std::optional<std::wstring> line = command_line(argv);
    if (!line) {
        out.error = "an argument holds a NUL character, text that is not UTF-8, or a quoted name";
        return out;
    }
    if (auto tool = tools::windows_tool(argv[0])) {
        if (auto fault = faults::check("process.run." + *tool)) {
            if (fault->code == ErrorCode::timeout || fault->code == ErrorCode::wait_timeout)
                tools::record_run(*tool, argv);
            return injected(*fault);
        }
        if (auto reply = tools::record_run(*tool, argv)) return from_reply(*reply);
    }

    const std::optional<std::wstring> program = program_file(argv[0]);
    if (!program) {
        out.error = os_error("start", ERROR_FILE_NOT_FOUND);
        return out;
    }
    // A batch file would run through cmd.exe, whose own parsing of the line is a shell's.
    if (is_batch_file(*program)) {
        out.error = "start: batch files run through a shell and are refused";
        return out;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));
    OutputPipe output, error_output;
    if (!input || !output.open() || (options.separate_error && !error_output.open())) {
        out.error = os_error("pipe");
        return out;
    }
    std::vector<HANDLE> handed = {input.get(), output.write.get()};
    if (options.separate_error) handed.push_back(error_output.write.get());
    const InheritList inherited(handed);
    UniqueHandle job = make_job(options.limits, options.end_leftovers);
    std::optional<std::wstring> environment;
    if (options.minimal_environment && !(environment = minimal_environment_block())) {
        out.error = "start: the environment is not UTF-8";
        return out;
    }
    if (!inherited.ready() || !job) {
        out.error = os_error("job");
        return out;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.write.get();
    startup.StartupInfo.hStdError =
        options.separate_error ? error_output.write.get() : output.write.get();
    startup.lpAttributeList = inherited.get();
    const std::wstring folder = options.working_dir.wstring();
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so nothing it starts escapes the job.
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                        CREATE_UNICODE_ENVIRONMENT |
                        (options.limits.core_dumps ? 0 : CREATE_DEFAULT_ERROR_MODE);
    if (!::CreateProcessW(program->c_str(), line->data(), nullptr, nullptr, TRUE, flags,
                          environment ? environment->data() : nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                          &started)) {
        out.error = os_error("start");
        return out;
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        out.error = os_error("job", error);
        return out;
    }
    ::ResumeThread(thread.get());
    thread.reset();
    out.started = true;
    // The child holds its own copies now; ours would keep the pipes from ever ending.
    output.write.reset();
    error_output.write.reset();
    input.reset();

    PipeReader readers[2] = {{output.read.get(), out.output, options.max_output},
                             {options.separate_error ? error_output.read.get() : nullptr,
                              out.error_output, options.max_output}};
    const auto deadline = Clock::now() + options.timeout;
    bool ended = false;
    DWORD wait_error = 0;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        HANDLE watch[3] = {process.get()};
        PipeReader* owners[3] = {nullptr};
        DWORD count = 1;
        for (PipeReader& reader : readers) {
            if (!reader.open()) continue;
            owners[count] = &reader;
            watch[count++] = reader.event();
        }
        const DWORD slice = static_cast<DWORD>(std::min<long long>(left.count(), 60000));
        const DWORD woke = ::WaitForMultipleObjects(count, watch, FALSE, slice);
        if (woke == WAIT_FAILED) {
            wait_error = ::GetLastError();
            break;
        }
        if (woke == WAIT_TIMEOUT) continue;
        const DWORD index = woke - WAIT_OBJECT_0;
        if (index == 0)
            ended = true;
        else if (index < count)
            owners[index]->on_ready();
    }
    if (!ended) {
        ::TerminateJobObject(job.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        for (PipeReader& reader : readers) reader.drain();
        if (wait_error != 0) {
            out.error = os_error("wait", wait_error);
        } else {
            out.timed_out = true;
            out.error = "timed out after " + std::to_string(options.timeout.count()) + " ms";
        }
        return out;
    }
    // The job's end ends what the child left, which lets go of the pipes.
    if (options.end_leftovers) job.reset();
    for (PipeReader& reader : readers) reader.drain();
    DWORD code = 0;
    out.exit_code = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
    return out;
}

Result<int> start_self_detached(const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir, ChildPriority priority) {
    if (auto fault = faults::check("process.start_self")) return {*fault, {}};
    const std::filesystem::path exe = windows_backend::own_executable();
    if (exe.empty())
        return {Status::failure(ErrorCode::general_failure, os_error("own executable")), {}};
    std::vector<std::string> full{windows_backend::to_utf8(exe.wstring())};
    full.insert(full.end(), args.begin(), args.end());
    std::optional<std::wstring> line = command_line(full);
    if (!line)
        return {Status::failure(ErrorCode::invalid_parameter,
                                "an argument holds a NUL character or text that is not UTF-8"),
                {}};
    const std::wstring folder = working_dir.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // No window, its own process group (a Ctrl+C here does not reach it), nothing inherited; it
    // leaves a job this process may be in, so it outlives the job's end where the job allows.
    // Suspended until its priority is set, so none of its work runs at the parent's.
    const DWORD flags =
        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    auto start = [&](DWORD with) {
        return ::CreateProcessW(exe.wstring().c_str(), line->data(), nullptr, nullptr, FALSE, with,
                                nullptr, folder.empty() ? nullptr : folder.c_str(), &startup,
                                &started) != FALSE;
    };
    if (!start(flags | CREATE_BREAKAWAY_FROM_JOB)) {
        if (::GetLastError() != ERROR_ACCESS_DENIED || !start(flags))
            return {Status::failure(ErrorCode::general_failure, os_error("start")), {}};
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    if (priority == ChildPriority::low) {
        // Set on the started process rather than as a creation flag, which not every system
        // that runs this program honours (Wine drops it).
        if (!::SetPriorityClass(process.get(), BELOW_NORMAL_PRIORITY_CLASS)) {
            const Status failed = windows_backend::from_last_error("priority");
            ::TerminateProcess(process.get(), 1);
            return {failed, {}};
        }
        // EcoQoS: Windows may run it slowly and on efficient cores. A refusal leaves it at the
        // lowered priority alone.
        PROCESS_POWER_THROTTLING_STATE throttling{};
        throttling.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
        throttling.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
        throttling.StateMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
        ::SetProcessInformation(process.get(), ProcessPowerThrottling, &throttling,
                                sizeof throttling);
    }
    ::ResumeThread(thread.get());
    return {{}, static_cast<int>(started.dwProcessId)};
}

}  // namespace kiv::platform
