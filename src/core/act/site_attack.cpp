/*
 * Answers one blocked malware or miner event by counting the host in a stored growth memory and
 * then telling the person about it. The path runs through `intercept`: it cleans and checks the
 * input, counts the hit with `note_growth`, words a line, adds what the address pair and the trap
 * give, and passes the result to the callbacks and the feed. The count comes first because the
 * tip, the notice and the feed row all depend on whether the host was already known. The later
 * side steps run in `hook::attempt`, each filling variables that start with usable defaults.
 * `growth_snapshot` and `clear_growth` work on the same stored key.
 */
#include "core/act/site_attack.h"

#include <algorithm>
#include <cmath>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/persist/learn_log.h"
#include "core/sense/trap/pattern_watch.h"
#include "core/sense/trap/wire_pair.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::act {
namespace {

constexpr const char* LOGGER = "site_attack";

// Folds whatever is not "miner" into "malware", so a stored row holds one of two words: " Miner "
// gives "miner", while an empty or unknown category gives "malware".
std::string category_word(std::string_view category) {
    const std::string word = to_lower_ascii(trim_view(category));
    return word == "miner" ? word : std::string("malware");
}

// The stored memory as a host map and a total; containers of the wrong kind read as empty.
struct Memory {
    Json hosts = Json::object();
    std::int64_t total_hits = 0;
};

// The two parts are read apart, so a broken host map still leaves a valid total, and the other way
// round.
Memory read_memory(const Json& document) {
    Memory out;
    const Json* stored = persist::member(document, persist::state::ATTACK_GROWTH);
    if (stored == nullptr || !stored->is_object()) return out;
    if (const Json* hosts = find_member(*stored, "hosts"); hosts && hosts->is_object())
        out.hosts = *hosts;
    const double total = number_member(*stored, "total_hits");
    // Converting NaN or infinity to an integer is undefined in C++, hence the finite check first.
    // A missing, zero or negative total stays 0.
    if (std::isfinite(total) && total > 0) out.total_hits = static_cast<std::int64_t>(total);
    return out;
}

// Expects an object; `growth_snapshot` filters out other rows before it calls this.
GrowthRow row_of(const std::string& host, const Json& row) {
    return {.host = host,
            .hits = static_cast<int>(number_member(row, "hits")),
            .category = string_member(row, "category", "malware"),
            .first_seen = number_member(row, "first_seen"),
            .last_seen = number_member(row, "last_seen")};
}

// Keeps the `most` rows seen last.
void keep_latest(Json& hosts, std::size_t most) {
    if (hosts.size() <= most) return;
    std::vector<std::pair<double, std::string>> seen;
    // A row that is not an object gets time 0 and so sorts behind dated rows and is dropped first.
    // The names are copied out, so the erasing below does not disturb a running iteration.
    for (const auto& [host, row] : hosts.items())
        seen.emplace_back(row.is_object() ? number_member(row, "last_seen") : 0.0, host);
    // Newest first; equal times fall back to the host name, which keeps the choice of the dropped
    // row repeatable. With 201 hosts and `most` 200, only index 200, the oldest, is erased.
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a > b; });
    for (std::size_t i = most; i < seen.size(); ++i) hosts.erase(seen[i].second);
}

std::string growth_line(int rows) {
    if (rows <= 0) return "Kiv grows from attacks it catches on this PC. Nothing yet.";
    if (rows == 1) return "Kiv remembers 1 past attack. Next try gets cut faster.";
    return "Kiv remembers " + std::to_string(rows) + " past attacks. Next tries get cut faster.";
}

// A blocked host looked up through the system's resolver would come back to Kiv's own DNS
// server as one more block, and so one more attack: the pair knows only the addresses given.
class NoLookups final : public platform::ReverseResolver {
public:
    std::string name_of(std::string_view) override { return {}; }
    std::vector<std::string> addresses_of(std::string_view) override { return {}; }
};

// The second key counts only when the first is missing or empty. Details that are not an object
// give an empty text.
std::string first_text(const Json& details, std::string_view a, std::string_view b) {
    if (!details.is_object()) return {};
    std::string value = string_member(details, a);
    return value.empty() ? string_member(details, b) : value;
}

// The new row first; earlier attack rows of the host leave, and only attack rows beyond the
// keep are cut, so a burst never pushes out a resolved hold the bank note looks up.
void push_highlight(const std::string& host, const std::string& category, const std::string& line,
                    bool grew) {
    // Without a random id the hash of host and line stands in. The same host and line then give
    // the same id again, which does not double up, since the host's earlier attack row is removed
    // below.
    const std::string id =
        "attack-" + random_uuid().value_or(sha256_hex(host + line).substr(0, 32));
    const Json row = {{"id", id},
                      {"line", line},
                      {"surface", "attack"},
                      {"outcome", grew ? "grew" : "blocked"},
                      {"domain", host},
                      {"category", category},
                      {"at", now()}};
    const persist::StateSave saved = persist::update_state([&](const Json& document) {
        Json rows = Json::array({row});
        // Starts at 1 because the new row counts towards the keep. With a keep of 12, at most 11
        // older attack rows stay, and as new rows go in front, those are the latest ones.
        std::size_t attacks = 1;
        if (const Json* kept = persist::member(document, persist::state::FEED_HIGHLIGHTS);
            kept != nullptr && kept->is_array()) {
            for (const Json& old : *kept) {
                // A row that is not an object is not taken for an attack, so it is carried over
                // unchanged.
                const bool attack = old.is_object() && string_member(old, "surface") == "attack";
                if (attack &&
                    (string_member(old, "domain") == host || attacks >= ATTACK_HIGHLIGHTS_KEEP))
                    continue;
                if (attack) ++attacks;
                rows.push_back(old);
            }
        }
        // Both keys go into one update, so the last feed line and the top row change together.
        return persist::StateUpdates()
            .set(persist::state::FEED_HIGHLIGHTS, std::move(rows))
            .set(persist::state::LAST_FEED_LINE, line)
            .json();
    });
    if (!saved.ok)
        kiv::log::get(LOGGER)->debug("attack line not kept in the feed: {}", saved.error);
}

}  // namespace

bool is_attack(std::string_view category, std::string_view event_type) {
    const std::string word = to_lower_ascii(trim_view(category));
    const std::string type = to_lower_ascii(trim_view(event_type));
    return (word == "malware" || word == "miner") &&
           (type.empty() || type == "dns_block" || type == "proxy_block");
}

Growth note_growth(std::string_view host, std::string_view category) {
    // Copied into a string at once, because the `NormalHost` is a temporary that ends with this
    // statement.
    const std::string name(NormalHost(host).view());
    if (name.empty()) return {};
    // There is no `is_attack` check here: a direct caller with another category still gets a hit
    // counted, stored as "malware".
    const std::string word = category_word(category);
    Growth out;
    // The change may run again on a newer document: it only computes from what it is given.
    persist::update_state([&](const Json& document) {
        Memory memory = read_memory(document);
        const double at = now();
        Json row = Json::object();
        const Json* known = find_member(memory.hosts, name);
        if (known != nullptr && known->is_object()) {
            const double hits = number_member(*known, "hits", 1);
            // A known host was hit at least once, so a missing or too small count reads as 1 and
            // becomes 2; a stored 3 becomes 4. The argument order matters: with 1.0 first,
            // `std::max` returns 1.0 for NaN too.
            out.hits = static_cast<int>(std::max(1.0, hits)) + 1;
            row["first_seen"] = number_member(*known, "first_seen", at);
            out.grew = true;
            out.first = false;
        } else {
            out.hits = 1;
            row["first_seen"] = at;
            out.grew = false;
            out.first = true;
        }
        row["hits"] = out.hits;
        row["category"] = word;
        row["last_seen"] = at;
        memory.hosts[name] = std::move(row);
        // Trimming follows the insert, so a 201st host pushes out the one not seen for longest.
        // `hosts_known` is taken afterwards and stays within the limit, while `total_hits` still
        // includes the hits of dropped hosts.
        keep_latest(memory.hosts, MAX_GROWTH_HOSTS);
        out.hosts_known = static_cast<int>(memory.hosts.size());
        out.total_hits = memory.total_hits + 1;
        return persist::StateUpdates()
            .set(persist::state::ATTACK_GROWTH,
                 Json{{"hosts", std::move(memory.hosts)}, {"total_hits", out.total_hits}})
            .json();
    });
    // Written outside the change function, so a second run of that function cannot log it twice. A
    // host that was trimmed away counts as first again when it returns.
    if (out.first) persist::note("attack_remember", name, Json{{"category", word}});
    return out;
}

Json GrowthSnapshot::to_json() const {
    Json rows = Json::array();
    for (const GrowthRow& row : recent)
        rows.push_back({{"host", row.host},
                        {"hits", row.hits},
                        {"category", row.category},
                        {"first_seen", row.first_seen},
                        {"last_seen", row.last_seen}});
    return Json{{"hosts_known", hosts_known},
                {"total_hits", total_hits},
                {"recent", rows},
                {"line", line},
                {"local_only", local_only}};
}

GrowthSnapshot growth_snapshot(int limit) {
    // 0 gives 8, -3 gives 1 and 100 gives 24.
    const int most = std::clamp(limit == 0 ? 8 : limit, 1, 24);
    const Memory memory = read_memory(persist::load_state());
    GrowthSnapshot out;
    for (const auto& [host, row] : memory.hosts.items())
        if (row.is_object()) out.recent.push_back(row_of(host, row));
    std::sort(out.recent.begin(), out.recent.end(),
              [](const GrowthRow& a, const GrowthRow& b) { return a.last_seen > b.last_seen; });
    // Counted before the list is cut, so the number and the line speak for the whole memory: with
    // 30 hosts and a limit of 8, the line says 30 and `recent` holds 8.
    out.hosts_known = static_cast<int>(out.recent.size());
    out.total_hits = memory.total_hits;
    out.line = growth_line(out.hosts_known);
    if (out.recent.size() > static_cast<std::size_t>(most)) out.recent.resize(most);
    return out;
}

// Writes an empty memory in place of the old one. Feed rows and the learn log are not touched.
void clear_growth() {
    persist::save_state(
        persist::StateUpdates()
            .set(persist::state::ATTACK_GROWTH, Json{{"hosts", Json::object()}, {"total_hits", 0}})
            .json());
}

Json intercept(std::string_view event_type, std::string_view host, std::string_view category,
               const Json& details, const AttackMemory& memory, const AttackNotice& notice) {
    const std::string name(NormalHost(host).view());
    const std::string word = to_lower_ascii(trim_view(category));
    const std::string type = to_lower_ascii(trim_view(event_type));
    // Stands before the first write, so a refused event leaves nothing in the state.
    if (name.empty() || !is_attack(word, type)) return Json{{"ok", false}};

    const Growth growth = note_growth(name, word);
    const voice::NoticeCopy tip = voice::malware_tip(name, word, growth.grew);
    std::string line =
        tip.plain.empty() ? "Something bad tried " + name + ". I got it. You're okay." : tip.plain;

    sense::WirePair wire;
    hook::attempt({LOGGER, "address pair", name}, [&] {
        NoLookups resolver;
        wire = sense::pair({.you_ip = first_text(details, "client_ip", "you_ip"),
                            .host = name,
                            .known_site_ip = first_text(details, "ip", "site_ip")},
                           resolver);
        // The addresses are added only when at least one is known. The longer line goes to the
        // feed and into the answer's `plain`; the notice callback does not receive it.
        if (!wire.site_ip.empty() || !wire.you_ip.empty()) line += " " + sense::soft_line(wire);
    });

    bool new_pattern = false;
    std::string pattern_label;
    hook::attempt({LOGGER, "attack shape", name}, [&] {
        const sense::PatternAnswer learned = sense::notice_look(name, sense::block_look(word, type),
                                                                "starve", {}, {.notify = false});
        // An answer without a value leaves `new_pattern` false and the label empty in the result.
        if (learned.ok() && learned.value) {
            new_pattern = learned.value->new_shape;
            pattern_label = learned.value->label;
        }
    });

    if (memory) hook::attempt({LOGGER, "attack memory", name}, [&] { memory(name, word); });
    bool notified = false;
    if (notice) {
        // The callback gets a copy of the details, where `grew` and `hits` replace entries of the
        // same name. Details of another kind are replaced by an empty object so that the two can
        // be set.
        Json told = details.is_object() ? details : Json::object();
        told["grew"] = growth.grew;
        told["hits"] = growth.hits;
        notified = hook::attempt(
            {LOGGER, "attack notice", name}, [&] { return notice(type, name, word, told); }, false);
    }
    // Must follow the address step, since the row stores the finished line.
    hook::attempt({LOGGER, "attack feed line", name},
                  [&] { push_highlight(name, word, line, growth.grew); });

    return Json{{"ok", true},
                {"domain", name},
                {"category", word},
                {"event_type", type},
                {"notified", notified},
                {"headline", tip.headline.empty() ? std::string("You're okay") : tip.headline},
                {"plain", line},
                {"grew", growth.grew},
                {"hits", growth.hits},
                {"hosts_known", growth.hosts_known},
                {"new_pattern", new_pattern},
                {"pattern_label", pattern_label},
                {"you_ip", wire.you_ip},
                {"site_ip", wire.site_ip}};
}

}  // namespace kiv::act
