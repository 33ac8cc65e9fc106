/*
 * Writes the stored site hides into the browsers and reports the outcome. A pass reads the list
 * and, unless its fingerprint matches the last fully written one, runs four steps in turn: policy
 * lists, profile preferences, Firefox lists and the live cut. A step that reports failure does not
 * stop the next, and the results together decide the flags, the message and the fingerprint kept.
 * Callers run a pass on their own thread or queue one for a worker thread, and both take the same
 * mutex. A separate lookup words the reason a browser's use is blocked.
 */
#include "core/tissue/sensor_cover.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/hook.h"
#include "common/text.h"
#include "core/tissue/browser_policy.h"
#include "core/tissue/browser_prefs.h"
#include "core/tissue/device_hide.h"
#include "core/tissue/live_cut.h"
#include "platform/process_list.h"
#include "platform/runtime_folder.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view LOGGER = "sensor_cover";
constexpr std::string_view MATCHES = "Sensor cover already matches this PC.";
constexpr std::string_view ON_AND_CUT =
    "Camera and mic cover is on for those sites. Kiv cut the live feed.";
constexpr std::string_view ON = "Camera, mic, and location cover is on for those sites.";
constexpr std::string_view WAITS =
    "Camera, mic, and location cover is on for those sites. Close and reopen the browser to "
    "finish it.";
constexpr std::string_view NOT_WRITTEN = "Could not write sensor cover for those sites on this PC.";

// One apply at a time, so two passes never interleave their writes of one list or file; the
// fingerprint of the last pass whose every write landed.
struct Applied {
    std::mutex mutex;
    std::string fingerprint;
};

Applied& applied_state() {
    static Applied state;
    return state;
}

// Sorting by host makes the text independent of the list's order. Host b with mic and host a with
// camera and location give "a|1|0|1;b|0|1|0". An empty list gives an empty string.
std::string fingerprint_of(std::vector<SiteHide> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const SiteHide& a, const SiteHide& b) { return a.host < b.host; });
    std::string text;
    for (const SiteHide& row : rows) {
        if (!text.empty()) text += ';';
        text += row.host + (row.camera ? "|1" : "|0") + (row.mic ? "|1" : "|0") +
                (row.location ? "|1" : "|0");
    }
    return text;
}

// Failure outranks the cut, and the cut outranks the wait. When a feed was cut and a profile also
// waits, the message speaks only of the cut, and needs_browser_restart still carries the wait.
std::string_view message_of(bool applied, bool cut, bool waits) {
    if (!applied) return NOT_WRITTEN;
    if (cut) return ON_AND_CUT;
    return waits ? WAITS : ON;
}

// The covers' own thread: one apply at a time, every ask made while one waits folded into it.
class LaterApplier {
public:
    // What an apply reaches is made first, so that it is torn down only after this thread is
    // joined at exit.
    LaterApplier() {
        applied_state();
        system_cover_targets();
        list_hides();
        get_status();
        invalidate_cache();
        thread_ = std::thread([this] { run(); });
    }
    ~LaterApplier() {
        {
            // Setting the flag under the mutex keeps it from falling between the worker's check
            // and its sleep, where the notify would be lost and join() would wait forever.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // A pass already running is finished first, so exit can wait on its registry and file
        // writes.
        thread_.join();
    }
    void ask() {
        {
            std::lock_guard lock(mutex_);
            wanted_ = true;
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return wanted_ || stopping_; });
            // Tested before the work, so an ask still queued at exit is dropped rather than run.
            if (stopping_) return;
            // Cleared before the lock is released: an ask that arrives during the pass sets it
            // again and gets a further pass, which reads the newer list.
            wanted_ = false;
            // ask() needs this mutex, so holding it through the pass would make callers wait for
            // the writes.
            lock.unlock();
            hook::attempt({LOGGER, "The queued apply of the site hides"}, [] { apply_soft(); });
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

Json SensorCoverResult::to_json() const {
    Json out = {{"applied", applied},
                {"skipped", skipped},
                {"needs_browser_restart", needs_browser_restart}};
    if (browser_open) out["browser_open"] = *browser_open;
    out["live_cut"] = live_cut;
    out["message"] = message;
    out["soft"] = soft;
    out["enterprise_video_audio"] = enterprise_video_audio;
    return out;
}

CoverTargets system_cover_targets() {
    const Result<std::filesystem::path> runtime = platform::runtime_folder();
    return {
        .registry = &platform::current_user(),
        .profiles = platform::browser_profiles(),
        .running =
            [] {
                std::set<std::string> names;
                for (const std::string& name : platform::running_program_names())
                    names.insert(to_lower_ascii(name));
                return names;
            },
        .backup_folder = runtime.ok() ? runtime.value : std::filesystem::path(),
        .status = [] { return get_status(); },
        .cut_wait =
            [] { std::this_thread::sleep_for(std::chrono::duration<double>(LIVE_CUT_SECONDS)); }};
}

SensorCoverResult apply_soft() { return apply_soft(system_cover_targets()); }

void apply_soft_later() {
    // The first call starts the thread, and later calls only wake it.
    static LaterApplier applier;
    applier.ask();
}

SensorCoverResult apply_soft(const CoverTargets& targets) {
    Applied& state = applied_state();
    std::lock_guard lock(state.mutex);
    // Read under the lock: a pass that waited for another writes the list as it is now.
    const std::vector<SiteHide> rows = list_hides();
    const std::string fingerprint = fingerprint_of(rows);
    // An empty fingerprint also stands for "no complete pass yet". Without the first test, an
    // empty list would be skipped at start or after a failed pass, leaving old entries in the
    // browsers.
    if (!fingerprint.empty() && fingerprint == state.fingerprint) {
        // A fingerprint is kept only when policy_ok held, so a match means the policy lists were
        // written.
        return {.skipped = true, .message = std::string(MATCHES), .enterprise_video_audio = true};
    }

    // A null registry counts as a failed write, so such a pass is never remembered.
    const bool policy_ok = targets.registry != nullptr &&
                           hook::attempt(
                               {LOGGER, "The policy lists"},
                               [&] { return write_policy_lists(*targets.registry, rows); }, false);
    const PrefsStep prefs = hook::attempt(
        {LOGGER, "The browser preferences"},
        [&] {
            return write_preferences(
                {.profiles = targets.profiles,
                 .running = targets.running ? targets.running() : std::set<std::string>{},
                 .backup_folder = targets.backup_folder},
                rows);
        },
        PrefsStep{.ok = false});
    const bool firefox_ok =
        targets.registry != nullptr &&
        hook::attempt(
            {LOGGER, "The Firefox lists"},
            [&] { return write_firefox_lists(*targets.registry, rows); }, false);
    const LiveCut cut = targets.registry == nullptr
                            ? LiveCut{}
                            : hook::attempt({LOGGER, "The live sensor cut"}, [&] {
                                  return cut_live_browser_sensors({.registry = targets.registry,
                                                                   .status = targets.status,
                                                                   .wait = targets.cut_wait},
                                                                  rows);
                              });

    // Only a pass that wrote everything may stand for this list; any other is tried again.
    const bool all_written = policy_ok && prefs.ok && firefox_ok && !prefs.deferred;
    state.fingerprint = all_written ? fingerprint : std::string();
    // A status cached before the cut could still show the use that the cut ended.
    hook::attempt({LOGGER, "Dropping the sensor status"}, [] { invalidate_cache(); });

    // Looser than all_written. If the policy lists land but the Firefox lists fail, applied is
    // true while the fingerprint is empty, so the next apply runs in full.
    const bool applied = policy_ok || (prefs.ok && prefs.wrote);
    return {.applied = applied,
            .needs_browser_restart = prefs.deferred,
            .browser_open = prefs.browser_open,
            .live_cut = cut.cut,
            .message = std::string(message_of(applied, cut.cut, prefs.deferred)),
            .enterprise_video_audio = policy_ok};
}

// The actor must be exactly "browser" and the site must not be blank. A capability outside the
// three tested below, such as the screen, has no cover and gives none.
std::optional<std::string> look_for_use(const SensorUseRow& item) {
    const std::string site(trim_view(item.site));
    if (item.actor != "browser" || site.empty()) return std::nullopt;
    const std::optional<SiteHide> hide = hide_for_site(site);
    if (!hide) return std::nullopt;
    if (item.capability == "webcam" && hide->camera)
        return "Camera is turned off for " + site + ".";
    if (item.capability == "microphone" && hide->mic) return "Mic is turned off for " + site + ".";
    if (item.capability == "location" && hide->location)
        return "Location is turned off for " + site + ".";
    return std::nullopt;
}

}  // namespace kiv::tissue
