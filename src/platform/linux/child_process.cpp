#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "platform/tool_recorder.h"

extern char** environ;

namespace kiv::platform {
namespace {
using Clock = std::chrono::steady_clock;

std::string os_error(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool holds_nul(const std::vector<std::string>& argv) {
    for (const std::string& a : argv) {
        if (a.find('\0') != std::string::npos) return true;
    }
    return false;
}

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

// Reads what the pipe holds now; false once it reached its end.
bool drain(int fd, std::string& out, std::size_t limit) {
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room = limit > out.size() ? limit - out.size() : 0;
            out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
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

RunResult run_tool(const std::string& tool, const std::vector<std::string>& argv) {
    if (auto fault = faults::check("process.run." + tool)) {
        if (fault->code == ErrorCode::timeout || fault->code == ErrorCode::wait_timeout)
            tools::answer(tool, argv);
        return injected(*fault);
    }
    const tools::ToolReply reply = tools::answer(tool, argv);
    RunResult out;
    out.started = true;
    out.exit_code = reply.exit_code;
    out.output = reply.output;
    return out;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// What the two forked processes of a detached start report back through the pipe.
struct Report {
    char kind;  // 'p': the grandchild's pid; 'e': errno of a failed step
    int value;
};

// Between fork and exec only async-signal-safe calls: another thread may hold any lock.
[[noreturn]] void report_and_exit(int fd, char kind, int value, int status) {
    const Report report{kind, value};
    (void)!::write(fd, &report, sizeof report);
    ::_exit(status);
}

[[noreturn]] void become_detached(int report_fd, const char* exe, char* const* args,
                                  const char* folder, ChildPriority priority) {
    if (::setsid() < 0) report_and_exit(report_fd, 'e', errno, 127);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) report_and_exit(report_fd, 'e', errno, 127);
    if (grandchild > 0) report_and_exit(report_fd, 'p', grandchild, 0);

    if (folder != nullptr && ::chdir(folder) != 0) report_and_exit(report_fd, 'e', errno, 127);
    if (priority == ChildPriority::low) {
        // getpriority may rightly give -1, so errno tells a failure.
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, 0);
        if (errno != 0) report_and_exit(report_fd, 'e', errno, 127);
        const int lowered = current + LOW_PRIORITY_NICE < 19 ? current + LOW_PRIORITY_NICE : 19;
        if (::setpriority(PRIO_PROCESS, 0, lowered) != 0)
            report_and_exit(report_fd, 'e', errno, 127);
    }
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) report_and_exit(report_fd, 'e', errno, 127);
    for (int target = 0; target < 3; ++target) {
        if (::dup2(null_fd, target) < 0) report_and_exit(report_fd, 'e', errno, 127);
    }
    // Every other descriptor closes at exec; the report pipe too, which is how success shows.
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plain, nullptr);
    ::execv(exe, args);
    report_and_exit(report_fd, 'e', errno, 127);
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    if (auto fault = faults::check("process.run")) {
        if (!argv.empty() &&
            (fault->code == ErrorCode::timeout || fault->code == ErrorCode::wait_timeout)) {
            if (auto tool = tools::windows_tool(argv[0])) tools::answer(*tool, argv);
        }
        return injected(*fault);
    }
    RunResult out;
    if (argv.empty() || argv[0].empty()) {
        out.error = "no program to run";
        return out;
    }
    if (holds_nul(argv)) {
        out.error = "an argument holds a NUL character";
        return out;
    }
    if (auto tool = tools::windows_tool(argv[0])) return run_tool(*tool, argv);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        out.error = os_error("pipe", errno);
        return out;
    }
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!options.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());
    // Its own process group, so a time-out also ends whatever it started; clean signal state.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args = c_argv(argv);
    pid_t pid = -1;
    if (const int error = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes,
                                         args.data(), environ)) {
        out.error = os_error("start", error);
        return out;
    }
    out.started = true;
    write_end.reset();
    ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK);

    // A process descriptor tells when the child ends even while something it started keeps the
    // pipe open; without one, the pipe and a short poll slice do.
    Fd child(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = Clock::now() + options.timeout;
    bool pipe_open = true;
    bool ended = false;
    int status = 0;
    int poll_error = 0;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd watch[2] = {{pipe_open ? read_end.get() : -1, POLLIN, 0}, {child.get(), POLLIN, 0}};
        const int slice = child.get() >= 0
                              ? static_cast<int>(std::min<long long>(left.count(), 60000))
                              : static_cast<int>(std::min<long long>(left.count(), 10));
        if (::poll(watch, 2, slice) < 0 && errno != EINTR) {
            poll_error = errno;
            break;
        }
        if (pipe_open && watch[0].revents != 0)
            pipe_open = drain(read_end.get(), out.output, options.max_output);
        if (child.get() >= 0 ? watch[1].revents != 0 : ::waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
    }
    if (!ended) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        wait_for(pid);
        if (poll_error != 0) {
            out.error = os_error("poll", poll_error);
        } else {
            out.timed_out = true;
            out.error = "timed out after " + std::to_string(options.timeout.count()) + " ms";
        }
        return out;
    }
    if (pipe_open) drain(read_end.get(), out.output, options.max_output);
    if (child.get() >= 0) {
        out.exit_code = wait_for(pid);
    } else {
        out.exit_code = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? -WTERMSIG(status)
                                              : -1;
    }
    return out;
}

Result<int> start_self_detached(const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir, ChildPriority priority) {
    if (auto fault = faults::check("process.start_self")) return {*fault, {}};
    constexpr const char* SELF = "/proc/self/exe";
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink(SELF, ec);
    std::vector<std::string> full{ec ? std::string(SELF) : program.string()};
    full.insert(full.end(), args.begin(), args.end());
    if (holds_nul(full))
        return {Status::failure(ErrorCode::invalid_parameter, "an argument holds a NUL character"),
                {}};
    std::vector<char*> argv = c_argv(full);
    const char* folder = working_dir.empty() ? nullptr : working_dir.c_str();

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {Status::failure(ErrorCode::general_failure, os_error("pipe", errno)), {}};
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return {Status::failure(ErrorCode::general_failure, os_error("fork", errno)), {}};
    if (child == 0) become_detached(write_end.get(), SELF, argv.data(), folder, priority);
    write_end.reset();

    // Reports until both forked processes are gone: the pid first, then an error or nothing.
    int started = -1;
    int failure = 0;
    Report report{};
    while (true) {
        const ssize_t n = ::read(read_end.get(), &report, sizeof report);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof report)) break;
        if (report.kind == 'p') started = report.value;
        if (report.kind == 'e') failure = report.value;
    }
    wait_for(child);  // the middle process ends at once; the grandchild belongs to nobody
    if (failure != 0)
        return {Status::failure(ErrorCode::general_failure, os_error("start", failure)), {}};
    if (started <= 0) return {Status::failure(ErrorCode::general_failure, "start: no process"), {}};
    return {{}, started};
}

}  // namespace kiv::platform
