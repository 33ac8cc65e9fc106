/*
 * Opens a practice pause through create_pause, then overwrites its wording from a pack table. The
 * pack name is normalised first and picks the host, reason, surface and words. The ticket pack
 * leaves before any pause or saved state. For the others the order is open, amend the pending
 * pause by its id, then save the start time and pack, so a drill that could not open leaves those
 * two saved values alone.
 */
#include "core/moment/pause/fire_drill.h"

#include <array>
#include <cmath>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/text.h"
#include "core/check/practice.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/app_state.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::moment {
namespace {

constexpr std::string_view GO_ON_PLAIN = "I already paused it. If it's you, go on.";
constexpr std::string_view KEEP_SAFE_PLAIN =
    "I already paused it. Keep me safe if you didn't start this.";
constexpr std::string_view LINK_LINE = "This link doesn't look like the real one.";
constexpr std::string_view PAY_LINE = "This page doesn't look like the real place to pay.";
constexpr std::string_view DOWNLOAD_LINE =
    "This download doesn't look like it came from the real place.";

struct PracticePack {
    std::string_view pack;
    std::string_view surface;  // the Check surface
    std::string_view reason;
    std::string_view check_line;
    std::string_view plain;
};

// The first row is also the fallback for an unknown name, so gift has to stay on top. Quiz shares
// the pay surface with gift, and sideload shares download's surface and words; their reasons
// differ.
constexpr std::array<PracticePack, 5> PACKS = {{
    {"gift", "pay", "money_pattern:giftcards", "Hang on. This looks rushed",
     "Wait a second. I paused this. Keep me safe if it isn't you."},
    {"link", "link", "lookalike", LINK_LINE, GO_ON_PLAIN},
    {"download", "download", "remote_access", DOWNLOAD_LINE, KEEP_SAFE_PLAIN},
    {"quiz", "pay", "quiz_pay", PAY_LINE, KEEP_SAFE_PLAIN},
    {"sideload", "download", "sideload_ext", DOWNLOAD_LINE, KEEP_SAFE_PLAIN},
}};

const PracticePack& pack_named(std::string_view name) {
    for (const PracticePack& pack : PACKS) {
        if (pack.pack == name) return pack;
    }
    return PACKS.front();
}

// The host with `tag` after its first label: "gift.zone.invalid" -> "gift-tag.zone.invalid".
std::string tagged_host(const std::string& host, std::string_view tag) {
    // Without a dot, find gives npos: the first substr then takes the whole host, but substr(npos)
    // would throw, hence the separate empty rest. "gift" with the tag 42 becomes "gift-42".
    const std::size_t dot = host.find('.');
    const std::string first = host.substr(0, dot);
    const std::string rest = dot == std::string::npos ? std::string() : host.substr(dot);
    return first + "-" + std::string(tag) + rest;
}

// Replaces display wording only; whatever else create_pause filled in stays as it was.
void word_practice(MoneyPause& pause, const PracticePack& pack) {
    pause.kicker = std::string(PRACTICE_KICKER);
    pause.headline = std::string(voice::HOLD_TITLE);
    pause.check_line = std::string(pack.check_line);
    pause.check_surface = std::string(pack.surface);
    pause.plain = std::string(pack.plain);
    pause.education_line = std::string(voice::COMPANION);
    pause.feed_check = std::string(PRACTICE_FEED_LINE);
}

}  // namespace

Json PracticeWalk::to_json() const {
    return {
        {"practice", practice}, {"fire_drill", fire_drill}, {"fire_drill_pack", fire_drill_pack},
        {"kicker", kicker},     {"action", action},         {"plain", plain},
        {"domain", domain}};
}

std::string practice_pack(std::string_view name) {
    const std::string word = to_lower_ascii(trim_view(name));
    // Ticket has no row in the table, so it must return here; the lookup below would turn it into
    // gift.
    if (word == "ticket") return word;
    return std::string(pack_named(word).pack);
}

const FireDrillSources& default_fire_drill_sources() {
    static const FireDrillSources sources{
        .host_for = [](std::string_view pack) { return check::practice::host_for(pack); },
    };
    return sources;
}

FireDrill start_fire_drill(std::string_view raw_pack, const PauseCollaborators& with,
                           const FireDrillSources& sources) {
    const std::string name = practice_pack(raw_pack);
    if (name == "ticket") return {.walk = PracticeWalk{.domain = sources.host_for("ticket")}};
    const PracticePack& pack = pack_named(name);
    const std::string host = sources.host_for(pack.pack);

    // A clock of 1700012345.6 gives 12345, so the host gift.zone.invalid is asked for as
    // gift-12345.zone.invalid. The number is not padded and repeats after 100000 seconds, and two
    // starts within one second get the same host.
    const auto stamp = static_cast<long long>(std::floor(kiv::now())) % 100000;
    PauseRequest request{.source = "fire_drill",
                         .domain = tagged_host(host, std::to_string(stamp)),
                         .reason = std::string(pack.reason),
                         .details = PauseDetails{.fire_drill = true,
                                                 .demo = true,
                                                 .fire_drill_pack = std::string(pack.pack),
                                                 .check_surface = std::string(pack.surface)},
                         .require_ritual = true,
                         .band = "full"};
    std::optional<MoneyPause> opened = create_pause(request, with);
    if (!opened) {
        const std::optional<std::string> uuid = random_uuid();
        if (!uuid) return {};
        // Only the domain changes for the second try; the rest of the request is reused. Without a
        // UUID, or when refused again, the result holds neither pause nor walk.
        request.domain = tagged_host(host, uuid->substr(0, 8));
        opened = create_pause(request, with);
        if (!opened) return {};
    }

    // Shared by both paths below, so the pending pause and the fallback copy get the same words.
    const auto word = [&](MoneyPause& pause) { word_practice(pause, pack); };
    std::optional<MoneyPause> worded = amend_pending(opened->id, word);
    if (!worded) {
        // Answered or expired meanwhile: the caller still gets the worded copy.
        worded = std::move(opened);
        word(*worded);
    }
    persist::try_save_state(persist::StateUpdates()
                                .set(persist::state::FIRE_DRILL_STARTED_AT, kiv::now())
                                .set(persist::state::LAST_FIRE_DRILL_PACK, std::string(pack.pack))
                                .json());
    return {.pause = std::move(worded)};
}

}  // namespace kiv::moment
