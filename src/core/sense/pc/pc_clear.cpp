/*
 * Looks for remote-access tools among running programs and for fresh downloads in the landing
 * folders. tick is the path with memory: its two looks queue signs in held_, and it hands the
 * whole queue over once the raise gap has passed. The snapshot methods read the same sources
 * afresh and leave that memory alone. The free access_snapshot shares one briefly kept answer
 * among its callers.
 */
#include "core/sense/pc/pc_clear.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "common/clock.h"
#include "core/sense/pc/fresh_files.h"
#include "core/sense/pc/remote_tools.h"
#include "core/sense/upper_peers.h"
#include "platform/process_list.h"
#include "platform/user_folders.h"

namespace kiv::sense {
namespace {

using namespace std::string_view_literals;

// Gaps in seconds. The matching last-time fields start at 0 and now() gives Unix seconds, so the
// first tick looks at once and may raise at once.
constexpr double PROCESS_LOOK_GAP = 8.0;
constexpr double FOLDER_LOOK_GAP = 12.0;
constexpr double SIGNAL_GAP = 90.0;
constexpr std::size_t MAX_LISTED = 6;

constexpr std::string_view NOBODY_LINE = "Nobody else is controlling this PC.";
constexpr std::string_view HONEST_LINE =
    "Kiv taps you when someone else can see this PC, or when camera or mic is on. Kiv is not "
    "antivirus and not Windows login security.";

constexpr std::array RUSH_STAGES = {"link"sv, "money"sv, "download"sv};
constexpr std::array RUSH_WORDS = {"gift"sv,      "crypto"sv,    "wire"sv,      "payapp"sv,
                                   "clipboard"sv, "deception"sv, "lookalike"sv, "money"sv,
                                   "trap"sv,      "shortener"sv, "chain:"sv,    "remote"sv};

}  // namespace

// Chain stages must equal a rush stage exactly, while signals are lower-cased and searched for
// rush words anywhere inside them.
bool rush_signs() {
    const RushFacts snap = upper_peers()->rush_facts();
    for (const std::string& stage : snap.chain_stages)
        if (std::find(RUSH_STAGES.begin(), RUSH_STAGES.end(), stage) != RUSH_STAGES.end())
            return true;
    std::string joined;
    // The space keeps a rush word from forming across two neighbouring signals: "gi" and "ft" do
    // not make "gift".
    for (const std::string& signal : snap.signals) joined += signal + " ";
    for (char& c : joined) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(RUSH_WORDS.begin(), RUSH_WORDS.end(), [&](std::string_view word) {
        return joined.find(word) != std::string::npos;
    });
}

namespace {

std::string open_line(const std::string& who) {
    return who + " is open. Someone else can see this PC.";
}

}  // namespace

PcClearSources default_pc_clear_sources() {
    return {
        .program_names = platform::running_program_names,
        .landing_folders = platform::landing_folders,
        .rush_signs = rush_signs,
    };
}

PcClear::PcClear(PcClearSources sources) : sources_(std::move(sources)) {}

std::vector<AccessSign> PcClear::tick() {
    const double now_at = now();
    const std::size_t held_before = held_.size();
    look_at_processes(now_at);
    // A new process sign skips the folder look without touching its timer, so that look stays due
    // for a later tick.
    if (held_.size() == held_before) look_at_folders(now_at);
    // Signs wait in held_ rather than being dropped: after a raise at 1000, one found at 1030 goes
    // out with the first tick from 1090 on.
    if (held_.empty() || now_at - last_raise_ < SIGNAL_GAP) return {};
    last_raise_ = now_at;
    return std::exchange(held_, {});
}

void PcClear::look_at_processes(double now_at) {
    if (now_at - last_process_look_ < PROCESS_LOOK_GAP) return;
    last_process_look_ = now_at;
    const std::vector<std::string> running = detect_remote_tools(sources_.program_names());
    std::vector<std::string> fresh;
    for (const std::string& tool : running)
        if (!seen_tools_.contains(tool)) fresh.push_back(tool);
    // A tool that closes drops out of the seen set, so opening it again is fresh again.
    seen_tools_ = {running.begin(), running.end()};
    // Tools that appear in the same look share one sign, labelled with the first. On the first
    // look, tools already running count as fresh.
    if (!fresh.empty()) held_.push_back({.reason = "remote_process", .label = fresh.front()});
}

void PcClear::look_at_folders(double now_at) {
    if (now_at - last_folder_look_ < FOLDER_LOOK_GAP) return;
    last_folder_look_ = now_at;
    // One set serves as both skip and stale, so a file found too old is not timed again. It holds
    // names, not paths: the same name in another folder is passed over as well.
    const FreshFiles found = list_fresh_files({.folders = sources_.landing_folders(),
                                               .rush = sources_.rush_signs(),
                                               .skip = &considered_files_,
                                               .stale = &considered_files_});
    // Marks every file found, although only the first one below becomes a sign; the rest would
    // otherwise return at the next look.
    const auto consider = [&](const std::vector<FreshFile>& files) {
        for (const FreshFile& file : files) {
            std::string low = file.name;
            for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            considered_files_.insert(std::move(low));
        }
    };
    consider(found.remote_tools);
    consider(found.installers);
    if (!found.remote_tools.empty()) {
        const FreshFile& file = found.remote_tools.front();
        held_.push_back({.reason = "remote_download", .label = file.name, .path = file.path});
    } else if (!found.installers.empty()) {
        const FreshFile& file = found.installers.front();
        held_.push_back({.reason = "rush_download", .label = file.name, .path = file.path});
    }
}

bool PcClear::live_with(const std::vector<std::string>& tools) const {
    if (tools.empty()) return false;
    // Rush signs are asked for only when built-in help is all that runs; any other tool settles
    // the answer by itself.
    return !only_built_in_help(tools) || sources_.rush_signs();
}

bool PcClear::rush_live() const { return live_with(detect_remote_tools(sources_.program_names())); }

AccessSnapshot PcClear::access_snapshot() const {
    std::vector<std::string> tools = detect_remote_tools(sources_.program_names());
    // Judged on the full list, before the cut to MAX_LISTED, since the tool that decides may stand
    // seventh. When this is false, remote_tools can still list built-in help beside the line that
    // says nobody.
    const bool live = live_with(tools);
    const std::string who = tools.empty() ? app_label("") : app_label(tools.front());
    if (tools.size() > MAX_LISTED) tools.resize(MAX_LISTED);
    return {.remote_live = live,
            .remote_tools = std::move(tools),
            .line = live ? open_line(who) : std::string(NOBODY_LINE),
            .honest = std::string(HONEST_LINE)};
}

AccessSnapshot PcClear::scan_now() const {
    AccessSnapshot snap = access_snapshot();
    // Passes neither skip nor stale, so files tick() has already considered show up here too.
    const FreshFiles found =
        list_fresh_files({.folders = sources_.landing_folders(), .rush = sources_.rush_signs()});
    std::vector<std::string> downloads;
    for (const auto* files : {&found.remote_tools, &found.installers})
        for (const FreshFile& file : *files)
            if (downloads.size() < MAX_LISTED) downloads.push_back(file.name);
    // A live tool keeps its own line; downloads only replace the line that says nobody.
    if (!snap.remote_live && !downloads.empty())
        snap.line = app_label(downloads.front()) + " just landed on this PC.";
    snap.downloads = std::move(downloads);
    return snap;
}

KeptAccessSnapshot::KeptAccessSnapshot(PcClear clear) : clear_(std::move(clear)) {}

AccessSnapshot KeptAccessSnapshot::get() {
    const double t = now();
    {
        std::lock_guard lock(mutex_);
        // A clock set back makes the kept answer unusable instead of prolonging it. Read at 100.0,
        // it serves 100.9 and is read again at 101.0.
        if (read_at_ && t >= *read_at_ && t - *read_at_ < ACCESS_KEEP_SECONDS) return kept_;
    }
    // Unlocked: the read walks the process list and may read the score; two callers at once
    // may both read.
    AccessSnapshot fresh = clear_.access_snapshot();
    std::lock_guard lock(mutex_);
    kept_ = fresh;
    read_at_ = t;
    return fresh;
}

AccessSnapshot access_snapshot() {
    static KeptAccessSnapshot kept{PcClear()};
    return kept.get();
}

// Builds a new PcClear and keeps nothing, so each call walks the process list.
bool rush_live() { return PcClear().rush_live(); }

}  // namespace kiv::sense
