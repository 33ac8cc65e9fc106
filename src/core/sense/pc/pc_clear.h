// Signs on the PC itself that someone else is at work here: a remote-access tool that starts, or
// a remote tool or (during a rush) an installer that lands in Downloads, Desktop or the
// temporary folder. Also answers who else can see this PC.
//
// A PcClear's tick() keeps state and has one caller thread (the clipboard watcher's, which
// ticks whether or not a browser window is visible); rush_live(), access_snapshot() and
// scan_now() keep nothing and any thread may call them. The sources are owned by the PcClear.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::sense {

// Who else can see this PC. The member defaults say nobody: no remote-access tool is live.
struct AccessSnapshot {
    bool remote_live = false;
    std::vector<std::string> remote_tools;  // process names, lower case, sorted, at most 6
    std::string line;                       // the spoken line for remote_live
    std::string honest;                     // what Kiv does and does not watch
    // Fresh remote-tool files, then fresh installers, at most 6; only a scan fills it.
    std::optional<std::vector<std::string>> downloads;
};

// One sign: "remote_process", "remote_download" or "rush_download".
struct AccessSign {
    std::string reason;
    // The program or file name. It names a program, not a site, so it is never looked up as a
    // host name.
    std::string label;
    std::filesystem::path path;  // downloads only
};

// Everything the signals read from outside; the defaults are the platform's and the Moment
// Score's.
struct PcClearSources {
    std::function<std::vector<std::string>()> program_names;
    std::function<std::vector<std::filesystem::path>()> landing_folders;
    std::function<bool()> rush_signs;
};

PcClearSources default_pc_clear_sources();

class PcClear {
public:
    explicit PcClear(PcClearSources sources = default_pc_clear_sources());

    // The process look (at most every 8 s), then, when it found no new tool, the folder look (at
    // most every 12 s); then the signs held since the last raise, once 90 s have passed since
    // it, led by the oldest. Empty when nothing is raised.
    std::vector<AccessSign> tick();

    // A remote-access tool runs; built-in remote-help tools alone count only with rush signs.
    bool rush_live() const;
    AccessSnapshot access_snapshot() const;
    // The snapshot with the fresh downloads and a line that names them.
    AccessSnapshot scan_now() const;

private:
    bool live_with(const std::vector<std::string>& tools) const;
    void look_at_processes(double now_at);
    void look_at_folders(double now_at);

    PcClearSources sources_;
    std::set<std::string> seen_tools_;
    std::set<std::string> considered_files_;  // lower-case names; grows for the whole run
    std::vector<AccessSign> held_;
    double last_process_look_ = 0;
    double last_folder_look_ = 0;
    double last_raise_ = 0;
};

inline constexpr double ACCESS_KEEP_SECONDS = 1.0;

// A PcClear's snapshot, read again once the kept one is ACCESS_KEEP_SECONDS old: the body
// record asks for it with every host the pause question looks at on the engine loop, and each
// read walks the process list. Any thread; the read never runs under the mutex.
class KeptAccessSnapshot {
public:
    explicit KeptAccessSnapshot(PcClear clear);
    AccessSnapshot get();

private:
    const PcClear clear_;
    std::mutex mutex_;
    std::optional<double> read_at_;  // guarded by mutex_, as is kept_
    AccessSnapshot kept_;
};

// Over the default sources, kept as above, for readers that hold no PcClear (the body record).
AccessSnapshot access_snapshot();
bool rush_live();
// The moment shows rush signs (soft mode): a link, money or download stage, or a risky signal.
bool rush_signs();

}  // namespace kiv::sense
