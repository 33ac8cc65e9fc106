/*
 * Answers two questions from the event store: which recent blocks might be undone to free a stuck
 * page, and what was stopped since the last look. The first filters a fixed number of recent rows
 * down to distinct hosts. The second derives a time window from the stored last-opened time,
 * counts over it, words the result and then moves that time forward, so calling it changes what
 * the next call reports.
 */
#include "core/act/while_away.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/clock.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/trackers/verdict/comfort.h"
#include "core/voice/kiv_voice_tray.h"

namespace kiv::act {
namespace {

constexpr const char* LOGGER = "comfort";

bool is_block(std::string_view type) { return type == "dns_block" || type == "proxy_block"; }

}  // namespace

Json FixableBlock::to_json() const {
    return Json{{"domain", domain}, {"category", category},   {"timestamp", timestamp},
                {"type", type},     {"soft_what", soft_what}, {"soft_why", soft_why}};
}

Json AwaySummary::to_json() const {
    return Json{{"ok", ok},
                {"line", line},
                {"trackers_stopped", trackers_stopped},
                {"unsafe_stopped", unsafe_stopped},
                {"money_signals", money_signals},
                {"top_host", top_host},
                {"window_seconds", window_seconds},
                {"softened", softened},
                {"remaining_seconds", remaining_seconds}};
}

std::vector<FixableBlock> recent_blocks_for_fix(persist::EventStore* store, int limit) {
    std::vector<FixableBlock> out;
    if (store == nullptr || limit <= 0) return out;
    // The read size is fixed and filtering comes afterwards, so fewer than `limit` hosts can come
    // back even when older blocks exist.
    const std::vector<persist::EventRow> rows = hook::attempt(
        {LOGGER, "recent blocks"},
        [&] { return store->get_recent_activities({.limit = FIXABLE_READ}).get(); },
        std::vector<persist::EventRow>{});
    std::set<std::string, std::less<>> seen;
    for (const persist::EventRow& row : rows) {
        if (!is_block(row.type)) continue;
        std::string category = to_lower_ascii(row.category);
        // Comes before the host is marked as seen, so a malware row does not keep another block of
        // the same host off the list.
        if (category == "malware" || category == "miner") continue;
        const std::string host(NormalHost(row.domain).view());
        // The first row of a host wins and later ones are dropped. The host is compared in its
        // normalized form, so spellings that normalize alike share one entry.
        if (host.empty() || !seen.insert(host).second) continue;
        out.push_back({.domain = host,
                       .category = category.empty() ? std::string("tracker") : category,
                       .timestamp = row.timestamp,
                       .type = row.type,
                       .soft_what = string_member(row.details, "soft_what"),
                       .soft_why = string_member(row.details, "soft_why")});
        if (out.size() >= static_cast<std::size_t>(limit)) break;
    }
    return out;
}

double last_opened_at() {
    const Json stored = persist::get(persist::state::LAST_OPENED_AT, 0);
    return stored.is_number() ? stored.get<double>() : 0;
}

double touch_opened() {
    const double at = now();
    persist::patch(persist::state::LAST_OPENED_AT, at);
    return at;
}

AwaySummary while_you_were_away(persist::EventStore* store, std::optional<double> since) {
    const double at = now();
    double start = since.value_or(last_opened_at());
    // Written as a negated test so that NaN lands here too, along with zero and negative times.
    // The window then starts an hour ago.
    if (!(start > 0)) start = at - AWAY_FIRST_SECONDS;
    // A last look 60 s ago gives 300, one 30 days ago gives 604800. A start in the future, as
    // after the clock was set back, gives a negative span and so 300 as well. The count below
    // starts at `at - window`, not at `start`.
    const double window = std::clamp(at - start, AWAY_MIN_SECONDS, AWAY_MAX_SECONDS);

    AwaySummary out;
    out.window_seconds = static_cast<std::int64_t>(window);
    persist::AwayTally tally;
    if (store != nullptr)
        tally = hook::attempt(
            {LOGGER, "while-away counts"}, [&] { return store->count_away(at - window).get(); },
            persist::AwayTally{});
    out.trackers_stopped = tally.trackers;
    out.unsafe_stopped = tally.unsafe;
    out.money_signals = tally.money;
    out.top_host = tally.top_host;
    out.line = voice::away_line({.money = static_cast<int>(tally.money),
                                 .malware = static_cast<int>(tally.unsafe),
                                 .trackers = static_cast<int>(tally.trackers),
                                 .top = out.top_host});
    out.softened = trackers::is_softened();
    out.remaining_seconds = out.softened ? trackers::remaining_seconds() : 0;
    // Comes after last_opened_at was read; earlier, it would shrink each default window to the
    // five-minute minimum. It also runs when `since` was given or the store is null, so those
    // calls move the next default window as well.
    touch_opened();
    return out;
}

}  // namespace kiv::act
