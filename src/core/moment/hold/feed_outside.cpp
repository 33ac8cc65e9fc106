/*
 * Answers three reads for the feed: a host's hits from the saved attack memory, the level name and
 * tray reward from the progression snapshot, and the scope card. Only the card is shared state
 * here, held in one process-wide struct under its mutex. A call first tries the kept copy; on a
 * miss it makes a card with the lock released, then takes the lock again to store it with the
 * inputs it was made from.
 */
#include "core/moment/hold/feed_outside.h"

#include <algorithm>
#include <mutex>

#include "common/clock.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "core/check/kiv_scope.h"
#include "core/persist/app_state.h"
#include "core/tissue/progression.h"
#include "core/trackers/protection/browser_protection.h"

namespace kiv::moment {
namespace {

struct KeptScope {
    std::mutex mutex;
    double until = 0;  // guarded by mutex, as the rest
    std::string quiet_mode;
    long long held_week = -1;
    long long tracker_today = -1;
    Json card;
};

KeptScope& kept_scope() {
    static KeptScope kept;
    return kept;
}

}  // namespace

std::optional<AttackGrowth> attack_growth(std::string_view host) {
    // The lookup uses the normalized name, so a host that normalizes to nothing counts as never
    // met.
    const std::string name(NormalHost(host).view());
    if (name.empty()) return std::nullopt;
    const Json memory = persist::get(persist::state::ATTACK_GROWTH);
    const Json* hosts = memory.is_object() ? find_member(memory, "hosts") : nullptr;
    const Json* row = hosts != nullptr && hosts->is_object() ? find_member(*hosts, name) : nullptr;
    if (row == nullptr || !row->is_object()) return std::nullopt;
    return AttackGrowth{.host = name, .hits = static_cast<int>(number_member(*row, "hits"))};
}

Json scope_card(const ScopeAsk& ask) {
    KeptScope& kept = kept_scope();
    {
        std::lock_guard lock(kept.mutex);
        // A card stored at 1000 serves calls before 1030 with the same mode and counts; at 1030 it
        // is made again.
        if (now() < kept.until && kept.quiet_mode == ask.quiet_mode &&
            kept.held_week == ask.held_week && kept.tracker_today == ask.tracker_today)
            return kept.card;
    }
    // Made outside the lock: two feeds at once may both make it, and the later one is kept.
    std::optional<Json> card = hook::attempt({"hold_feed", "the scope card", ""}, [&] {
        return std::optional(check::snapshot_from_runtime(
            {.quiet_mode = ask.quiet_mode,
             .lists = ask.lists,
             .proxy = ask.proxy,
             .dns = ask.dns,
             .browser_enabled = trackers::browser_protection::get_state().enabled,
             .held_week = ask.held_week,
             .tracker_today = ask.tracker_today}));
    });
    // A failed try leaves the kept card and its deadline untouched, so the next call tries again.
    if (!card) return Json::object();
    std::lock_guard lock(kept.mutex);
    // The clock is read after the card is made, so a slow build does not shorten its life.
    kept.until = now() + SCOPE_CARD_SECONDS;
    kept.quiet_mode = ask.quiet_mode;
    kept.held_week = ask.held_week;
    kept.tracker_today = ask.tracker_today;
    kept.card = *card;
    return kept.card;
}

TraySuffix tray_suffix() {
    const tissue::ProgressionSnapshot progress = tissue::progression_snapshot();
    const auto& ids = progress.unlocked_rewards;
    return {.has_tray_suffix = std::find(ids.begin(), ids.end(), "tray_suffix") != ids.end(),
            .level_name = std::string(tissue::level_name(progress.place.level))};
}

}  // namespace kiv::moment
