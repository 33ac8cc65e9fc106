// The fire drill: each pack's practice pause, the one-off host and its retry, the ticket's walk,
// the practice timer that answers after 6 s and survives a restart, and the saved bookkeeping.
#include "core/moment/pause/fire_drill.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/moment/pause/pause_answers.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/app_state.h"
#include "core/voice/kiv_voice_lines.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using pause_fakes::PauseRecorder;

// A whole number of seconds, so sums such as START + 6 compare exactly. Its last five digits are
// what the link drill is expected to put in its host.
constexpr double START = 1766345678.0;  // mod 100000: 45678

// Puts whatever name it is given in front of a reserved zone that does not resolve, so a tag such
// as "link-45678" shows up unchanged in the pause's domain. The object is static because callers
// receive a reference to it.
const FireDrillSources& zone_hosts() {
    static const FireDrillSources sources{
        .host_for = [](std::string_view pack) { return std::string(pack) + ".zone.invalid"; }};
    return sources;
}

TEST(FireDrill, EachPackOpensItsPracticePause) {
    struct Case {
        // The word as a caller would pass it, while the next field is the pack it has to end up
        // as. " LINK " shows that spaces and capitals are dropped, and "phone" expects the gift
        // pack's values in each column.
        const char* asked;
        const char* pack;
        const char* surface;
        const char* reason;
        const char* check_line;
        const char* plain;
    };
    const Case cases[] = {
        {"gift", "gift", "pay", "money_pattern:giftcards", "Hang on. This looks rushed",
         "Wait a second. I paused this. Keep me safe if it isn't you."},
        {" LINK ", "link", "link", "lookalike", "This link doesn't look like the real one.",
         "I already paused it. If it's you, go on."},
        {"download", "download", "download", "remote_access",
         "This download doesn't look like it came from the real place.",
         "I already paused it. Keep me safe if you didn't start this."},
        {"quiz", "quiz", "pay", "quiz_pay", "This page doesn't look like the real place to pay.",
         "I already paused it. Keep me safe if you didn't start this."},
        {"sideload", "sideload", "download", "sideload_ext",
         "This download doesn't look like it came from the real place.",
         "I already paused it. Keep me safe if you didn't start this."},
        {"phone", "gift", "pay", "money_pattern:giftcards", "Hang on. This looks rushed",
         "Wait a second. I paused this. Keep me safe if it isn't you."},
    };
    test::FakeClock clock(START);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        clock.advance(200);  // past the store's dedupe of the last case
        // A fresh recorder for each row, so the check for screen looks further down sees the calls
        // of this drill alone.
        PauseRecorder rec;
        const FireDrill drill = start_fire_drill(c.asked, rec.with(), zone_hosts());
        ASSERT_TRUE(drill.pause);
        EXPECT_FALSE(drill.walk);
        // The stored pause carries the words, not only the copy.
        const std::optional<MoneyPause> stored = get_pending_with(drill.pause->id, rec.with());
        ASSERT_TRUE(stored);
        // The returned pause and the one read back by id go through the same checks. A field set
        // on the returned copy after storing would pass the first and fail the second.
        for (const MoneyPause* pause : {&*drill.pause, &*stored}) {
            EXPECT_EQ(pause->source, "fire_drill");
            EXPECT_EQ(pause->band, "full");
            EXPECT_TRUE(pause->require_ritual);
            EXPECT_EQ(pause->reason, c.reason);
            // The surface is expected here and again in the details below, so a change to one has
            // to be carried to the other.
            EXPECT_EQ(pause->check_surface, c.surface);
            EXPECT_EQ(pause->check_line, c.check_line);
            EXPECT_EQ(pause->plain, c.plain);
            EXPECT_EQ(pause->kicker, "ONLY PRACTICE");
            EXPECT_EQ(pause->headline, voice::HOLD_TITLE);
            EXPECT_EQ(pause->education_line, "No rush. I got you.");
            EXPECT_EQ(pause->feed_check, "I held that for you. You're good.");
            EXPECT_EQ(pause->cool_hint, "Short practice\u2026");
            EXPECT_EQ(pause->cool_seconds, 6);
            // The end of the timer is counted from the pause's own creation time, so the two
            // fields must be set from the same reading of the clock.
            EXPECT_EQ(pause->cool_until, pause->created_at + 6);
            EXPECT_TRUE(pause->details.fire_drill);
            EXPECT_TRUE(pause->details.demo);
            EXPECT_EQ(pause->details.fire_drill_pack, c.pack);
            EXPECT_EQ(pause->details.check_surface, c.surface);
        }
        // A practice pause starts no screen look.
        EXPECT_TRUE(rec.calls_with("look:").empty());
        // The saved name is the resolved pack and not the word asked for: " LINK " is stored as
        // "link" and "phone" as "gift".
        EXPECT_EQ(persist::get(persist::state::LAST_FIRE_DRILL_PACK), c.pack);
        EXPECT_EQ(persist::get(persist::state::FIRE_DRILL_STARTED_AT), clock.now());
    }
}

TEST(FireDrill, TheHostTakesTheTimeAndARefusalARandomTag) {
    test::FakeClock clock(START);
    PauseRecorder rec;
    const FireDrill first = start_fire_drill("link", rec.with(), zone_hosts());
    ASSERT_TRUE(first.pause);
    // The tag is the clock's seconds modulo 100000: 1766345678 leaves 45678.
    EXPECT_EQ(first.pause->domain, "link-45678.zone.invalid");
    // The same story in the same second is a repeat to the store: retried on a random tag.
    const FireDrill second = start_fire_drill("link", rec.with(), zone_hosts());
    ASSERT_TRUE(second.pause);
    // regex_match has to cover the whole domain, so exactly eight lower-case hex digits must stand
    // between the pack and the zone. The time tag has five digits and would fail, which proves
    // that the second drill took the other route.
    EXPECT_TRUE(
        std::regex_match(second.pause->domain, std::regex("link-[0-9a-f]{8}\\.zone\\.invalid")))
        << second.pause->domain;
}

TEST(FireDrill, NeverMergesIntoAnOpenPause) {
    test::FakeClock clock(START);
    PauseRecorder rec;
    rec.script.script_id = "gift_card_rush";
    // A real gift-card pause is open before the gift drill starts, so the drill meets a similar
    // story on another host and must still get its own entry.
    const std::optional<MoneyPause> real = create_pause(
        {.source = "pause_check", .domain = "shop.example", .reason = "gift_card"}, rec.with());
    ASSERT_TRUE(real);
    const FireDrill drill = start_fire_drill("gift", rec.with(), zone_hosts());
    ASSERT_TRUE(drill.pause);
    // The two checks complement each other. A merge would hand back the real pause's id, and a
    // replacement would leave one pending pause where two are expected.
    EXPECT_NE(drill.pause->id, real->id);
    EXPECT_EQ(list_pending_with(rec.with()).size(), 2u);
}

TEST(FireDrill, TheTicketWalksOnWithoutAPause) {
    test::FakeClock clock(START);
    PauseRecorder rec;
    // The ticket is the drill that fills the walk and leaves the pause empty, so callers must look
    // at both members before using either.
    const FireDrill drill = start_fire_drill("Ticket", rec.with(), zone_hosts());
    EXPECT_FALSE(drill.pause);
    ASSERT_TRUE(drill.walk);
    EXPECT_TRUE(drill.walk->practice);
    EXPECT_TRUE(drill.walk->fire_drill);
    EXPECT_EQ(drill.walk->fire_drill_pack, "ticket");
    EXPECT_EQ(drill.walk->kicker, "ONLY PRACTICE");
    EXPECT_EQ(drill.walk->action, "walk");
    EXPECT_EQ(drill.walk->plain, "This ticket page is the one you meant. Kiv walked on.");
    // No time tag in this host, unlike the link drill's. Nothing is stored here, so there is no
    // repeat for a tag to keep apart.
    EXPECT_EQ(drill.walk->domain, "ticket.zone.invalid");
    EXPECT_TRUE(list_pending_with(rec.with()).empty());
    // The walk leaves no recorded call at all, so it has to be built without going through the
    // recorded collaborators.
    EXPECT_TRUE(rec.calls.empty());
}

TEST(FireDrill, GoOnIsTakenSixSecondsAfterItOpened) {
    test::FakeClock clock(START);
    PauseRecorder rec;
    const FireDrill drill = start_fire_drill("link", rec.with(), zone_hosts());
    ASSERT_TRUE(drill.pause);
    // One second short of the timer. The nonce is the right one in both tries, so the timer is the
    // sole reason for the refusal, and the refused try must leave the pause open for the next one.
    clock.advance(5);
    EXPECT_EQ(
        resolve_pause(drill.pause->id, "accept", {}, drill.pause->gate_nonce, rec.with()).error,
        PAUSE_COOLING);
    // The clock now stands exactly on cool_until, START + 6, so the end of the timer itself
    // already counts as ready.
    clock.advance(1);
    EXPECT_TRUE(
        resolve_pause(drill.pause->id, "accept", {}, drill.pause->gate_nonce, rec.with()).ok);
}

TEST(FireDrill, ThePracticeTimerSurvivesARestart) {
    test::FakeClock clock(START);
    PauseRecorder rec;
    // The block runs in a child process that exits, and its memory goes with it. What this process
    // finds afterwards can have come only from saved state. The exit code is 0 just when a pause
    // was opened, so a drill that failed is caught here and not further down.
    EXPECT_EXIT(
        {
            const FireDrill drill = start_fire_drill("quiz", rec.with(), zone_hosts());
            persist::save_state(Json{{"test_id", drill.pause ? drill.pause->id : ""}});
            std::exit(drill.pause ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // This process has not opened the pause itself, so the lookup that follows has to bring it
    // back from storage by this id.
    const std::string id = persist::load_state()["test_id"];
    ASSERT_FALSE(id.empty());
    const std::optional<MoneyPause> back = get_pending_with(id, rec.with());
    ASSERT_TRUE(back);
    // Both the length and the end of the practice timer must be stored with the pause. The end is
    // still counted from the opening in the child, not from the moment it was loaded.
    EXPECT_EQ(back->cool_seconds, 6);
    EXPECT_EQ(back->cool_until, START + 6);
}

}  // namespace
}  // namespace kiv::moment
