#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/fault_injection.h"
#include "platform/tool_recorder.h"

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
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Both ends close at exec, so no other child inherits them.
struct Pipe {
    Fd read, write;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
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

// Every descriptor above the standard three closes at exec; a report pipe too, which is how
// a successful exec shows.
void close_the_rest_at_exec() {
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Default handlers first, then nothing blocked, so no handler of this program runs in the child.
void reset_signals() {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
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
    close_the_rest_at_exec();
    reset_signals();
    ::execv(exe, args);
    report_and_exit(report_fd, 'e', errno, 127);
}

// What a run's child needs, all made before the fork: the child itself only makes system calls.
struct ChildSetup {
    const char* program;
    char* const* args;
    int input, output, error_output;  // become its descriptors 0, 1 and 2
    int report_fd;
    const char* folder;        // null: the parent's
    char* const* environment;  // null: the parent's
    ChildLimits limits;
};

// Lowers one bound to `value` (never above the hard bound this process has); 0 keeps it.
bool lower_limit(int resource, std::uint64_t value) {
    if (value == 0) return true;
    rlimit bound{};
    if (::getrlimit(resource, &bound) != 0) return false;
    const rlim_t wanted = static_cast<rlim_t>(value);
    if (bound.rlim_max == RLIM_INFINITY || wanted < bound.rlim_max) bound.rlim_max = wanted;
    bound.rlim_cur = bound.rlim_max;
    return ::setrlimit(resource, &bound) == 0;
}

bool apply_limits(const ChildLimits& limits) {
    if (!limits.core_dumps) {
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_CORE, &none) != 0) return false;
    }
    return lower_limit(RLIMIT_CPU, limits.cpu_seconds) &&
           lower_limit(RLIMIT_AS, limits.memory_bytes) &&
           lower_limit(RLIMIT_FSIZE, limits.file_bytes);
}

[[noreturn]] void become_run_child(const ChildSetup& setup) {
    // Its own process group, so a time-out also ends whatever it started.
    if (::setpgid(0, 0) != 0) report_and_exit(setup.report_fd, 'e', errno, 127);
    if (::dup2(setup.input, 0) < 0 || ::dup2(setup.output, 1) < 0 ||
        ::dup2(setup.error_output, 2) < 0)
        report_and_exit(setup.report_fd, 'e', errno, 127);
    if (setup.folder != nullptr && ::chdir(setup.folder) != 0)
        report_and_exit(setup.report_fd, 'e', errno, 127);
    if (!apply_limits(setup.limits)) report_and_exit(setup.report_fd, 'e', errno, 127);
    close_the_rest_at_exec();
    reset_signals();
    if (setup.environment != nullptr)
        ::execve(setup.program, setup.args, setup.environment);
    else
        ::execv(setup.program, setup.args);
    report_and_exit(setup.report_fd, 'e', errno, 127);
}

// The file a program name stands for: the name itself when it holds a "/", else the first
// executable file of that name in a folder of PATH; none when there is no such file, so a name
// is never taken from the working folder.
std::optional<std::string> program_file(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr && *path != '\0' ? path : "/bin:/usr/bin";
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            const std::string candidate = std::string(folder) + "/" + name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// True once the child has ended. It is left unreaped, so its id, which is also its process
// group's, cannot be given to another process meanwhile.
bool ended_unreaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Reads the child's report until exec closes the pipe: 0 when the program started, else the
// errno of the step that failed.
int start_failure(int report_fd) {
    Report report{};
    while (true) {
        const ssize_t n = ::read(report_fd, &report, sizeof report);
        if (n < 0 && errno == EINTR) continue;
        if (n == static_cast<ssize_t>(sizeof report) && report.kind == 'e') return report.value;
        return n == 0 ? 0 : EIO;
    }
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

    const std::optional<std::string> program = program_file(argv[0]);
    if (!program) {
        out.error = os_error("start", ENOENT);
        return out;
    }
    Fd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Pipe output, error_output, report;
    if (input.get() < 0 || !output.open() || (options.separate_error && !error_output.open()) ||
        !report.open()) {
        out.error = os_error("pipe", errno);
        return out;
    }
    std::vector<char*> args = c_argv(argv);
    const std::vector<std::string> environment_text =
        options.minimal_environment ? minimal_environment() : std::vector<std::string>();
    std::vector<char*> environment = c_argv(environment_text);
    const ChildSetup setup{program->c_str(),
                           args.data(),
                           input.get(),
                           output.write.get(),
                           options.separate_error ? error_output.write.get() : output.write.get(),
                           report.write.get(),
                           options.working_dir.empty() ? nullptr : options.working_dir.c_str(),
                           options.minimal_environment ? environment.data() : nullptr,
                           options.limits};

    // Signals stay blocked across the fork so none reaches a handler of this program in the
    // child before it resets them.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) become_run_child(setup);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        out.error = os_error("fork", fork_error);
        return out;
    }
    output.write.reset();
    error_output.write.reset();
    report.write.reset();
    if (const int failure = start_failure(report.read.get())) {
        wait_for(pid);
        out.error = os_error("start", failure);
        return out;
    }
    out.started = true;

    struct Stream {
        int fd;
        std::string& text;
        bool open;
    };
    Stream streams[2] = {{output.read.get(), out.output, true},
                         {error_output.read.get(), out.error_output, options.separate_error}};
    for (const Stream& stream : streams) {
        if (stream.open) ::fcntl(stream.fd, F_SETFL, O_NONBLOCK);
    }

    // A process descriptor tells when the child ends even while something it started keeps the
    // pipes open; without one, the pipes and a short poll slice do.
    Fd child(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = Clock::now() + options.timeout;
    bool ended = false;
    int poll_error = 0;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd watch[3] = {{streams[0].open ? streams[0].fd : -1, POLLIN, 0},
                           {streams[1].open ? streams[1].fd : -1, POLLIN, 0},
                           {child.get(), POLLIN, 0}};
        const int slice = child.get() >= 0
                              ? static_cast<int>(std::min<long long>(left.count(), 60000))
                              : static_cast<int>(std::min<long long>(left.count(), 10));
        if (::poll(watch, 3, slice) < 0 && errno != EINTR) {
            poll_error = errno;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].open && watch[i].revents != 0)
                streams[i].open = drain(streams[i].fd, streams[i].text, options.max_output);
        }
        if (child.get() >= 0 ? watch[2].revents != 0 : ended_unreaped(pid)) ended = true;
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
    // Before the child is reaped, while its group's id is still its own.
    if (options.end_leftovers) ::kill(-pid, SIGKILL);
    for (const Stream& stream : streams) {
        if (stream.open) drain(stream.fd, stream.text, options.max_output);
    }
    out.exit_code = wait_for(pid);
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
