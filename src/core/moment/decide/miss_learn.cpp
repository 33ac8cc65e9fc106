#include "core/moment/decide/miss_learn.h"

#include <algorithm>
#include <utility>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/moment/score/habit_memory.h"
#include "core/persist/app_state.h"
#include "core/persist/learn_log.h"
#include "core/sense/trap/trap_memory.h"
#include "core/trackers/verdict/money_trust.h"

namespace kiv::moment {
namespace {

constexpr std::size_t REASON_MAX = 80;
constexpr std::size_t SCRIPT_ID_MAX = 40;
constexpr std::size_t BAND_MAX = 20;
constexpr std::size_t ACTION_MAX = 24;

int count_of(const Json& value) {
    return value.is_number() ? static_cast<int>(std::max(0.0, value.get<double>())) : 0;
}

Json object_at(const Json& document, const persist::StateKeyName& key) {
    const Json* value = persist::member(document, key);
    return value != nullptr && value->is_object() ? *value : Json::object();
}

// The `keep` most counted hosts, in their stored order; equal counts keep the earlier ones.
Json most_counted(const Json& familiar, std::size_t keep) {
    if (familiar.size() <= keep) return familiar;
    std::vector<std::pair<std::string, int>> ranked;
    for (const auto& [host, count] : familiar.items()) ranked.emplace_back(host, count_of(count));
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    ranked.resize(keep);
    Json kept = Json::object();
    for (const auto& [host, count] : familiar.items())
        if (std::any_of(ranked.begin(), ranked.end(),
                        [&](const auto& entry) { return entry.first == host; }))
            kept[host] = count;
    return kept;
}

MissNote need_host() { return {.ok = false, .error = "need_host"}; }

}  // namespace

Json CheckMissRow::to_json() const {
    return {{"host", host}, {"reason", reason}, {"script_id", script_id},
            {"band", band}, {"action", action}, {"at", at}};
}

std::optional<CheckMissRow> CheckMissRow::from_json(const Json& stored) {
    if (!stored.is_object()) return std::nullopt;
    CheckMissRow row;
    for (auto [key, field] : {std::pair{"host", &row.host}, std::pair{"reason", &row.reason},
                              std::pair{"script_id", &row.script_id}, std::pair{"band", &row.band},
                              std::pair{"action", &row.action}}) {
        const Json* value = find_member(stored, key);
        if (value != nullptr && value->is_string()) *field = value->get<std::string>();
    }
    const Json* at = find_member(stored, "at");
    if (at != nullptr && at->is_number()) row.at = at->get<double>();
    return row;
}

Json MissNote::to_json() const {
    if (!ok) return {{"ok", false}, {"error", error}};
    Json out = {{"ok", true}, {"host", host}};
    if (miss_count) out["miss_count"] = *miss_count;
    out["learned"] = learned;
    return out;
}

std::string familiar_key(std::string_view host) {
    const std::string normal = normalize_host(host);
    return std::string(strip_www(normal));
}

int familiar_count(std::string_view raw_host) {
    const std::string host = familiar_key(raw_host);
    if (host.empty()) return 0;
    const Json familiar = persist::get(persist::state::FAMILIAR_HOSTS);
    const Json* count = find_member(familiar, host);
    return count != nullptr ? count_of(*count) : 0;
}

bool is_familiar(std::string_view host) { return familiar_count(host) >= 1; }

MissNote note_check_miss(std::string_view domain, std::string_view reason,
                         std::string_view script_id, std::string_view band,
                         std::string_view action) {
    const std::string host = familiar_key(domain);
    if (host.find('.') == std::string::npos) return need_host();
    // A trap memory that cannot forget the host stops the lesson before anything is kept.
    const Status forgotten = sense::forget_host(host);
    if (!forgotten.ok()) return {.ok = false, .error = forgotten.text()};

    const CheckMissRow row{.host = host,
                           .reason = utf8_prefix(reason, REASON_MAX),
                           .script_id = utf8_prefix(script_id, SCRIPT_ID_MAX),
                           .band = utf8_prefix(band, BAND_MAX),
                           .action = utf8_prefix(action, ACTION_MAX),
                           .at = now()};
    int miss_count = 0;
    persist::update_state([&](const Json& document) {
        Json familiar = object_at(document, persist::state::FAMILIAR_HOSTS);
        const Json* before = find_member(familiar, host);
        miss_count = (before != nullptr ? count_of(*before) : 0) + 1;
        familiar[host] = miss_count;

        Json misses = Json::array({row.to_json()});
        const Json* stored = persist::member(document, persist::state::CHECK_MISSES);
        if (stored != nullptr && stored->is_array())
            for (const Json& kept : *stored)
                if (misses.size() < MAX_MISSES) misses.push_back(kept);
        return persist::StateUpdates()
            .set(persist::state::CHECK_MISSES, std::move(misses))
            .set(persist::state::FAMILIAR_HOSTS, most_counted(familiar, MAX_FAMILIAR))
            .json();
    });
    mark_familiar(host);

    if (action == "trust_site") trackers::trust_money_host(host);
    if (action == "trust_site" || action == "this_was_me")
        trackers::grant_cool_allow(host, trackers::COOL_ALLOW_SECONDS);
    Json extra = Json::object();
    if (!reason.empty()) extra["reason"] = utf8_prefix(reason, REASON_MAX);
    persist::note(action, host, extra);
    return {.ok = true, .host = host, .miss_count = miss_count, .learned = true};
}

MissNote note_quiet_fix(std::string_view domain) {
    const std::string host = familiar_key(domain);
    if (host.find('.') == std::string::npos) return need_host();
    persist::update_state([&](const Json& document) {
        const double t = now();
        Json familiar = object_at(document, persist::state::FAMILIAR_HOSTS);
        const Json* before = find_member(familiar, host);
        if (before == nullptr || count_of(*before) < 1) familiar[host] = 1;

        Json stored = object_at(document, persist::state::QUIET_FIX_HOSTS);
        stored[host] = t;
        std::vector<std::pair<std::string, double>> fixes;
        for (const auto& [name, at] : stored.items())
            if (at.is_number() && t - at.get<double>() <= QUIET_FIX_TTL)
                fixes.emplace_back(name, at.get<double>());
        std::stable_sort(fixes.begin(), fixes.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (fixes.size() > MAX_QUIET_FIX) fixes.resize(MAX_QUIET_FIX);
        Json kept = Json::object();
        for (const auto& [name, at] : fixes) kept[name] = at;
        return persist::StateUpdates()
            .set(persist::state::QUIET_FIX_HOSTS, std::move(kept))
            .set(persist::state::FAMILIAR_HOSTS, std::move(familiar))
            .json();
    });
    mark_familiar(host);
    persist::note("quiet_fix", host);
    return {.ok = true, .host = host, .learned = true};
}

std::vector<CheckMissRow> recent_misses(std::optional<int> limit) {
    const int wanted = !limit || *limit == 0 ? RECENT_MISSES_DEFAULT : *limit;
    const auto most = static_cast<std::size_t>(std::clamp(wanted, 1, static_cast<int>(MAX_MISSES)));
    std::vector<CheckMissRow> rows;
    const Json stored = persist::get(persist::state::CHECK_MISSES);
    if (!stored.is_array()) return rows;
    for (const Json& entry : stored) {
        if (rows.size() == most) break;
        if (std::optional<CheckMissRow> row = CheckMissRow::from_json(entry))
            rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace kiv::moment
