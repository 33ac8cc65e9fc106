// A real program as a child process of the test: the `kiv` binary (or curl, or a browser) with
// its output read under a bound and, when asked, its whole process group ended with it. Also a
// private program folder, so a test can give the real `kiv` a settings file of its own. One
// test thread drives a Program; every wait has a generous bound that only fails the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::test {

inline constexpr int PROGRAM_BOUND_MS = 60'000;

struct ProgramOptions {
    // The child leads a process group of its own; the whole group is ended with it, so the
    // helpers a browser starts never outlive the test.
    bool own_group = false;
    // Standard error is read apart (errors()); otherwise it is mixed into output().
    bool split_errors = false;
    // Variables set for the child on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
};

class Program {
public:
    // KIV_BINARY with these arguments.
    explicit Program(std::vector<std::string> args);
    // Any executable with these arguments (standard input is /dev/null).
    Program(const std::filesystem::path& executable, std::vector<std::string> args,
            ProgramOptions options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads until the output holds `piece` (true) or ends or the bound passes (false).
    bool read_until(const std::string& piece);

    // Waits for the child to end and reads its output to the end, then gives the exit status
    // (128 + signal for a signal; -1 when it did not end within the bound).
    int exit_status();

    bool running() const;
    void signal(int number) const;
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }

private:
    // Reads what comes within `wait_ms` and notes whether the child ended; false when the
    // wait passed with nothing read and no end seen, or every pipe is at its end.
    bool read_some(int wait_ms);
    void end_group();

    ProgramOptions options_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;  // the child ended; not reaped yet unless status_ is set
    std::optional<int> status_;
    std::string output_;
    std::string errors_;
};

// A program folder of its own under the scratch folder: the `kiv` binary (hard-linked, or
// copied on another file system) with `settings_yaml` as the config/settings.yaml beside it.
// Gives the program's path, or an empty one (and a test failure) when it cannot be made.
std::filesystem::path program_with_settings(std::string_view settings_yaml);

}  // namespace kiv::test
