/*
 * Judges how a host behaves while it uses the camera, microphone or screen. look() gathers the
 * asked labels and the live sensor rows into one set, times each label through note_sensor_live(),
 * asks the upper peers about the host and ranks the findings into one fact. The start times are
 * shared by all callers under one mutex and outlive a call, so the seconds depend on earlier looks
 * until clear_sensor() or age removes a period.
 */
#include "core/tissue/device_drain.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/tissue/upper_peers.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view LOGGER = "device_drain";

std::mutex periods_mutex;
std::map<std::string, double> periods;  // "host|label" to its start; guarded by periods_mutex

// An empty label means camera here, but in clear_sensor() it means every label of the host.
std::string period_key(std::string_view host, std::string_view label) {
    const std::string word = to_lower_ascii(label);
    return drain_host(host) + "|" + (word.empty() ? "camera" : word);
}

std::optional<std::string> label_of_row(const SensorUseRow& row) {
    const std::string word = to_lower_ascii(!row.label.empty() ? row.label : row.capability);
    if (word == "webcam" || word == "camera") return "camera";
    if (word == "microphone" || word == "mic") return "microphone";
    if (word == "graphicscaptureprogrammatic" || word == "screen") return "screen";
    if (word == "location") return "location";
    return std::nullopt;
}

// The added dot limits the match to the shell itself and its subdomains: for "shell.example",
// "a.shell.example" matches and "myshell.example" does not.
bool is_heavy_shell(const std::string& host) {
    for (const std::string_view shell : HEAVY_SHELLS)
        if (host == shell || host.ends_with("." + std::string(shell))) return true;
    return false;
}

double tenths(double value) { return std::nearbyint(value * 10.0) / 10.0; }

}  // namespace

Json DrainLook::to_json() const {
    return {
        {"host", host},           {"labels", labels},
        {"eavesdrop", eavesdrop}, {"eaves_strict", eaves_strict},
        {"drain", drain},         {"strict", strict},
        {"fact", fact},           {"backed", backed},
        {"seconds", seconds},     {"cpu_percent", cpu_percent ? Json(*cpu_percent) : Json(nullptr)},
        {"junk_near", junk_near}, {"heavy_shell", heavy_shell},
        {"safe_shop", safe_shop}};
}

std::string drain_host(std::string_view text) {
    std::string host = to_lower_ascii(trim(text));
    while (host.ends_with('.')) host.pop_back();
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

double note_sensor_live(std::string_view host, std::string_view label) {
    const std::string key = period_key(host, label);
    const double now = kiv::now();
    std::lock_guard lock(periods_mutex);
    // try_emplace() keeps a start that is already there, so the first call gives 0 and later ones
    // the time since.
    const double start = periods.try_emplace(key, now).first->second;
    // The start is read before this sweep, so a period past LIVE_PERIOD_MEMORY is still reported
    // once in full; the next call starts a new one.
    std::erase_if(periods,
                  [now](const auto& period) { return now - period.second > LIVE_PERIOD_MEMORY; });
    // A clock set back would put the start in the future; the result is then 0, not negative.
    return std::max(0.0, now - start);
}

void clear_sensor(std::string_view host_text, std::string_view label_text) {
    const std::string host = drain_host(host_text);
    const std::string label = to_lower_ascii(label_text);
    std::lock_guard lock(periods_mutex);
    if (host.empty() && label.empty()) {
        periods.clear();
    } else if (host.empty()) {
        std::erase_if(periods, [&](const auto& p) { return p.first.ends_with("|" + label); });
    } else if (!label.empty()) {
        periods.erase(host + "|" + label);
    } else {
        std::erase_if(periods, [&](const auto& p) { return p.first.starts_with(host + "|"); });
    }
}

DrainLook look(const DrainAsk& ask) {
    DrainLook out{.host = drain_host(ask.host)};
    std::set<std::string> labels;
    for (const std::string& label : ask.labels)
        if (!trim(label).empty()) labels.insert(to_lower_ascii(trim(label)));
    for (const SensorUseRow& row : ask.in_use) {
        if (const std::optional<std::string> label = label_of_row(row)) labels.insert(*label);
        if (out.host.empty()) out.host = drain_host(row.site);
    }
    out.labels.assign(labels.begin(), labels.end());
    int eaves = 0;
    for (const char* sensor : {"camera", "microphone", "screen"}) eaves += labels.count(sensor);
    out.eavesdrop = eaves > 0;
    const bool screen = labels.contains("screen");

    double longest = 0;
    // With no label known the host is still timed, as camera, but eavesdrop stays false and so do
    // both strict flags.
    if (labels.empty()) longest = note_sensor_live(out.host, "camera");
    for (const std::string& label : labels)
        longest = std::max(longest, note_sensor_live(out.host, label));
    out.seconds = tenths(longest);

    const std::shared_ptr<const UpperPeers> peers = upper_peers();
    out.junk_near = hook::attempt(
        {LOGGER, "The junk count", out.host}, [&] { return peers->junk_count(out.host); }, 0);
    out.heavy_shell = is_heavy_shell(out.host);
    out.safe_shop = !out.host.empty() && hook::attempt(
                                             {LOGGER, "The safe-tail check", out.host},
                                             [&] { return peers->safe_tail(out.host); }, false);

    // A safe shop is never strict, since each strict test needs common. The dual and screen flags
    // themselves do not, so a safe shop using camera and microphone still gets the fact
    // "multi_sensor".
    const bool common = out.eavesdrop && !out.safe_shop;
    const bool dual = eaves >= 2;
    const bool long_listen = longest >= EAVESDROP_SECONDS && common;
    const bool junk_drain = out.junk_near >= JUNK_BURST && common;
    const bool heavy_drain = out.heavy_shell && common;
    out.eaves_strict = common && (dual || long_listen || screen);
    out.drain = junk_drain || heavy_drain;
    out.strict = out.eaves_strict || out.drain;
    // The first that holds names the fact, drain before listening: a heavy shell using two sensors
    // gives "heavy_shell", not "multi_sensor", though both eaves_strict and drain are set.
    out.fact = junk_drain      ? "junk_phone_home"
               : heavy_drain   ? "heavy_shell"
               : long_listen   ? "long_sensor"
               : dual          ? "multi_sensor"
               : screen        ? "screen_capture"
               : out.eavesdrop ? "sensor_live"
                               : "";
    return out;
}

}  // namespace kiv::tissue
