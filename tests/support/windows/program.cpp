// Program on Windows: CreateProcessW with an argument vector quoted as Kiv quotes it
// (platform/windows_command_line.h), pipes read by one thread each (anonymous pipes cannot be
// waited on), the child's end seen on its process handle, and a job object for a group.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/windows_command_line.h"
#include "support/child_process.h"

namespace kiv::test {
namespace fs = std::filesystem;
namespace {

// Going through char8_t makes the path read the bytes as UTF-8; plain char would be read in the
// system's code page.
std::wstring wide(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// This process's environment with `extra` on top, as the block CreateProcessW takes: names
// compare without case, as the system compares them.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    const auto less_without_case = [](const std::wstring& a, const std::wstring& b) {
        return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                      static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
    };
    // With this order an extra "PATH" replaces the value of an inherited "Path" and does not add a
    // second variable.
    std::map<std::wstring, std::wstring, decltype(less_without_case)> variables(less_without_case);
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring text(entry);
            // Entries such as "=C:=C:\folder" start with their separator.
            const auto equals = text.find(L'=', 1);
            // For "=C:=C:\folder" the separator is found at index 3, giving the name "=C:" and the
            // value "C:\folder".
            if (equals != std::wstring::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) variables[wide(name)] = wide(value);
    std::wstring joined;
    for (const auto& [name, value] : variables) joined += name + L'=' + value + L'\0';
    // Each entry ends in a null; one more marks the end of the block.
    joined += L'\0';
    return joined;
}

}  // namespace

// What the constructor, the watching threads and the Program methods share. The handles are set
// before the threads start and closed after they are joined; `mu` guards the fields the threads
// change.
struct Program::Running {
    // Null when the start failed, which the methods of Program test before they use it.
    HANDLE process = nullptr;
    HANDLE job = nullptr;  // with ProgramOptions::own_group
    int pid = -1;
    // Set once by exit_status(); from then on nothing tries to end the process again.
    std::optional<int> status;

    // Filled by the watching threads, taken by read_some().
    std::mutex mu;
    std::condition_variable changed;
    std::uint64_t news = 0;  // counts every change below
    // The value of `news` at the last read_some(). While the two differ there is something to
    // collect, so a change made before the wait begins is not missed.
    std::uint64_t seen = 0;
    std::string out_pending, err_pending;
    bool out_open = false, err_open = false, exited = false;
    HANDLE out = nullptr, err = nullptr;
    std::vector<std::thread> watchers;

    // Serves either stream, chosen by the member pointers. ReadFile blocks without the lock held,
    // and fails once the last write end is closed or the destructor cancels it; the stream is then
    // marked closed.
    void read_pipe(HANDLE pipe, std::string Running::*pending, bool Running::*open) {
        char buffer[65536];
        DWORD n = 0;
        while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            const std::lock_guard lock(mu);
            (this->*pending).append(buffer, n);
            ++news;
            changed.notify_all();
        }
        const std::lock_guard lock(mu);
        this->*open = false;
        ++news;
        changed.notify_all();
    }

    // A thread of its own, because a pipe can outlive the child when a grandchild holds it; the
    // exit must wake read_some() all the same.
    void watch_end() {
        ::WaitForSingleObject(process, INFINITE);
        const std::lock_guard lock(mu);
        exited = true;
        ++news;
        changed.notify_all();
    }

    // With a job the whole group ends, otherwise just the child. Does not wait for the end.
    void end_now() {
        if (job != nullptr) {
            ::TerminateJobObject(job, static_cast<UINT>(killed_status()));
        } else {
            ::TerminateProcess(process, static_cast<UINT>(killed_status()));
        }
    }

    ~Running() {
        if (process != nullptr && !status) {
            end_now();
            ::WaitForSingleObject(process, INFINITE);
        }
        // A grandchild may still hold a pipe open: cancel the reads blocked on it.
        for (HANDLE pipe : {out, err})
            if (pipe != nullptr) ::CancelIoEx(pipe, nullptr);
        // The threads use the handles and members of this object, so they must finish before
        // either goes away.
        for (std::thread& watcher : watchers) watcher.join();
        for (HANDLE handle : {out, err, job, process})
            if (handle != nullptr) ::CloseHandle(handle);
    }
};

// A failed start is recorded as a test failure and leaves `process` null: read_some() then returns
// false and exit_status() -1.
Program::Program(const fs::path& executable, std::vector<std::string> args, ProgramOptions options)
    : options_(with_offline_settings(executable, std::move(options))),
      running_(std::make_unique<Running>()) {
    Running& r = *running_;
    if (options_.message_pipes) {
        ADD_FAILURE() << "message pipes are descriptors 3 and 4, which Windows does not hand on";
        return;
    }
    const auto program = executable.u8string();
    std::vector<std::string> argv{std::string(program.begin(), program.end())};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::optional<std::string> quoted = platform::windows_command_line(argv);
    if (!quoted) {
        ADD_FAILURE() << "the arguments cannot be carried on a command line";
        return;
    }
    // CreateProcessW may write into the command line, so it needs a buffer that can be changed.
    std::wstring line = wide(*quoted);
    std::wstring environment = environment_block(options_.environment);

    // Only the child's ends are inherited; the ends this process reads stay its own.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_write = nullptr, err_write = nullptr;
    if (!::CreatePipe(&r.out, &out_write, &inherited, 0) ||
        (options_.split_errors && !::CreatePipe(&r.err, &err_write, &inherited, 0))) {
        ADD_FAILURE() << "CreatePipe failed: " << ::GetLastError();
        return;
    }
    ::SetHandleInformation(r.out, HANDLE_FLAG_INHERIT, 0);
    if (r.err != nullptr) ::SetHandleInformation(r.err, HANDLE_FLAG_INHERIT, 0);
    // A child that reads its standard input gets end of file at once and does not wait on the
    // test's own.
    HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = out_write;
    // Unsplit, both streams share one pipe: their text mixes in output_ as it was written and
    // errors_ stays empty.
    startup.hStdError = options_.split_errors ? err_write : out_write;
    PROCESS_INFORMATION started{};
    // Suspended until it is in its job, so nothing it starts escapes the group.
    const DWORD flags =
        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | (options_.own_group ? CREATE_SUSPENDED : 0);
    const bool ok = ::CreateProcessW(executable.wstring().c_str(), line.data(), nullptr, nullptr,
                                     TRUE, flags, environment.data(), nullptr, &startup, &started);
    // Taken before the handles are closed, since those calls may change the last error.
    const DWORD error = ::GetLastError();
    // The child has its own copies by now. A write end left open here would keep read_pipe() from
    // ever seeing the end of the pipe.
    for (HANDLE handle : {out_write, err_write, nothing})
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    if (!ok) {
        ADD_FAILURE() << "CreateProcessW " << executable << " failed: " << error;
        return;
    }
    r.process = started.hProcess;
    r.pid = static_cast<int>(started.dwProcessId);
    if (options_.own_group) {
        r.job = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // Closing the job's last handle, as ~Running() does, ends whatever is still in the group.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (r.job == nullptr ||
            !::SetInformationJobObject(r.job, JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits) ||
            !::AssignProcessToJobObject(r.job, r.process))
            ADD_FAILURE() << "the child's job object could not be set up: " << ::GetLastError();
        ::ResumeThread(started.hThread);
    }
    ::CloseHandle(started.hThread);

    // Set before the threads start; set later, it could overwrite the false of a pipe that had
    // already closed.
    r.out_open = true;
    r.err_open = r.err != nullptr;
    r.watchers.emplace_back(
        [&r] { r.read_pipe(r.out, &Running::out_pending, &Running::out_open); });
    if (r.err != nullptr)
        r.watchers.emplace_back(
            [&r] { r.read_pipe(r.err, &Running::err_pending, &Running::err_open); });
    r.watchers.emplace_back([&r] { r.watch_end(); });
}

Program::~Program() = default;

int Program::pid() const { return running_->pid; }

// Text not yet taken counts as open, so a caller looping on this still collects the last bytes
// after the pipe has closed.
bool Program::output_open() const {
    const std::lock_guard lock(running_->mu);
    return running_->out_open || !running_->out_pending.empty();
}

bool Program::messages_open() const { return false; }

// True means something changed, not that text arrived: a closed pipe or the child's exit counts
// too. False means the wait ran out or nothing was started.
bool Program::read_some(int wait_ms) {
    Running& r = *running_;
    std::unique_lock lock(r.mu);
    if (r.process == nullptr) return false;
    if (!r.changed.wait_for(lock, std::chrono::milliseconds(wait_ms),
                            [&r] { return r.news != r.seen; }))
        return false;
    // One call catches up with all changes so far: after three chunks `news` is 3, both texts are
    // taken whole and the next call waits for a fourth change.
    r.seen = r.news;
    output_ += std::exchange(r.out_pending, {});
    errors_ += std::exchange(r.err_pending, {});
    return true;
}

bool Program::send_message(std::string_view) { return false; }

// Waits for the child, then for its output, under one deadline. Returns -1 if the child was not
// started or has not ended in time; a known status is returned again without waiting.
int Program::exit_status() {
    Running& r = *running_;
    if (r.status) return *r.status;
    if (r.process == nullptr) return -1;
    const auto deadline = program_deadline();
    const auto remaining = [deadline] { return ms_left(deadline); };
    // The lock is released before read_some() takes it, as the mutex cannot be locked twice by one
    // thread.
    const auto ended = [&r] {
        const std::lock_guard lock(r.mu);
        return r.exited;
    };
    while (!ended()) {
        if (remaining() == 0) return -1;
        // Serves as the wait: output wakes it and is collected, and so does the exit.
        read_some(remaining());
    }
    // The child has ended, but others of its group may still hold the pipes; ending them lets the
    // readers finish.
    if (r.job != nullptr) ::TerminateJobObject(r.job, static_cast<UINT>(killed_status()));
    DWORD code = 0;
    if (!::GetExitCodeProcess(r.process, &code)) return -1;
    r.status = static_cast<int>(code);
    // A reader can be done while its last text is still pending, so both are checked. If the
    // deadline passes here, the status is returned anyway.
    const auto pipes_open = [&r] {
        const std::lock_guard lock(r.mu);
        return r.out_open || r.err_open || !r.out_pending.empty() || !r.err_pending.empty();
    };
    while (pipes_open() && remaining() > 0) read_some(remaining());
    return *r.status;
}

// Asks the process handle with a zero wait, so the answer does not depend on watch_end() having
// run yet.
bool Program::running() const {
    const Running& r = *running_;
    return r.process != nullptr && !r.status && ::WaitForSingleObject(r.process, 0) == WAIT_TIMEOUT;
}

// Only requests the end; exit_status() then waits for it and reports killed_status(), 128 + 9 =
// 137, unless the child had already ended by itself.
void Program::kill() {
    if (running_->process != nullptr && !running_->status) running_->end_now();
}

}  // namespace kiv::test
