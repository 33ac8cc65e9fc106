// The fire drill: a practice pause that shows what a Kiv Check looks like, worded from one of
// five practice packs, on a one-off host under the practice zone. The `ticket` pack opens no
// pause and gives a walk record instead. Any thread but the engine loop (opening writes the
// state file and sends notices).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_collaborators.h"

namespace kiv::moment {

inline constexpr std::string_view PRACTICE_KICKER = "ONLY PRACTICE";
inline constexpr std::string_view PRACTICE_FEED_LINE = "I held that for you. You're good.";
inline constexpr std::string_view TICKET_WALK_LINE =
    "This ticket page is the one you meant. Kiv walked on.";

// What the ticket pack gives: the page is the one the person meant, so nothing pauses.
struct PracticeWalk {
    bool practice = true;
    bool fire_drill = true;
    std::string fire_drill_pack = "ticket";
    std::string kicker = std::string(PRACTICE_KICKER);
    std::string action = "walk";
    std::string plain = std::string(TICKET_WALK_LINE);
    std::string domain;  // the ticket pack's practice host

    Json to_json() const;
};

// The practice pause, the ticket's walk record, or neither when the store refused twice.
struct FireDrill {
    std::optional<MoneyPause> pause;
    std::optional<PracticeWalk> walk;
};

// Where a pack's practice host comes from: one label plus the practice zone.
struct FireDrillSources {
    std::function<std::string(std::string_view pack)> host_for;
};

const FireDrillSources& default_fire_drill_sources();

// The pack a name opens: lower-cased and trimmed, "ticket" or one of the table's five, else
// "gift".
std::string practice_pack(std::string_view name);

// The pack is lower-cased and trimmed; one outside the table becomes "gift". The pause opens on
// the pack's host with "-" + (Unix time mod 100000) after its first label, and when the store
// refuses it, with 8 hex digits of a random UUID instead. The opened pause carries the pack's
// words, and `fire_drill_started_at` and `last_fire_drill_pack` are saved (a failed save is
// ignored).
FireDrill start_fire_drill(std::string_view pack = "gift",
                           const PauseCollaborators& with = default_pause_collaborators(),
                           const FireDrillSources& sources = default_fire_drill_sources());

}  // namespace kiv::moment
