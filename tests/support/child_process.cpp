// What a started program does the same on every system: the settings KIV_BINARY is given and
// the waits on its output.
#include "support/child_process.h"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/offline_feeds.h"
#include "support/spread_ports.h"
#include "support/test_data.h"

namespace kiv::test {
namespace fs = std::filesystem;
namespace {

// The shipped settings kept off the internet, with this process's ports, for a `kiv` given no
// settings file of its own.
const std::string& offline_settings_file() {
    // The lambda runs once per process, on the first call, so later callers share one file and a
    // failed write is reported once.
    static const std::string path = [] {
        const fs::path shipped = fs::path(KIV_BINARY).parent_path() / "config" / "settings.yaml";
        const fs::path file = scratch_dir() / "offline-settings.yaml";
        // A shipped file that can't be read counts as empty text and raises no failure here.
        const std::string text =
            with_spread_ports(read_file(shipped).value_or("")) + std::string(OFFLINE_FEEDS_YAML);
        if (!write_file_atomic(file, text).ok()) ADD_FAILURE() << "could not write " << file;
        return file.string();
    }();
    return path;
}

}  // namespace

std::chrono::steady_clock::time_point program_deadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(PROGRAM_BOUND_MS);
}

int ms_left(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // The cast drops fractions, so less than a millisecond left already gives 0, which the loops
    // below take as time up.
    return left > 0 ? static_cast<int>(left) : 0;
}

ProgramOptions with_offline_settings(const fs::path& executable, ProgramOptions options) {
    // Paths are compared as written, so another spelling of the same binary gets no offline
    // settings. A KIV_CONFIG set to an empty value still counts as set.
    if (executable != fs::path(KIV_BINARY) || std::getenv("KIV_CONFIG") != nullptr) return options;
    for (const auto& [name, value] : options.environment)
        if (name == "KIV_CONFIG") return options;
    options.environment.emplace_back("KIV_CONFIG", offline_settings_file());
    return options;
}

Program::Program(std::vector<std::string> args) : Program(KIV_BINARY, std::move(args)) {}

bool Program::read_until(const std::string& piece) {
    const auto deadline = program_deadline();
    // Searches all output since the start and consumes nothing, so a piece that came earlier
    // matches without a read.
    while (output_.find(piece) == std::string::npos) {
        // The deadline is fixed before the loop, so a child that keeps printing can't stretch the
        // wait.
        const int left = ms_left(deadline);
        if (left == 0 || !output_open() || !read_some(left)) return false;
    }
    return true;
}

std::optional<std::string> Program::receive_message(char end) {
    const auto deadline = program_deadline();
    for (;;) {
        // The buffer is checked before the pipe, so messages that arrived together are still
        // handed out after the child closes its end.
        const auto at = messages_.find(end);
        if (at != std::string::npos) {
            std::string message = messages_.substr(0, at);
            // Drops the message and its end mark but keeps the rest: with end ';', "a;b" gives "a"
            // and leaves "b".
            messages_.erase(0, at + 1);
            return message;
        }
        const int left = ms_left(deadline);
        if (left == 0 || !messages_open() || !read_some(left)) return std::nullopt;
    }
}

}  // namespace kiv::test
