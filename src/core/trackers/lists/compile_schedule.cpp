/*
 * Keeps the compact host set on disk up to date without compiling in this process.
 * defer_compile_loop compares the times of the inputs with what was last compiled and starts a
 * low-priority child through spawn_compile_child, which may hold back until the machine is idle on
 * mains power. watch_kivset_swap runs beside it and has the manager bind the file again when its
 * time moves forward. The two loops share only that file, so a set written by any other process is
 * picked up as well.
 */
#include "core/trackers/lists/compile_schedule.h"

#include <chrono>
#include <filesystem>
#include <string_view>

#include "common/clock.h"
#include "common/logging.h"
#include "core/settings/folders.h"
#include "core/trackers/hostset/kivset.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/system_activity.h"

namespace kiv::trackers {
namespace {

namespace fs = std::filesystem;

auto logger() { return kiv::log::get("compile_schedule"); }

// The atomic writer's temporaries are "<target>.tmp.<pid>.<random>".
constexpr std::string_view TEMP_MARK = ".kivset.tmp";

// A missing file has no age and counts as stale, so a first compile does not wait for an idle
// machine.
bool is_stale(const std::optional<double>& age_days) {
    return !age_days || *age_days >= KIVSET_STALE_DAYS;
}

}  // namespace

std::optional<double> kivset_age_days() {
    const auto modified = modified_seconds(compact_path());
    if (!modified) return std::nullopt;
    return (now() - *modified) / 86400.0;
}

// A young temporary may belong to a child that is still writing, so only those older than the
// limit go. Links and directories are left alone, and a file that can't be read or removed is
// skipped without ending the sweep.
std::size_t clean_stale_temps(double max_age_seconds) {
    std::error_code ec;
    fs::directory_iterator entries(core::data_dir(), ec);
    if (ec) return 0;
    const double at = now();
    std::size_t removed = 0;
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().filename().string().find(TEMP_MARK) == std::string::npos) continue;
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        const auto modified = modified_seconds(entry.path());
        if (!modified || at - *modified <= max_age_seconds) continue;
        if (fs::remove(entry.path(), ec)) ++removed;
    }
    return removed;
}

double compile_inputs_stamp() {
    // The directory's own time is included because it moves when a file is added or removed, and a
    // removal would not show in the times of the files that remain.
    double newest = modified_seconds(blocklists_dir()).value_or(0.0);
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(blocklists_dir(), ec)) {
        if (const auto modified = modified_seconds(entry.path()))
            newest = std::max(newest, *modified);
    }
    if (const auto modified = modified_seconds(core::config_path()))
        newest = std::max(newest, *modified);
    return newest;
}

CompileParts default_compile_parts() {
    return {
        .on_mains_power = platform::on_mains_power,
        .idle_seconds = platform::system_idle_seconds,
        .start_child =
            [] {
                return platform::start_self_detached({"--compile-lists"}, core::resource_root(),
                                                     platform::ChildPriority::low);
            },
    };
}

// `force` or a stale set skips the power and idle tests. True means the child was started, not
// that it has finished or succeeded.
bool spawn_compile_child(bool force, const CompileParts& parts) {
    const bool stale = is_stale(kivset_age_days());
    if (!force && !stale &&
        !(parts.on_mains_power() && parts.idle_seconds() >= IDLE_THRESHOLD_SECONDS))
        return false;
    clean_stale_temps();
    const Result<int> started = parts.start_child();
    if (!started.ok()) {
        logger()->warn("compile spawn failed: {}", started.status.text());
        return false;
    }
    logger()->info("spawned --compile-lists pid={} stale={}", started.value,
                   stale ? "True" : "False");
    return true;
}

// `parts` is taken by value so it lives in the coroutine frame; `stop` and `waits` are references
// and must outlive the loop.
awaitable<void> defer_compile_loop(LoopEvent& stop, Waits& waits, CompileParts parts) {
    if (co_await waits.wait(stop, FIRST_COMPILE_WAIT_SECONDS, "compile first wait")) co_return;
    // The stamp of the inputs the last child started from; until one starts, the inputs count
    // as compiled when compact.kivset is newer than all of them.
    std::optional<double> compiled_inputs;
    if (is_stale(kivset_age_days())) {
        // The stamp is read before the child starts. If it is 1000 and a list is written at 1005
        // during the compile, the next check sees 1005 and compiles again.
        const double inputs = compile_inputs_stamp();
        if (spawn_compile_child(true, parts)) compiled_inputs = inputs;
    }
    if (co_await waits.wait(stop, SECOND_COMPILE_WAIT_SECONDS, "compile second wait")) co_return;
    while (!stop.is_set()) {
        const double inputs = compile_inputs_stamp();
        // Without a started child, equal times count as changed: inputs at 1000 need a set of 1001
        // or later. A missing set reads as 0 and so counts as changed too.
        const bool changed = compiled_inputs
                                 ? inputs != *compiled_inputs
                                 : !(inputs < modified_seconds(compact_path()).value_or(0.0));
        // When the spawn is put off or fails, the stamp stays as it was, so the next check tries
        // again.
        if (changed && spawn_compile_child(false, parts)) compiled_inputs = inputs;
        if (co_await waits.wait(stop, IDLE_CHECK_SECONDS, "compile idle check")) co_return;
    }
}

awaitable<void> watch_kivset_swap(std::weak_ptr<BlocklistManager> lists, LoopEvent& stop,
                                  Waits& waits) {
    // The file present at the start is taken as seen and is not bound here; with no file, the
    // first one to appear is.
    double seen = modified_seconds(compact_path()).value_or(0.0);
    while (!co_await waits.wait(stop, SWAP_CHECK_SECONDS, "kivset swap check")) {
        const auto modified = modified_seconds(compact_path());
        if (!modified || *modified <= seen) continue;
        seen = *modified;
        // The manager is held only for the binding, so this loop does not keep it alive and ends
        // once it is gone.
        const auto manager = lists.lock();
        if (!manager) co_return;
        const std::size_t hashes = manager->bind_kivset();
        logger()->info("swapped kivset from disk ({} hashes)", hashes);
    }
}

}  // namespace kiv::trackers
