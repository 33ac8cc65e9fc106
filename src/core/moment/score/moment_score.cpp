/*
 * Keeps the risk signs of the last 480 s in one mutex-guarded window and turns them into a score
 * from 0 to 100, a band and a snapshot. A sign enters through `record_signal`, which picks its
 * rail, drops near repeats, prices it, appends it and asks for a ring write. `compute_score` reads
 * the window back, and the two evaluate functions chain both steps, then set action flags and run
 * the gate. Pause-script hits live in a second store with its own mutex, and the two mutexes are
 * never held together. Probes and state reads come before the window is locked, ring writes after
 * it is released.
 */
#include "core/moment/score/moment_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "common/bounded_map.h"
#include "common/clock.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/score/band.h"
#include "core/moment/score/body_record.h"
#include "core/moment/score/habit_memory.h"
#include "core/moment/score/moment_gate.h"
#include "core/moment/score/moment_rails.h"
#include "core/moment/score/moment_ring.h"
#include "core/moment/score/quiet_mode.h"
#include "core/moment/score/rush_probe.h"
#include "core/persist/app_state.h"
#include "core/trackers/verdict/money_trust.h"
#include "platform/local_time.h"

namespace kiv::moment {
namespace {

// ---- The rails of a window as bits, so its questions cost no allocation ----

enum RailBit : unsigned {
    GIFT = 1u << 0,
    WIRE = 1u << 1,
    CRYPTO = 1u << 2,
    PAYAPP = 1u << 3,
    CLIPBOARD_GIFT = 1u << 4,
    CLIPBOARD_CRYPTO = 1u << 5,
    REMOTE = 1u << 6,
    DECEPTION = 1u << 7,
    SHORTENER = 1u << 8,
    REDIRECT_CHAIN = 1u << 9,
    REDIRECT_ESCAPE = 1u << 10,
    FRESH = 1u << 11,
    TRAP = 1u << 12,
    DOWNLOAD = 1u << 13,
    PHONE_HOME = 1u << 14,
    SENSOR = 1u << 15,
    OTHER = 1u << 16,  // "other" and any word outside the table
};
constexpr unsigned MONEY = GIFT | WIRE | CRYPTO | PAYAPP | CLIPBOARD_GIFT | CLIPBOARD_CRYPTO;
constexpr unsigned REDIRECT = REDIRECT_CHAIN | REDIRECT_ESCAPE;
// Redirects, phone_home, sensor and other are left out, so they do not add to the risky count of a
// burst. Their hosts still count towards its three distinct domains.
constexpr unsigned RISKY = MONEY | REMOTE | DECEPTION | SHORTENER | FRESH | TRAP | DOWNLOAD;

// The extent must equal the number of rows. One row too few would leave an empty word with no bits
// at the end, and an empty rail would then match it instead of falling through to OTHER.
constexpr std::array<std::pair<std::string_view, unsigned>, 16> RAIL_BITS = {{
    {"gift", GIFT},
    {"wire", WIRE},
    {"crypto", CRYPTO},
    {"payapp", PAYAPP},
    {"clipboard_gift", CLIPBOARD_GIFT},
    {"clipboard_crypto", CLIPBOARD_CRYPTO},
    {"remote", REMOTE},
    {"deception", DECEPTION},
    {"shortener", SHORTENER},
    {"redirect_chain", REDIRECT_CHAIN},
    {"redirect_escape", REDIRECT_ESCAPE},
    {"fresh", FRESH},
    {"trap", TRAP},
    {"download", DOWNLOAD},
    {"phone_home", PHONE_HOME},
    {"sensor", SENSOR},
}};

unsigned rail_bit(std::string_view rail) {
    for (const auto& [word, bit] : RAIL_BITS)
        if (word == rail) return bit;
    return OTHER;
}

bool any(unsigned rails, unsigned bits) { return (rails & bits) != 0; }

// At least one money rail and nothing but money rails, fresh and other.
bool money_only(unsigned rails) {
    // With gift and fresh set, the second test finds no bit left and the answer is yes. Adding
    // sensor or phone_home leaves a bit over and turns it to no.
    return any(rails, MONEY) && !any(rails, ~(MONEY | FRESH | OTHER));
}

// `first` and `second` are masks: the pair holds when the window has at least one rail from each.
// It pays its points once, however many events sit on those rails.
struct PairBonus {
    std::string_view label;
    unsigned first;
    unsigned second;
    int points;
};
// The row order is the order of the labels in a snapshot. `snapshot_rush` reads these labels back
// by prefix, so `remote+download` counts there as remote and `trap+money` as a lure; renaming a
// label changes that answer.
constexpr std::array<PairBonus, 10> PAIR_BONUSES = {{
    {"remote+money", REMOTE, MONEY, REMOTE_PLUS_MONEY},
    {"shortener+money", SHORTENER, MONEY, PAIR_SHORTENER_MONEY},
    {"trap+money", TRAP, MONEY, PAIR_TRAP_MONEY},
    {"redirect+money", REDIRECT, MONEY, PAIR_REDIRECT_MONEY},
    {"shortener+download", SHORTENER, DOWNLOAD, PAIR_SHORTENER_DOWNLOAD},
    {"remote+download", REMOTE, DOWNLOAD, PAIR_REMOTE_DOWNLOAD},
    {"redirect+download", REDIRECT, DOWNLOAD, PAIR_REDIRECT_DOWNLOAD},
    {"deception+money", DECEPTION, MONEY, PAIR_DECEPTION_MONEY},
    {"download+money", DOWNLOAD, MONEY, PAIR_DOWNLOAD_MONEY},
    {"deception+sensor", DECEPTION, SENSOR, PAIR_DECEPTION_SENSOR},
}};

// What the rush and score questions ask of a window.
struct Shape {
    unsigned rails = 0;
    int risky = 0;  // events on a risky rail
    // The first distinct domains, up to the three a burst needs.
    std::array<std::string_view, 3> hosts;
    std::size_t host_count = 0;
    std::array<std::string_view, 4> stages;  // distinct, in order of first appearance
    std::size_t stage_count = 0;

    // `host_count` stops at 3, the size of `hosts`. Three signs on one host are a burst if their
    // rails are risky, and so are three distinct hosts on harmless rails.
    bool burst() const { return risky >= 3 || host_count >= hosts.size(); }
};

// Views into `events`, which must outlive the shape.
Shape shape_of(const std::deque<MomentEvent>& events) {
    Shape shape;
    for (const MomentEvent& event : events) {
        const unsigned bit = rail_bit(event.rail);
        shape.rails |= bit;
        if (any(bit, RISKY)) ++shape.risky;
        // The end of the filled slots. Searching just up to here keeps the unused empty views out
        // of the comparison.
        const auto counted = shape.hosts.begin() + static_cast<std::ptrdiff_t>(shape.host_count);
        if (!event.domain.empty() && shape.host_count < shape.hosts.size() &&
            std::find(shape.hosts.begin(), counted, event.domain) == counted)
            shape.hosts[shape.host_count++] = event.domain;
        // The stored stage is taken as it is. Unlike `duplicate_of`, nothing is derived from the
        // rail when it is empty, so such an event adds no stage to the chain.
        const std::string_view stage = event.stage;
        const auto known = shape.stages.begin() + static_cast<std::ptrdiff_t>(shape.stage_count);
        if (!stage.empty() && std::find(shape.stages.begin(), known, stage) == known &&
            shape.stage_count < shape.stages.size())
            shape.stages[shape.stage_count++] = stage;
    }
    return shape;
}

// Rule 3 of the rush stack: the live window alone.
bool window_rush(const Shape& s) {
    const unsigned r = s.rails;
    // Two distinct stages are enough alone; the other cases need certain rails together. Three
    // gift signs on three hosts are a burst but still no rush, because `money_only` holds.
    // Redirect with money is not among the rail pairs here, though it earns a bonus in the score.
    return s.stage_count >= 2 || (any(r, REMOTE) && any(r, MONEY)) ||
           (any(r, DECEPTION | SHORTENER | TRAP) && any(r, MONEY)) ||
           (s.burst() && any(r, MONEY | REMOTE | DOWNLOAD) && !money_only(r)) ||
           (any(r, TRAP) && any(r, MONEY | REMOTE | DECEPTION)) ||
           (any(r, DOWNLOAD) && any(r, MONEY | DECEPTION | TRAP)) ||
           (any(r, REMOTE) && any(r, DOWNLOAD)) || (any(r, REDIRECT) && any(r, DOWNLOAD));
}

// Rule 2 of the rush stack: what a snapshot already says.
bool snapshot_rush(const MomentSnapshot& snap) {
    // The stages are asked before the labels because the label list is cut at 12 and may have lost
    // its `chain:` entry, while `chain_stages` is not cut.
    if (snap.chain_stages.size() >= 2) return true;
    unsigned rails = 0;
    for (const std::string& rail : snap.rails) rails |= rail_bit(rail);
    bool remote = false;
    bool lure = false;
    bool money = false;
    for (const std::string& signal : snap.signals) {
        const std::string_view s = signal;
        if (s.starts_with("remote+money") || s.starts_with("chain:")) return true;
        if (s.starts_with("burst") && !money_only(rails)) return true;
        // A host-less sign is labelled with its kind alone, so the bare word `remote` is accepted
        // beside the rail form `remote:` and the pair form `remote+`. A longer word such as
        // `remote_x` does not match.
        remote = remote || s == "remote" || s.starts_with("remote:") || s.starts_with("remote+");
        lure = lure || s.starts_with("deception") || s.starts_with("shortener") ||
               s.starts_with("trap") || s.starts_with("lookalike");
        money = money || s.starts_with("gift") || s.starts_with("wire") ||
                s.starts_with("crypto") || s.starts_with("payapp") || s.starts_with("clipboard");
    }
    return (remote || lure) && money;
}

// ---- Module memory ----

struct Window {
    // Guards every other member. Code holding it must not call anything that locks the window
    // again, since a std::mutex cannot be taken twice by one thread.
    std::mutex mutex;
    std::deque<MomentEvent> events;  // oldest first
    // Host to the local date of its last first-seen sign; the host touched longest ago goes first.
    BoundedMap<std::string> seen_today{HOST_MEMORY_MAX};
    // The local date of one minute: every zone's day starts on a whole minute.
    std::time_t date_minute = -1;
    std::string date;

    // Caller holds the mutex.
    const std::string& local_date(double t) {
        // The formatted date is reused while the minute stays the same: 125 s and 170 s both give
        // minute 2 and format once. The returned reference points at the cached text, so it must
        // be used before the mutex is released.
        const auto minute = static_cast<std::time_t>(std::floor(t / 60));
        if (minute != date_minute) {
            const std::tm day = platform::local_time(static_cast<std::time_t>(t));
            char text[16];
            date.assign(text, std::strftime(text, sizeof text, "%Y-%m-%d", &day));
            date_minute = minute;
        }
        return date;
    }

    // Caller holds the mutex.
    void prune(double t) {
        while (!events.empty() && events.front().at < t - WINDOW_SECONDS) events.pop_front();
    }
};
Window& window() {
    // Built on the first call; the language guarantees that threads arriving together build it
    // once.
    static Window instance;
    return instance;
}

// Pause scripts noted lately, with their times. `prune` cuts by age and then by count;
// `note_script` prunes before it appends, so the list can briefly hold one entry above the bound.
struct ScriptHits {
    std::mutex mutex;
    std::deque<std::pair<double, std::string>> hits;  // oldest first

    // Caller holds the mutex.
    void prune(double t) {
        while (!hits.empty() && hits.front().first < t - WINDOW_SECONDS) hits.pop_front();
        while (hits.size() > HOST_MEMORY_MAX) hits.pop_front();
    }
};
ScriptHits& script_hits() {
    static ScriptHits instance;
    return instance;
}

std::once_flag& familiar_once() {
    static std::once_flag instance;
    return instance;
}

// The window as stored; runs when a ring write runs.
Json current_ring() {
    // Takes the window's mutex itself, so a ring write must not be asked for while that mutex is
    // held.
    Window& w = window();
    std::lock_guard lock(w.mutex);
    return ring_json(w.events);
}

// Reasons that skip the duplicate check, so each repeat becomes an event with points of its own.
// List words must match whole after trimming and lower-casing, while `bank_during` may stand
// anywhere in the reason.
bool always_recorded(std::string_view reason) {
    const std::string word = to_lower_ascii(trim_view(reason));
    return std::find(UNWANTED_REASONS.begin(), UNWANTED_REASONS.end(), word) !=
               UNWANTED_REASONS.end() ||
           word.find("bank_during") != std::string::npos;
}

// The earlier event that makes this sign a duplicate. Caller holds the window's mutex.
const MomentEvent* duplicate_of(const std::deque<MomentEvent>& events, double t,
                                std::string_view kind, std::string_view host, std::string_view rail,
                                std::string_view stage) {
    // Walks from the newest event back and stops at the first one more than 45 s old, which relies
    // on the oldest-first order. A gap of exactly 45 s still counts as a duplicate. The pointer
    // leads into the deque, so the caller must copy the event before unlocking.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (t - it->at > DEDUPE_SECONDS) break;
        const std::string_view their_stage =
            it->stage.empty() ? stage_of(it->rail, it->reason) : std::string_view(it->stage);
        if (it->rail != rail || their_stage != stage) continue;
        if (host.empty() ? it->kind == kind : it->domain == host) return &*it;
    }
    return nullptr;
}

// Overwrites all four flags from the band, so it has to run before the gate, whose own changes
// would otherwise be lost. A band word that does not parse leaves whisper and ritual false.
void set_band_flags(MomentSnapshot& snap) {
    snap.should_pause = band_holds(snap.band);
    snap.should_block = band_holds(snap.band);
    const std::optional<Band> band = band_from_text(snap.band);
    snap.should_whisper = band == Band::whisper;
    snap.require_ritual = band == Band::full;
}

// Adds a label unless it is there or the list is full (labels past 12 would be cut anyway).
void add_signal(std::vector<std::string>& signals, const std::string& label) {
    if (signals.size() < MAX_SIGNALS &&
        std::find(signals.begin(), signals.end(), label) == signals.end())
        signals.push_back(label);
}

// Adds `word` to the distinct words, in the order first seen.
void add_distinct(std::vector<std::string>& words, const std::string& word) {
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
}

// The order of the tests decides when a reason holds several words: one with both `gift` and
// `crypto` goes to clipboard_gift, and `phone_land` wins over `wire`. Only reasons that match none
// of them reach the general classifier, with their original case and no host.
std::string_view clipboard_rail(std::string_view raw_reason) {
    const std::string reason = to_lower_ascii(raw_reason);
    if (reason.find("gift") != std::string::npos) return "clipboard_gift";
    if (reason.find("crypto") != std::string::npos ||
        reason.find("wallet_reported") != std::string::npos)
        return "clipboard_crypto";
    if (reason.find("phone_land") != std::string::npos) return "remote";
    if (reason.find("wire") != std::string::npos) return "wire";
    if (reason.find("remote") != std::string::npos) return "remote";
    return classify_rail(raw_reason, {});
}

// Matches whole words, case included. An empty result means the intent names no rail, and
// `record_intents` then skips it.
std::string_view intent_rail(std::string_view intent) {
    if (intent == "gift") return "gift";
    if (intent == "remote" || intent == "remote_help") return "remote";
    if (intent == "crypto") return "crypto";
    if (intent == "wire") return "wire";
    if (intent == "lookalike" || intent == "game") return "deception";
    return {};
}

}  // namespace

// ---- Records ----

Json WinningEvent::to_json() const {
    return {{"rail", rail}, {"domain", domain}, {"reason", reason}, {"kind", kind}};
}

Json MomentSnapshot::to_json() const {
    Json winners = Json::array();
    for (const WinningEvent& event : winning) winners.push_back(event.to_json());
    Json out = {
        {"score", score},
        {"score_raw", score_raw},
        {"band", band},
        {"mode", mode},
        {"signals", signals},
        {"winning", winners},
        {"event_count", event_count},
        {"thresholds",
         {{"whisper", thresholds.whisper}, {"hold", thresholds.hold}, {"full", thresholds.full}}},
        {"chain_stages", chain_stages},
        {"script_line", script_line ? Json(*script_line) : Json(nullptr)},
        {"rails", rails},
        {"backed_pairs", backed_pairs},
        {"unwanted_land", unwanted_land},
        {"unwanted_hosts", unwanted_hosts}};
    // From here on a key appears only when its field is set, so a bare `compute_score` serves a
    // shorter object than a host evaluation.
    if (domain) out["domain"] = *domain;
    if (reason) out["reason"] = *reason;
    if (should_pause) out["should_pause"] = *should_pause;
    if (should_whisper) out["should_whisper"] = *should_whisper;
    if (should_block) out["should_block"] = *should_block;
    if (require_ritual) out["require_ritual"] = *require_ritual;
    if (soft_demoted) out["soft_demoted"] = true;
    if (whisper_capped) out["whisper_capped"] = true;
    if (authenticode_mismatch) out["authenticode_mismatch"] = true;
    if (trap) out["trap"] = trap->to_json();
    if (hit) out["hit"] = true;
    if (deception) out["deception"] = deception->to_json();
    if (check_ran) {
        const Json card = legit ? legit->to_json() : Json(nullptr);
        out["legit"] = card;
        out["kiv_check"] = card;
    }
    if (verdict) out["verdict"] = verdict->to_json();
    if (script_id) out["script_id"] = *script_id;
    if (script_repeat) out["script_repeat"] = true;
    if (body) out["body"] = body->to_json();
    return out;
}

std::string quiet_mode_word(std::string_view mode) {
    return std::string(to_text(quiet_mode_or_soft(mode)));
}

std::string band_for(int score, const BandThresholds& bands) {
    // Tested from the top down with inclusive limits, which needs whisper <= hold <= full. In the
    // soft row 78 is full, 77 and 64 are hold, 63 is whisper and 41 is quiet.
    const Band band = score >= bands.full      ? Band::full
                      : score >= bands.hold    ? Band::hold
                      : score >= bands.whisper ? Band::whisper
                                               : Band::quiet;
    return std::string(to_text(band));
}

BandThresholds thresholds_for(std::string_view mode) {
    switch (quiet_mode_or_soft(mode)) {
        case QuietMode::normal:
            return {.whisper = 32, .hold = 48, .full = 65};
        case QuietMode::strict:
            return {.whisper = 24, .hold = 40, .full = 55};
        case QuietMode::soft:
            break;
    }
    // Soft leaves the switch to take the member defaults, so its numbers stand in one place. A
    // score of 50 is whisper in this row but hold in both normal and strict.
    return {};
}

// ---- Start: familiar hosts and the ring ----

void sync_familiar_from_state() {
    // Threads that arrive during the first run wait for it to finish. Exceptions are caught inside
    // the body, because one that escaped would leave the flag unset and make the next sign read
    // the state again.
    std::call_once(familiar_once(), [] {
        try {
            const Json familiar = persist::get(persist::state::FAMILIAR_HOSTS);
            if (familiar.is_object()) {
                for (const auto& [host, count] : familiar.items()) {
                    if (!count.is_number() || count.get<double>() < 1) continue;
                    // The stored count picks one of two levels and is not restored itself: at or
                    // above the habit threshold gives the full level, anything lower from 1 up
                    // gives the soft one.
                    raise_habit(host, count.get<double>() >= HABIT_THRESHOLD
                                          ? HABIT_THRESHOLD
                                          : HABIT_SOFT_THRESHOLD);
                }
            }
            hydrate_ring_from_state();
        } catch (const std::exception& e) {
            kiv::log::get("moment_score")->debug("familiar hosts not loaded: {}", e.what());
        }
    });
}

void hydrate_ring_from_state() {
    // Read before the window's mutex is taken: the state file is slow work.
    std::vector<MomentEvent> stored;
    try {
        stored = ring_events(persist::get(persist::state::MOMENT_RING), now());
    } catch (const std::exception& e) {
        kiv::log::get("moment_score")->debug("moment ring not read: {}", e.what());
        return;
    }
    Window& w = window();
    std::lock_guard lock(w.mutex);
    // A window that already has events is left alone. Appending older stored events behind newer
    // ones would break the oldest-first order that `prune` and `duplicate_of` depend on.
    if (!w.events.empty()) return;
    for (MomentEvent& event : stored) w.events.push_back(std::move(event));
}

// ---- Recording ----

MomentEvent record_signal(std::string_view kind, std::string_view domain, std::string_view reason,
                          std::string_view given_rail) {
    // Has to come before the lock below, since the first run refills the ring and takes the
    // window's mutex itself.
    sync_familiar_from_state();
    // "a.com." and "a.com" are one host.
    const std::string host = normalize_host(domain);
    const std::string_view rail = given_rail.empty() ? classify_rail(reason, host) : given_rail;
    const std::string_view stage = stage_of(rail, reason);

    // The probes run before the window's mutex is taken, and only for a sign habit may dampen.
    const bool dampens = host.find('.') != std::string::npos && !habit_blocked(reason, host);
    const bool tool_live = dampens && rush_live_now();
    const bool habit_tail = dampens && trackers::habit_dampen_host(host);

    Window& w = window();
    MomentEvent event;
    {
        std::lock_guard lock(w.mutex);
        // The clock is read under the mutex, so threads racing to record append in the order of
        // their times.
        const double t = now();
        w.prune(t);
        // A duplicate returns a copy of the earlier event made under the lock. It leaves the habit
        // count, the first-seen date and the stored ring untouched.
        if (!always_recorded(reason))
            if (const MomentEvent* earlier = duplicate_of(w.events, t, kind, host, rail, stage))
                return *earlier;

        event = {.at = t,
                 .kind = std::string(kind),
                 .domain = host,
                 .reason = std::string(reason),
                 .rail = std::string(rail),
                 .stage = std::string(stage)};
        if (host.find('.') != std::string::npos) {
            const std::string& today = w.local_date(t);
            std::string& seen = w.seen_today.touch_or_add(host);
            // True for the first recorded sign of a host on a local day, as long as the map still
            // remembers the host. The dates live in memory only, so a restart makes a host first
            // seen again.
            event.first_seen = seen != today;
            if (event.first_seen) seen = today;
        }
        // Runs for each sign that is not a duplicate, including those habit may not dampen, so the
        // count grows either way.
        const int count = note_habit(host, reason);
        if (dampens) {
            // A host with a habit tail is treated as seen at least twice: a count of 0 becomes 2,
            // while 5 stays 5.
            const int dampen = dampen_for_count(habit_tail ? std::max(count, 2) : count);
            // The new event is not in the window yet, so the signs before it decide whether a rush
            // cancels the dampening.
            if (dampen > 0 && !tool_live && !window_rush(shape_of(w.events)))
                event.habit_dampen = dampen;
        }
        // For a rail worth 10, a first-seen host gives 10 + 14 = 24. The same rail dampened by 12
        // with no bonus would give -2 and is raised to 4, so a habitual host still leaves a trace
        // in the score.
        event.points =
            std::max(LEAST_POINTS, rail_points(rail) + (event.first_seen ? FIRST_SEEN_BONUS : 0) -
                                       event.habit_dampen);
        w.events.push_back(event);
    }
    // Asked for after the lock's scope has closed: with no executor installed the write runs right
    // here, and `current_ring` would lock the mutex this thread still held.
    write_ring_soon(current_ring);
    return event;
}

std::vector<MomentEvent> record_intents(std::string_view domain,
                                        const std::vector<std::string>& intents,
                                        std::string_view kind) {
    std::vector<MomentEvent> recorded;
    std::vector<std::string_view> rails;
    for (const std::string& intent : intents) {
        const std::string_view rail = intent_rail(intent);
        // One sign per rail, with the first intent word that names it as the reason: `remote`,
        // `remote_help`, `gift` gives two signs. An entry in the result can be an earlier event
        // when `record_signal` finds a duplicate.
        if (rail.empty() || std::find(rails.begin(), rails.end(), rail) != rails.end()) continue;
        rails.push_back(rail);
        recorded.push_back(record_signal(kind, domain, intent, rail));
    }
    return recorded;
}

// ---- The score ----

MomentSnapshot compute_score(std::string_view quiet_mode) {
    MomentSnapshot snap;
    snap.mode = quiet_mode_word(quiet_mode);
    snap.thresholds = thresholds_for(snap.mode);

    bool script_repeat = false;
    {
        ScriptHits& s = script_hits();
        std::lock_guard lock(s.mutex);
        s.prune(now());
        // Looks for any id that occurs twice among the live hits, not for one particular script.
        // The block ends before the window is locked.
        for (auto it = s.hits.begin(); it != s.hits.end() && !script_repeat; ++it)
            script_repeat = std::any_of(std::next(it), s.hits.end(),
                                        [&](const auto& hit) { return hit.second == it->second; });
    }

    Window& w = window();
    std::lock_guard lock(w.mutex);
    const double t = now();
    w.prune(t);
    const Shape shape = shape_of(w.events);

    double score = 0;
    for (const MomentEvent& event : w.events) {
        // An event stamped later than the present, as after the clock is set back, counts as age
        // 0; a negative age would make it worth more than its points.
        const double age = std::max(0.0, t - event.at);
        // Points halve every 240 s: an event of 20 counts 10 after 240 s and 5 at 480 s, where it
        // is about to leave the window.
        score += event.points * std::exp2(-age / DECAY_HALF_LIFE);
        add_signal(snap.signals,
                   event.domain.empty() ? event.kind : event.rail + ":" + event.domain);
        if (event.habit_dampen > 0) add_signal(snap.signals, "habit_dampen:" + event.domain);
    }
    // Pair bonuses do not decay; they stay whole until the last event on one side leaves the
    // window. A gift of 20 points aged 240 s and a new remote sign of 20 give 10 + 20 + 32 = 62
    // before any chain bonus.
    for (const PairBonus& pair : PAIR_BONUSES) {
        if (!any(shape.rails, pair.first) || !any(shape.rails, pair.second)) continue;
        score += pair.points;
        snap.signals.emplace_back(pair.label);
        snap.backed_pairs.emplace_back(pair.label);
    }
    snap.chain_stages.assign(shape.stages.begin(),
                             shape.stages.begin() + static_cast<std::ptrdiff_t>(shape.stage_count));
    if (snap.chain_stages.size() >= 2) {
        // A flat bonus: four stages earn the same 30 as two.
        score += CHAIN_BONUS;
        snap.signals.push_back("chain:" + chain_text(snap.chain_stages));
    }
    if (script_repeat) {
        score += SCRIPT_REPEAT_BONUS;
        snap.signals.emplace_back("script_repeat");
    }
    if (shape.burst()) {
        score += BURST_BONUS;
        snap.signals.emplace_back("burst");
    }
    if (any(shape.rails, PHONE_HOME) && any(shape.rails, MONEY | REMOTE | DECEPTION | TRAP)) {
        score += PHONE_HOME_BONUS;
        snap.signals.emplace_back("phone_home+rush");
    }

    // Halves go to the even number (the default rounding mode); never above 100.
    snap.score = static_cast<int>(std::clamp(std::nearbyint(score), 0.0, 100.0));
    snap.score_raw = snap.score;
    snap.band = band_for(snap.score, snap.thresholds);

    std::vector<const MomentEvent*> by_points;
    for (const MomentEvent& event : w.events) by_points.push_back(&event);
    // Ranks by the points given at recording, not by the decayed worth. The stable sort keeps the
    // older event first among equals. The pointers hold because the window stays locked and
    // unchanged until the winners are copied.
    std::stable_sort(
        by_points.begin(), by_points.end(),
        [](const MomentEvent* a, const MomentEvent* b) { return a->points > b->points; });
    for (std::size_t i = 0; i < by_points.size() && i < MAX_WINNING; ++i)
        snap.winning.push_back(
            {by_points[i]->rail, by_points[i]->domain, by_points[i]->reason, by_points[i]->kind});

    snap.event_count = static_cast<int>(w.events.size());
    snap.script_line = chain_line(snap.chain_stages);
    for (const MomentEvent& event : w.events) {
        add_distinct(snap.rails, event.rail);
        if (!event.domain.empty() && unwanted_reason(event.reason, event.rail))
            add_distinct(snap.unwanted_hosts, event.domain);
    }
    std::sort(snap.rails.begin(), snap.rails.end());
    std::sort(snap.unwanted_hosts.begin(), snap.unwanted_hosts.end());
    // Derived from the host list, so an unwanted sign without a host does not set it.
    snap.unwanted_land = !snap.unwanted_hosts.empty();
    // Bonus labels were appended without a limit after the event labels, so with 12 event labels
    // all of them are cut here. `backed_pairs` and `chain_stages` still carry the pairs and the
    // chain.
    if (snap.signals.size() > MAX_SIGNALS) snap.signals.resize(MAX_SIGNALS);
    return snap;
}

MomentSnapshot snapshot(std::string_view quiet_mode) {
    MomentSnapshot snap = compute_score(quiet_mode);
    // Just these two flags are set; `should_block` and `require_ritual` stay unset and are
    // therefore missing from the served object.
    snap.should_pause = band_holds(snap.band);
    snap.should_whisper = band_from_text(snap.band) == Band::whisper;
    return snap;
}

MomentSnapshot evaluate_host(std::string_view host, std::string_view reason,
                             std::string_view quiet_mode, std::string_view kind,
                             const sense::DeceptionHit* deception) {
    // Recorded before the score is computed, so the sign counts in its own evaluation. A repeat
    // within 45 s may add no event, but the window is scored all the same.
    record_signal(kind, host, reason);
    MomentSnapshot snap = compute_score(quiet_mode);
    snap.domain = normalize_host(host);
    snap.reason = std::string(reason);
    set_band_flags(snap);
    soft_leave_on_gate(snap, quiet_mode, reason, deception, unwanted_reason(reason, {}, deception));
    return snap;
}

MomentSnapshot evaluate_clipboard(std::string_view reason, std::string_view quiet_mode) {
    record_signal("clipboard", {}, reason, clipboard_rail(reason));
    MomentSnapshot snap = compute_score(quiet_mode);
    // An empty text rather than no value, so the served object has a `domain` key for copied text
    // too.
    snap.domain = std::string();
    snap.reason = std::string(reason);
    set_band_flags(snap);
    soft_leave_on_gate(snap, quiet_mode, reason, nullptr, false);
    return snap;
}

// ---- Questions of the window ----

bool rush_stack_active(const MomentSnapshot* snapshot) {
    // Asked before the window is locked, since the probe may itself read a snapshot, which needs
    // the same mutex. The window is examined last, when the probe and the given snapshot have
    // shown nothing.
    if (rush_live_now()) return true;
    if (snapshot != nullptr && snapshot_rush(*snapshot)) return true;
    Window& w = window();
    std::lock_guard lock(w.mutex);
    w.prune(now());
    return window_rush(shape_of(w.events));
}

bool soft_stack_blocks_demote(const MomentSnapshot* snapshot) {
    return rush_stack_active(snapshot);
}

std::optional<std::string> chain_script_line() {
    Window& w = window();
    std::lock_guard lock(w.mutex);
    w.prune(now());
    const Shape shape = shape_of(w.events);
    // The stages are views into the events, so the line has to be built while the lock is held.
    return chain_line({shape.stages.begin(),
                       shape.stages.begin() + static_cast<std::ptrdiff_t>(shape.stage_count)});
}

int note_script(std::string_view script_id) {
    if (script_id.empty()) return 0;
    ScriptHits& s = script_hits();
    std::lock_guard lock(s.mutex);
    const double t = now();
    s.prune(t);
    // Checked before the new hit is added, otherwise a script would match itself: the first note
    // gives 0 and the second within 480 s gives 16. `compute_score` finds the repeat on its own,
    // so the result need not be added to its score.
    const bool again = std::any_of(s.hits.begin(), s.hits.end(),
                                   [&](const auto& hit) { return hit.second == script_id; });
    s.hits.emplace_back(t, std::string(script_id));
    return again ? SCRIPT_REPEAT_BONUS : 0;
}

void cool_events(std::string_view domain) {
    const std::string host = normalize_host(domain);
    {
        Window& w = window();
        std::lock_guard lock(w.mutex);
        // A non-empty `domain` that normalizes to nothing also lands here and clears the whole
        // window.
        if (host.empty()) {
            w.events.clear();
        } else {
            // Matches in both directions along the name: cooling shop.a.com drops events of a.com
            // and x.shop.a.com but keeps mail.a.com. Habit counts, first-seen dates and script
            // hits are not touched.
            std::erase_if(w.events, [&](const MomentEvent& event) {
                return !event.domain.empty() &&
                       (is_host_under(event.domain, host) || is_host_under(host, event.domain));
            });
        }
    }
    write_ring_soon(current_ring);
}

}  // namespace kiv::moment
