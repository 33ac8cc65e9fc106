/*
 * Decides whether a sensor use should be let through, quietly starved or checked.
 * site_wants_camera judges a host, an app name and the live rows, and asks rush_stacked only when
 * an unknown user has a sensor open. pc_camera_need runs each live row through it and keeps the
 * highest-ranked call; if that is a walk it turns to the site covers and then to the last
 * remembered call. Questions to the upper peers go through hook::attempt with a fallback answer,
 * so a failing peer still leaves a decision. The remembered call is the shared state, behind one
 * mutex.
 */
#include "core/tissue/camera_need.h"

#include <mutex>
#include <utility>

#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/tissue/sensor_names.h"
#include "core/tissue/upper_peers.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view LOGGER = "camera_need";
constexpr double LAST_CALL_LIFE = 900.0;

// Rails of the score that make a moment about money.
constexpr std::array<std::string_view, 9> MONEY_RAILS = {
    "gift",     "trap",      "wire",           "crypto",          "payapp",
    "download", "deception", "clipboard_gift", "clipboard_crypto"};
// Signal heads that moment_block leaves out when it has to derive rails from signals.
constexpr std::array<std::string_view, 4> NOT_RAILS = {"habit_dampen", "burst", "chain",
                                                       "script_repeat"};
// site_wants_camera skips a row whose word is not here. A new word also needs a case in label_of,
// which calls whatever it does not match "location".
constexpr std::array<std::string_view, 7> SENSOR_WORDS = {
    "webcam", "camera", "microphone", "mic", "location", "screen", "graphicscaptureprogrammatic"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool looks_like_site(std::string_view host) {
    return !host.empty() && host.find('.') != std::string_view::npos;
}

std::string label_of(std::string_view word) {
    if (word == "webcam" || word == "camera") return "camera";
    if (word == "microphone" || word == "mic") return "microphone";
    if (word == "screen" || word == "graphicscaptureprogrammatic") return "screen";
    return "location";
}

// The order pc_camera_need compares by: an intervention beats an unknown, and an unknown beats a
// walk.
int rank(Decision decision) {
    switch (decision) {
        case Decision::check:
            return 4;
        case Decision::starve:
            return 3;
        case Decision::could_not_see:
            return 2;
        case Decision::walk:
            return 1;
    }
    return 0;
}

// `stacked` survives only on a starve or check, so a walk never carries it.
CameraNeedCall make_call(std::string host, Decision decision, bool known_call, bool stacked,
                         std::string fact, std::string label) {
    CameraNeedCall call{.host = std::move(host), .known_call = known_call};
    set_decision(call, decision);
    call.needed = decision == Decision::starve || decision == Decision::check;
    call.stacked = stacked && call.needed;
    // Copied before the next line moves `fact` away, so the order of these two lines matters.
    call.reason = fact;
    call.fact = std::move(fact);
    call.label = std::move(label);
    const std::string_view word = to_text(decision);
    call.kicker = voice::device_kicker(word);
    // Uses call.host because the `host` parameter was moved from above.
    call.line = voice::device_line(word, call.host, known_call);
    call.fact_line = voice::device_fact_line(word, known_call);
    return call;
}

struct LastCall {
    CameraNeedCall call;
    double at = 0;
};

std::mutex last_mutex;
std::optional<LastCall> last_call;  // guarded by last_mutex

void remember(const CameraNeedCall& call) {
    // A plain walk is not stored, so it cannot push out an earlier starve or check. A known call
    // is stored and does replace one.
    if (call.decision == Decision::walk && !call.known_call) return;
    LastCall fresh{call, kiv::now()};
    std::lock_guard lock(last_mutex);
    last_call = std::move(fresh);
}

// A call exactly 900 seconds old still counts. A remembered known call gives nothing, so it
// silences the starve or check it replaced.
std::optional<CameraNeedCall> recent_telling_call() {
    std::lock_guard lock(last_mutex);
    if (!last_call || kiv::now() - last_call->at > LAST_CALL_LIFE) return std::nullopt;
    if (last_call->call.decision == Decision::walk) return std::nullopt;
    return last_call->call;
}

// The rails must be lower case already, as moment_block makes them.
bool money_ish(const std::vector<std::string>& rails) {
    for (const std::string& rail : rails)
        if (among(MONEY_RAILS, rail)) return true;
    return false;
}

// Any one sign is enough. The rush stack and the host's remote-tool name come first because they
// need no snapshot.
bool moment_block(const UpperPeers& peers, const std::string& host) {
    if (peers.rush_stack_active()) return true;
    if (!host.empty() && peers.remote_host(host)) return true;
    const RushSnapshot snap = peers.rush_snapshot();
    std::vector<std::string> rails;
    for (const std::string& rail : snap.rails)
        if (!trim(rail).empty()) rails.push_back(to_lower_ascii(rail));
    // Signals stand in only when the snapshot has no non-blank rail. "wire:x" gives "wire",
    // "burst:x" is dropped, and a signal without a colon is taken whole.
    if (rails.empty()) {
        for (const std::string& signal : snap.signals) {
            const std::string head = to_lower_ascii(trim(signal.substr(0, signal.find(':'))));
            if (!head.empty() && !among(NOT_RAILS, head)) rails.push_back(head);
        }
        for (const std::string& rail : snap.winning_rails) rails.push_back(to_lower_ascii(rail));
    }
    const bool remote = std::find(rails.begin(), rails.end(), "remote") != rails.end();
    // "remote" is no money rail, so it is tested by itself. An empty host passes as suspicious
    // here, while a host that does not look off stops this rule.
    if ((remote || money_ish(rails)) && (host.empty() || host_looks_off(host))) return true;
    // These signals block whatever the host is, even one that looks fine.
    for (const std::string& signal : snap.signals) {
        const std::string low = to_lower_ascii(signal);
        if (low.starts_with("lookalike") || low.starts_with("chain:") || low.starts_with("trap:") ||
            low.starts_with("phone_home+"))
            return true;
    }
    return false;
}

}  // namespace

Json CameraNeedCall::to_json() const {
    Json out = {{"host", host},          {"decision", std::string(to_text(decision))},
                {"starve", starve},      {"check", check},
                {"walk", walk},          {"could_not_see", could_not_see},
                {"needed", needed},      {"known_call", known_call},
                {"stacked", stacked},    {"backed", backed},
                {"fact", fact},          {"reason", reason},
                {"label", label},        {"glance", nullptr},
                {"kicker", kicker},      {"line", line},
                {"fact_line", fact_line}};
    if (hides) out["hides"] = *hides;
    return out;
}

bool is_known_call_host(std::string_view host) {
    const std::string site = device_site_key(host);
    if (site.empty()) return false;
    // The added dot keeps the match on a label boundary: "us02.zoom.us" is under "zoom.us",
    // "notzoom.us" is not.
    for (const std::string_view tail : KNOWN_CALL_TAILS)
        if (site == tail || site.ends_with("." + std::string(tail))) return true;
    return false;
}

bool is_known_call_app(std::string_view name) {
    const std::string text = to_lower_ascii(trim(name));
    if (text.empty()) return false;
    if (among(KNOWN_CALL_APPS, text)) return true;
    // The executable of an id or path: "C:#Program Files#Zoom#bin#Zoom.exe" is Zoom.
    std::string leaf = raw_leaf(text);
    // Only the last path part counts, so "c:\zoom\other.exe" is judged as "other" and is no known
    // call.
    if (const std::size_t slash = leaf.find_last_of("\\/"); slash != std::string::npos)
        leaf = leaf.substr(slash + 1);
    if (!leaf.ends_with(".exe")) return false;
    // Drops the four characters of ".exe", so "zoom.exe" is looked up as "zoom".
    return among(KNOWN_CALL_APPS, std::string_view(leaf).substr(0, leaf.size() - 4));
}

bool host_looks_off(std::string_view host) {
    const std::string site = device_site_key(host);
    // A name with no dot, such as "localhost", is never called off-looking.
    if (!looks_like_site(site)) return false;
    const std::shared_ptr<const UpperPeers> peers = upper_peers();
    // Both fallbacks lean to suspicion: a failed lookalike check counts as a lookalike, and a
    // failed safe-tail check as not safe.
    if (hook::attempt(
            {LOGGER, "The lookalike check", site}, [&] { return peers->lookalike(site); }, true))
        return true;
    return !hook::attempt(
        {LOGGER, "The safe-tail check", site}, [&] { return peers->safe_tail(site); }, false);
}

bool rush_stacked(std::string_view host_text) {
    const std::string host = device_site_key(host_text);
    const std::shared_ptr<const UpperPeers> peers = upper_peers();
    // Here a failed check counts as no rush, the opposite of host_looks_off. An empty host skips
    // this check but still gets the other two.
    if (!host.empty() &&
        hook::attempt(
            {LOGGER, "The lookalike check", host}, [&] { return peers->lookalike(host); }, false))
        return true;
    if (hook::attempt(
            {LOGGER, "The moment's rush", host}, [&] { return moment_block(*peers, host); }, false))
        return true;
    return hook::attempt(
        {LOGGER, "The PC's rush"}, [&] { return peers->pc_rush_live(); }, false);
}

CameraNeedCall site_wants_camera(const CameraNeedAsk& ask) {
    std::string host = device_site_key(ask.host);
    bool known = is_known_call_host(host) || is_known_call_app(ask.name);
    bool needed = false;
    std::string fact;
    std::string label = "camera";
    // The first live row with a known sensor word decides and later rows are not read, which is
    // why pc_camera_need passes one row at a time.
    for (const SensorUseRow& row : ask.in_use.value_or(std::vector<SensorUseRow>{})) {
        const std::string word = to_lower_ascii(!row.label.empty() ? row.label : row.capability);
        if (!among(SENSOR_WORDS, word) || !row.in_use) continue;
        needed = true;
        label = label_of(word);
        fact = "windows_in_use";
        const std::string site = device_site_key(row.site);
        if (host.empty()) host = site;
        // The row's own name comes before the asked one, and its id is tried too, so an app is
        // known by its executable even under an unfamiliar name.
        if (is_known_call_host(site) || is_known_call_app(row.name.empty() ? ask.name : row.name) ||
            is_known_call_app(row.id))
            known = true;
        break;
    }
    // Not built yet: the look at the host's public page for camera markers; meanwhile an
    // off-looking host with nothing live is not looked at and walks.
    CameraNeedCall call;
    // A known call walks before any rush is looked at, so a rushed moment never turns it into a
    // check.
    if (known) {
        call = make_call(host, Decision::walk, true, false, "known_call", label);
    } else if (needed) {
        const bool stacked = rush_stacked(host);
        call = make_call(host, stacked ? Decision::check : Decision::starve, false, stacked,
                         fact.empty() ? "windows_in_use" : fact, label);
    } else {
        call = make_call(host, Decision::walk, false, false, fact.empty() ? "none_spiked" : fact,
                         label);
    }
    remember(call);
    return call;
}

CameraNeedCall site_wants_camera(std::string_view host,
                                 const std::optional<std::vector<SensorUseRow>>& in_use,
                                 bool allow_look) {
    return site_wants_camera(
        CameraNeedAsk{.host = std::string(host), .in_use = in_use, .allow_look = allow_look});
}

CameraNeedCall pc_camera_need(const std::optional<DeviceStatus>& status_given,
                              const std::optional<std::vector<SiteHide>>& hides_given) {
    const DeviceStatus status = status_given
                                    ? *status_given
                                    : hook::attempt(
                                          {LOGGER, "The sensor status read"},
                                          [] { return get_status_cached(); }, DeviceStatus{});
    const std::vector<SiteHide> hides =
        hides_given ? *hides_given
                    : hook::attempt(
                          {LOGGER, "The site covers read"}, [] { return list_hides(); },
                          std::vector<SiteHide>{});
    CameraNeedCall best = make_call("", Decision::walk, false, false, "none_spiked", "camera");
    for (SensorUseRow row : status.in_use) {
        // site_wants_camera ignores rows not marked in use, so the copy is marked whatever the
        // status held.
        row.in_use = true;
        const std::string site = row.site;
        CameraNeedCall call = site_wants_camera(CameraNeedAsk{.host = site,
                                                              .in_use = std::vector{row},
                                                              .actor = row.actor,
                                                              .name = row.name,
                                                              .allow_look = false});
        // On equal rank a known call wins, so it replaces the empty starting walk. Otherwise the
        // earlier row stays.
        if (rank(call.decision) > rank(best.decision) ||
            (rank(call.decision) == rank(best.decision) && call.known_call))
            best = std::move(call);
    }
    // Not built yet: an open sensor Check among the pending pauses, brought with the response to
    // a sensor use; meanwhile none is looked for.
    if (best.decision == Decision::walk) {
        // The first cover with a host makes a starve. It is built directly with make_call, so it
        // is not remembered as a sensor use.
        for (const SiteHide& hide : hides) {
            if (hide.host.empty()) continue;
            best = make_call(device_site_key(hide.host), Decision::starve, false, false, "hid_site",
                             "camera");
            break;
        }
    }
    // A plain walk yields to a recent starve or check, so the call outlasts the sensor use behind
    // it for a while.
    if (best.decision == Decision::walk)
        if (std::optional<CameraNeedCall> last = recent_telling_call()) best = std::move(*last);
    // Set last because `best` may just have been replaced. It counts each cover, also one with an
    // empty host.
    best.hides = static_cast<int>(hides.size());
    return best;
}

}  // namespace kiv::tissue
