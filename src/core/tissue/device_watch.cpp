/*
 * Finds the sensor uses that were not live on the last pass, answers each through the `solve`
 * source and reports it to the bound sink and notifier. A tick asks for the preference, the rush
 * state and the probe, then hands the rows to note_starts_locked, which compares them with live_
 * and emitted_ and calls emit for each start. Those two members belong to pass_mutex_, which stays
 * held through emit. The sink and notifier have their own lock, so bind does not wait for a pass
 * to finish.
 */
#include "core/tissue/device_watch.h"

#include <utility>

#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/tissue/device_app_hide.h"
#include "core/tissue/device_drain.h"
#include "core/tissue/sensor_cover.h"
#include "core/tissue/upper_peers.h"
#include "core/tissue/watch_preference.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view LOGGER = "device_watch";

// Keyed by capability as well as app, so one app's camera and microphone count as two uses. A row
// with neither gives "|", which the pass skips.
std::string use_key(const SensorUseRow& row) { return row.capability + "|" + row.id; }

}  // namespace

WatchSources default_watch_sources() {
    // Each source is asked anew when called, so a changed preference or rush state counts on a
    // later pass without rebuilding the watch.
    return {.watching = [] { return get_watch_preference().watch_enabled; },
            .rush = [] { return upper_peers()->rush_stack_active(); },
            .live = [](bool rush) { return live_probe_cached(rush); },
            .in_use = [](bool rush) { return in_use_for_watch(rush); },
            .solve = [](const SensorUseRow& row) { return on_device_start(row); }};
}

DeviceWatch::DeviceWatch(WatchSources sources) : sources_(std::move(sources)) {}

void DeviceWatch::bind(flow::EventSink sink, std::shared_ptr<flow::Notifier> notifier) {
    // Both are replaced under one lock, so emit cannot pair a new sink with an old notifier.
    std::lock_guard lock(bound_mutex_);
    sink_ = std::move(sink);
    notifier_ = std::move(notifier);
}

std::vector<SensorUseRow> DeviceWatch::tick() {
    std::lock_guard pass(pass_mutex_);
    // The fallback is true: a preference that cannot be read leaves the watch on.
    if (!hook::attempt({LOGGER, "The watch preference read"}, sources_.watching, true)) {
        // Uses still on when the watch is turned on again count as new starts. emitted_ is kept,
        // so the gap since their last answer still holds.
        live_.clear();
        return {};
    }
    const bool rush = hook::attempt({LOGGER, "The rush stack"}, sources_.rush, false);
    const bool live = hook::attempt(
        {LOGGER, "The live probe"}, [&] { return sources_.live(rush); }, false);
    // In a rush the rows are read even when the probe reports nothing live.
    if (!live && !rush) {
        // A comparison with no rows ends the uses of the last pass and clears their live periods;
        // with none live there is nothing to end.
        if (!live_.empty()) note_starts_locked({}, kiv::now(), rush);
        return {};
    }
    const std::optional<std::vector<SensorUseRow>> rows = hook::attempt(
        {LOGGER, "The in-use rows read"},
        [&] { return std::optional<std::vector<SensorUseRow>>(sources_.in_use(rush)); },
        std::optional<std::vector<SensorUseRow>>{});
    // A failed read leaves live_ untouched. Treated as an empty list, it would end each use and
    // could make it count as a fresh start on the next pass.
    if (!rows) return {};
    return note_starts_locked(*rows, kiv::now(), rush);
}

std::vector<SensorUseRow> DeviceWatch::note_starts(const std::vector<SensorUseRow>& rows,
                                                   std::optional<double> now) {
    std::lock_guard pass(pass_mutex_);
    const bool rush = hook::attempt({LOGGER, "The rush stack"}, sources_.rush, false);
    return note_starts_locked(rows, now.value_or(kiv::now()), rush);
}

// The caller holds pass_mutex_, which is not recursive, so nothing reached from here, the `solve`
// source included, may call tick or note_starts on the same watch.
std::vector<SensorUseRow> DeviceWatch::note_starts_locked(const std::vector<SensorUseRow>& rows,
                                                          double now, bool rush) {
    const double gap = rush ? WATCH_GAP_RUSH : WATCH_GAP;
    std::set<std::string> current;
    std::vector<SensorUseRow> started;
    for (const SensorUseRow& row : rows) {
        const std::string key = use_key(row);
        if (key == "|") continue;
        // Staying live does not renew the time in emitted_, so the gap runs from the answer and
        // not from the stop: answered at 100, stopped at 300 and back at 301, a use is answered at
        // once.
        if (live_.contains(key)) {
            current.insert(key);
            continue;
        }
        // Restarted within the gap of its last answer: not answered yet, and not live either, so
        // a later pass answers it once the gap has passed while it is still on.
        const auto last = emitted_.find(key);
        // Answered at 100 and restarted at 110, a use waits, as 10 is under 20; at 120 the
        // difference is no longer under the gap and it is answered. In a rush the gap is 5, so 110
        // is already late enough.
        if (last != emitted_.end() && now - last->second < gap) continue;
        current.insert(key);
        // Noted before the next row is looked at, so a second row with the same key in this pass
        // finds a difference of 0 and is skipped.
        emitted_[key] = now;
        started.push_back(row);
        emit(row);
    }
    // A stopped use ends its sensor's live periods, for every site.
    for (const std::string& key : live_) {
        if (current.contains(key)) continue;
        const std::string capability = to_lower_ascii(key.substr(0, key.find('|')));
        // Matched on part of the lower-cased name, so graphicsCaptureProgrammatic gives "screen";
        // a capability that fits none of the tests counts as "camera".
        const char* label = capability.find("microphone") != std::string::npos ? "microphone"
                            : capability.find("graphics") != std::string::npos ||
                                    capability.find("screen") != std::string::npos
                                ? "screen"
                            : capability.find("location") != std::string::npos ? "location"
                                                                               : "camera";
        hook::attempt({LOGGER, "Clearing a sensor's live periods"},
                      [&] { clear_sensor({}, label); });
    }
    // Replaced only after the loop above, which needs the old set to find the stopped uses.
    live_ = std::move(current);
    // Keeps the map from growing without end. EMIT_MEMORY is far longer than either gap, so a
    // dropped entry could no longer have held an answer back.
    std::erase_if(emitted_, [now](const auto& entry) { return now - entry.second > EMIT_MEMORY; });
    return started;
}

void DeviceWatch::emit(const SensorUseRow& row) {
    // Not built yet: the site of a browser row from the window in front or the open tabs.
    const std::string label = row.label.empty() ? "camera" : row.label;
    const std::string app = row.name.empty() ? "An app" : row.name;
    const std::string site = trim(row.site);
    // Without a site the app's name stands in as the event's domain and in the toast's key.
    const std::string domain = site.empty() ? app : site;
    std::string plain = !row.plain.empty() ? row.plain : app + " is using your " + label + ".";

    const std::optional<DeviceStartSolve> solve = hook::attempt(
        {LOGGER, "Answering a sensor use", domain},
        [&] { return std::optional<DeviceStartSolve>(sources_.solve(row)); },
        std::optional<DeviceStartSolve>{});
    // A walk-on or a known call ends here, with neither an event nor a toast.
    if (solve && (solve->walk_on || solve->decision.known_call)) return;
    // Later wording replaces earlier: the row's own sentence, then a site cover's, then an app
    // cover's, and last the hidden line when the answer hid the sensor.
    if (const std::optional<std::string> covered = hook::attempt(
            {LOGGER, "The words of a site cover", domain}, [&] { return look_for_use(row); },
            std::optional<std::string>{}))
        plain = *covered;
    if (const std::optional<std::string> covered = hook::attempt(
            {LOGGER, "The words of an app cover", domain}, [&] { return look_for_app_use(row); },
            std::optional<std::string>{}))
        plain = *covered;
    if (solve && solve->hid) plain = voice::sensors_hidden_line();

    flow::DeviceUseFacts facts{.label = label,
                               .app = app,
                               .site = site,
                               .capability = row.capability,
                               .actor = row.actor.empty() ? "app" : row.actor,
                               .plain = plain};
    if (solve) {
        facts.camera_need = solve->decision.to_json();
        facts.hid = solve->hid;
        facts.stacked = solve->decision.stacked;
    }
    flow::EventSink sink;
    std::shared_ptr<flow::Notifier> notifier;
    {
        // Copied under the lock and called outside it, so a slow toast does not block bind, and
        // the copied pointer keeps the notifier alive if bind replaces it meanwhile.
        std::lock_guard lock(bound_mutex_);
        sink = sink_;
        notifier = notifier_;
    }
    if (sink)
        hook::attempt({LOGGER, "Logging a sensor use", domain}, [&] {
            sink(flow::FlowEvent{.event_type = flow::DEVICE_USE,
                                 .domain = domain,
                                 .category = "sensor",
                                 .client_ip = "127.0.0.1",
                                 .details = std::move(facts)});
        });
    // A use whose answer failed still gets its event above, but no toast.
    if (notifier && solve && (solve->toast || solve->addressed || solve->checked))
        hook::attempt({LOGGER, "The sensor toast", domain}, [&] {
            notifier->show_toast({.title = "Hang on",
                                  .line = solve->toast_plain.empty() ? plain : solve->toast_plain,
                                  .key = "sensors:" + domain,
                                  .category = "site",
                                  .seconds = 8.0});
        });
    // Not built yet: the sensor notice of an unsolved use, the overlay pulse and bar, and the
    // tray's live-hardware state, brought by the act subsystem.
}

namespace {

// Built on first use and shared by the two functions below, so what bind_device_watch sets is what
// device_watch_tick reports to.
DeviceWatch& watch() {
    static DeviceWatch shared(default_watch_sources());
    return shared;
}

}  // namespace

void bind_device_watch(flow::EventSink sink, std::shared_ptr<flow::Notifier> notifier) {
    watch().bind(std::move(sink), std::move(notifier));
}

std::vector<SensorUseRow> device_watch_tick() { return watch().tick(); }

}  // namespace kiv::tissue
