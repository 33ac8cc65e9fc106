/*
 * Records a process as an id with its start time and later decides whether that same process still
 * runs. write_pid_file writes the line that parse reads back, and live_kiv_process compares it
 * with the running system. Doubt of any kind gives no process, never a guess.
 */
#include "core/trackers/protection/pid_files.h"

#include <charconv>
#include <string>

#include "core/settings/folders.h"
#include "platform/atomic_file.h"
#include "platform/runtime_folder.h"

namespace kiv::trackers {
namespace fs = std::filesystem;
namespace {

fs::path runtime_dir() { return core::data_dir() / "runtime"; }

struct Named {
    int pid = 0;
    std::uint64_t start_time = 0;
};

// Strict on purpose: "1234 567\n" and "1234 567" pass, while a missing start time, a number too
// large for its type or text after the second number fails. after_pid is compared with end before
// it is read.
std::optional<Named> parse(const std::string& text) {
    Named named;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    auto [after_pid, pid_error] = std::from_chars(at, end, named.pid);
    if (pid_error != std::errc{} || named.pid <= 0 || after_pid == end || *after_pid != ' ')
        return std::nullopt;
    auto [after_start, start_error] = std::from_chars(after_pid + 1, end, named.start_time);
    if (start_error != std::errc{}) return std::nullopt;
    if (after_start != end && std::string_view(after_start, end - after_start) != "\n")
        return std::nullopt;
    return named;
}

}  // namespace

fs::path engine_pid_file() { return runtime_dir() / "kiv_engine.pid"; }
fs::path watch_pid_file() { return runtime_dir() / "kiv_proxy_watch.pid"; }

Status write_pid_file(const fs::path& file, const platform::ProcessRecord& process) {
    if (!platform::runtime_folder().ok())
        return Status::failure(ErrorCode::cant_write, "cannot make " + file.parent_path().string());
    return write_file_atomic(
        file, std::to_string(process.pid) + " " + std::to_string(process.start_time) + "\n");
}

std::optional<platform::ProcessRecord> live_kiv_process(const fs::path& file) {
    const auto text = read_file(file);
    if (!text) return std::nullopt;
    const auto named = parse(*text);
    if (!named) return std::nullopt;
    // The file holds no executable, so this process's own path stands in for it; if that path is
    // unknown, no match can be claimed.
    const platform::ProcessRecord expected{named->pid, named->start_time,
                                           platform::this_process().executable};
    if (expected.executable.empty() || !platform::same_process(expected)) return std::nullopt;
    return expected;
}

}  // namespace kiv::trackers
