#include "platform/process_identity.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "platform/linux/posix_status.h"

namespace kiv::platform {
namespace {

constexpr std::chrono::milliseconds LIVENESS_POLL{50};  // where no process descriptor exists

std::filesystem::path proc_dir(int pid) { return "/proc/" + std::to_string(pid); }

// The start time field of /proc/<pid>/stat; nothing for a process that ended (a zombie).
std::optional<std::uint64_t> start_time_of(int pid) {
    std::ifstream file(proc_dir(pid) / "stat");
    std::string stat;
    if (!file || !std::getline(file, stat)) return std::nullopt;
    // The command name in parentheses may hold blanks and ')': the fields follow the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X") return std::nullopt;
    // Field 22 of the line; the state was field 3.
    std::string field;
    for (int number = 4; number <= 22; ++number) {
        if (!(fields >> field)) return std::nullopt;
    }
    try {
        return std::stoull(field);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A descriptor that stays bound to one process even after its id is reused; -1 when the system
// has none (then ENOSYS) or the process is gone (ESRCH).
int open_process(int pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
}

class ProcessFd {
public:
    explicit ProcessFd(int pid) : fd_(open_process(pid)), error_(fd_ < 0 ? errno : 0) {}
    ~ProcessFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessFd(const ProcessFd&) = delete;
    ProcessFd& operator=(const ProcessFd&) = delete;
    int get() const { return fd_; }
    int error() const { return error_; }

private:
    int fd_;
    int error_;
};

}  // namespace

Status set_app_user_model_id(std::string_view) {
    if (auto fault = faults::check("process_identity.set_app_user_model_id")) return *fault;
    return {};
}

ProcessRecord this_process() {
    if (auto self = describe_process(static_cast<int>(::getpid()))) return *self;
    return {static_cast<int>(::getpid()), 0, {}};
}

std::optional<ProcessRecord> describe_process(int pid) {
    if (pid <= 0) return std::nullopt;
    const auto start = start_time_of(pid);
    if (!start) return std::nullopt;
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::read_symlink(proc_dir(pid) / "exe", ec);
    if (ec) executable.clear();
    return ProcessRecord{pid, *start, std::move(executable)};
}

bool same_process(const ProcessRecord& expected) {
    const auto now = describe_process(expected.pid);
    return now && now->start_time == expected.start_time && now->executable == expected.executable;
}

ProcessWait wait_for_exit(const ProcessRecord& process, std::chrono::milliseconds timeout) {
    ProcessFd handle(process.pid);
    if (handle.get() < 0 && handle.error() == ESRCH) return ProcessWait::exited;
    // Checked after the descriptor is held, so the descriptor is bound to the recorded process.
    if (!same_process(process)) return ProcessWait::exited;
    if (handle.get() >= 0) {
        pollfd ready{handle.get(), POLLIN, 0};
        int n;
        while ((n = ::poll(&ready, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
        }
        return n > 0 ? ProcessWait::exited : ProcessWait::alive;
    }
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(LIVENESS_POLL);
        if (!same_process(process)) return ProcessWait::exited;
    }
    return ProcessWait::alive;
}

Status terminate_process(const ProcessRecord& expected) {
    if (auto fault = faults::check("process_identity.terminate")) return *fault;
    const Status gone =
        Status::failure(ErrorCode::invalid_parameter, "the recorded process is gone");
    ProcessFd handle(expected.pid);
    if (handle.get() < 0 && handle.error() == ESRCH) return gone;
    if (!same_process(expected)) return gone;
    if (handle.get() >= 0) {
        if (::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0u) == 0) return {};
        return linux_backend::from_errno(errno, "pidfd_send_signal");
    }
    if (::kill(static_cast<pid_t>(expected.pid), SIGKILL) == 0) return {};
    return linux_backend::from_errno(errno, "kill");
}

}  // namespace kiv::platform
