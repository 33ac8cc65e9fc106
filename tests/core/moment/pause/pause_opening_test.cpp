// Opening money pauses against recording collaborators, a fake clock and the real state file:
// the new record, dedupe, the two merges, fire drills, kit warnings, the address line, the
// surface, the Check overlay, the persisted rows and the screen look.
#include "core/moment/pause/pause_opening.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "common/crypto.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"
#include "support/test_os.h"

namespace kiv::moment {
namespace {

using pause_fakes::PauseRecorder;

// Each test sets the fake clock, builds a request here, and passes it to create_pause with a
// recorder standing in for the collaborators. Three outcomes matter: a new record, nothing at all
// for a repeat of the same story, or an already pending pause returned under its old id after a
// merge. Results are then checked on the returned pause, in the recorder's call strings, in the
// pending list or in the persisted state, so a wrong side effect shows even when the return value
// is right.
PauseRequest money(std::string domain, std::string reason = "gift_card",
                   std::string band = "full") {
    // Moment and details stay unset, and tests that need them fill them in afterwards. Designated
    // initialisers must follow the order in which the fields are declared.
    return {.source = "pause_check",
            .domain = std::move(domain),
            .reason = std::move(reason),
            .band = std::move(band)};
}

TEST(PauseOpening, NewPauseCarriesTimerNonceWordingAndEffects) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    rec.script.script_id = "gift_rush";
    const std::optional<MoneyPause> pause = create_pause(money("shop.example"), rec.with());
    ASSERT_TRUE(pause);
    // The pattern demands a version 4 UUID: a 4 opens the third group, and 8, 9, a or b opens the
    // fourth.
    EXPECT_TRUE(RE2::FullMatch(
        pause->id, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_EQ(pause->hold_class, "money");
    EXPECT_EQ(pause->surface, "pay_safe");
    EXPECT_EQ(pause->status, "pending");
    EXPECT_TRUE(pause->require_ritual);
    EXPECT_EQ(pause->created_at, 5000);
    EXPECT_EQ(pause->rails, std::vector<std::string>{"gift"});
    EXPECT_EQ(pause->cool_seconds, 28);
    // The gift rail comes from the reason gift_card, and with the full band it sets the wait to
    // 28, so 5000 + 28 = 5028. One rail is not enough to hide the bypass.
    EXPECT_EQ(pause->cool_until, 5028);
    EXPECT_FALSE(pause->hide_bypass);
    EXPECT_EQ(pause->gate_nonce.size(), 24u);
    // The hash travels beside the raw nonce, so the persisted row can carry the hash alone.
    EXPECT_EQ(pause->gate_nonce_hash, sha256_hex(pause->gate_nonce));
    EXPECT_EQ(pause->cool_hint, "Just a second\u2026");
    EXPECT_EQ(pause->cta_primary, "Go on");
    EXPECT_EQ(pause->kicker, "KIV");
    EXPECT_EQ(pause->education_line, "This site is not trusted.");
    EXPECT_EQ(pause->check_surface, "pay");
    EXPECT_EQ(pause->checklist.size(), 3u);
    EXPECT_EQ(pause->help_mode, "slm");
    EXPECT_EQ(pause->message_label, "Message a friend ($10)");
    EXPECT_EQ(pause->xp.reason, "check_open_no_xp");
    EXPECT_EQ(rec.calls_with("held:"), std::vector<std::string>{"held:" + pause->id});
    EXPECT_EQ(rec.calls_with("toast:"),
              std::vector<std::string>{"toast:shop.example|Script headline|Script plain line."});
    EXPECT_EQ(rec.calls_with("hide:"), std::vector<std::string>{"hide:shop.example"});
    EXPECT_EQ(rec.calls_with("look:"), std::vector<std::string>{"look:" + pause->id});
    // Reading the pause back by id shows that it was stored as pending, with its body attached,
    // and not merely returned.
    const std::optional<MoneyPause> stored = get_pending_with(pause->id, rec.with());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->body);
    EXPECT_EQ(stored->body->host, "shop.example");
}

TEST(PauseOpening, SameStoryWithinThreeMinutesIsARepeat) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    rec.script.script_id = "gift_rush";
    const std::optional<MoneyPause> first = create_pause(money("shop.example"), rec.with());
    ASSERT_TRUE(first);
    clock.advance(179);
    // At 5179 the story is 179 s old, so nothing is returned: a repeat yields neither a new pause
    // nor the earlier one.
    EXPECT_FALSE(create_pause(money("shop.example"), rec.with()));
    // Another band is another story.
    EXPECT_TRUE(create_pause(money("shop.example", "gift_card", "hold"), rec.with()));
    // Now 181 s have passed since the first opening but only 2 s since the refused repeat. The
    // next call gets through, so a refusal must not restart the window.
    clock.advance(2);
    const std::optional<MoneyPause> again = create_pause(money("shop.example"), rec.with());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);  // merged on the script word
    // The hold opening at 5179 shared the script word as well and joined the same record, which is
    // why one pause is pending after three successful calls.
    EXPECT_EQ(list_pending_with(rec.with()).size(), 1u);
}

TEST(PauseOpening, ChainMergesIntoTheEarliestPendingPauseOfAnyHost) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    MomentSnapshot first_moment;
    first_moment.score = 70;
    PauseRequest first_request = money("first.example");
    first_request.moment = first_moment;
    const std::optional<MoneyPause> first = create_pause(first_request, rec.with());
    ASSERT_TRUE(first);
    // This pause has its own host and reason and stays separate, giving the chain two candidates
    // to choose from.
    ASSERT_TRUE(create_pause(money("second.example", "payapp"), rec.with()));

    MomentSnapshot chained;
    chained.score = 91;
    // The chain stages are what make the third request merge although its host and reason match
    // neither pending pause.
    chained.chain_stages = {"link", "pay"};
    chained.script_line = "First a link, now a payment.";
    PauseRequest third = money("third.example", "wire");
    third.moment = chained;
    const std::optional<MoneyPause> merged = create_pause(third, rec.with());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->id, first->id);
    // The moment's script line replaces the scripted wording, and its score of 91 takes the place
    // of the first pause's 70.
    EXPECT_EQ(merged->plain, "First a link, now a payment.");
    EXPECT_EQ(merged->script_id, "chain_walkthrough");
    EXPECT_EQ(merged->moment_score, 91);
    EXPECT_EQ(list_pending_with(rec.with()).size(), 2u);
}

TEST(PauseOpening, SameScriptWordMergesAndAddsTheRepeatBonusWithoutCap) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    rec.script.script_id = "gift_rush";
    MomentSnapshot moment;
    moment.score = 90;
    PauseRequest request = money("shop.example");
    request.moment = moment;
    const std::optional<MoneyPause> first = create_pause(request, rec.with());
    ASSERT_TRUE(first);
    rec.repeat_bonus = 16;
    rec.script.plain = "Second wording.";
    const std::optional<MoneyPause> merged =
        create_pause(money("other.example", "gift_again"), rec.with());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->id, first->id);
    EXPECT_EQ(merged->plain, "Second wording.");
    // 90 + 16 = 106: the bonus is added to the stored score, and nothing trims the sum to 100.
    EXPECT_EQ(merged->moment_score, 106);
    // The script is asked for again on a merge, which is how the second wording reaches the old
    // record.
    EXPECT_EQ(rec.calls_with("script:").size(), 2u);
}

TEST(PauseOpening, FireDrillsNeverMergeAndStartNoScreenLook) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    rec.script.script_id = "gift_rush";
    PauseRequest drill{.source = "fire_drill", .domain = "practice.example", .reason = "gift"};
    const std::optional<MoneyPause> one = create_pause(drill, rec.with());
    // A new reason makes this another story, so the second drill cannot be mistaken for a repeat.
    // Host and script id stay the same, which would be enough to merge ordinary pauses.
    drill.reason = "gift_two";
    const std::optional<MoneyPause> two = create_pause(drill, rec.with());
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->id, two->id);
    EXPECT_TRUE(rec.calls_with("look:").empty());
    // An ordinary opening carries check_open_no_xp here; a drill leaves the reason empty.
    EXPECT_EQ(one->xp.reason, "");
    // Nor does a real pause merge into a drill.
    const std::optional<MoneyPause> real = create_pause(money("shop.example"), rec.with());
    ASSERT_TRUE(real);
    EXPECT_NE(real->id, one->id);
}

TEST(PauseOpening, KitWarningHasNoCoolTimer) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    PauseRequest request = money("kit.example");
    request.details =
        PauseDetails{.kit_warn = true, .scam_why = "wallet_drain", .layout_hash = "abc123"};
    const std::optional<MoneyPause> pause = create_pause(request, rec.with());
    ASSERT_TRUE(pause);
    // Full band with gift_card would otherwise wait 28 s. The kit flag overrides that with 0, so
    // the cool period ends at the moment of creation.
    EXPECT_EQ(pause->cool_seconds, 0);
    EXPECT_EQ(pause->cool_until, pause->created_at);
    EXPECT_TRUE(pause->kit_warn);
    EXPECT_EQ(pause->headline, "This site is not trusted.");
    EXPECT_TRUE(pause->plain.starts_with("This site is not trusted."));
    // The layout hash from the details is handed to the kit collaborator unchanged, and once.
    EXPECT_EQ(rec.calls_with("kit:"), std::vector<std::string>{"kit:abc123"});
}

TEST(PauseOpening, PunycodeHostEndsThePlainLineWithItsAddress) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const std::optional<MoneyPause> pause = create_pause(money("xn--bcher-kva.de"), rec.with());
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->display_host,
              "b\xC3\xBC"
              "cher.de");
    // The sentence is added when the display form differs from the ascii form, and it shows both
    // so that the reader can compare them. For shop.example the two are equal, so the script's
    // line stays as it is.
    EXPECT_EQ(pause->plain,
              "Script plain line. Address: b\xC3\xBC"
              "cher.de (xn--bcher-kva.de).");
    const std::optional<MoneyPause> plain = create_pause(money("shop.example", "x"), rec.with());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->plain, "Script plain line.");
}

TEST(PauseOpening, SurfaceFromTheReasonWhenNoCardGivesOne) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    MomentSnapshot chain;
    chain.signals = {"chain:link>pay"};
    struct Case {
        const char* domain;
        const char* reason;
        std::optional<MomentSnapshot> moment;
        const char* surface;
    };
    // Each row has its own domain, so no row is a repeat of an earlier one. The reason usually
    // decides, with two exceptions: anydesk.example gives download through its host although the
    // reason is just program, and the chain signal turns money_pattern from pay into chain.
    const Case cases[] = {
        {"a.example", "lookalike", std::nullopt, "link"},
        {"b.example", "punycode", std::nullopt, "link"},
        {"c.example", "remote_tool", std::nullopt, "download"},
        {"anydesk.example", "program", std::nullopt, "download"},
        {"d.example", "money_pattern", std::nullopt, "pay"},
        {"e.example", "money_pattern", chain, "chain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        PauseRequest request = money(c.domain, c.reason, "hold");
        request.moment = c.moment;
        const std::optional<MoneyPause> pause = create_pause(request, rec.with());
        ASSERT_TRUE(pause);
        EXPECT_EQ(pause->check_surface, c.surface);
    }
}

TEST(PauseOpening, CautiousCardOverlaysTheWording) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    MomentSnapshot moment;
    // Plain and card_plain are given different texts on purpose, so the checks can tell which one
    // wins.
    moment.legit = check::CheckCard{.verdict = check::CheckVerdict::caution,
                                    .label = "Careful",
                                    .plain = "Card plain.",
                                    .soft_line = "Soft line.",
                                    .card_plain = "The card speaks.",
                                    .surface = "link",
                                    .kicker = "HEADS UP",
                                    .education_line = "Type the address yourself."};
    PauseRequest request = money("shop.example");
    request.moment = moment;
    const std::optional<MoneyPause> pause = create_pause(request, rec.with());
    ASSERT_TRUE(pause);
    // The card's own line beats both its plain text and the script's line.
    EXPECT_EQ(pause->plain, "The card speaks.");
    EXPECT_EQ(pause->card_plain, "The card speaks.");
    EXPECT_EQ(pause->kicker, "HEADS UP");
    // Without a card this request would get the pay surface, so link shows that the card's choice
    // comes first.
    EXPECT_EQ(pause->check_surface, "link");
    EXPECT_EQ(pause->check_line, "Soft line.");
    EXPECT_EQ(pause->legit_verdict, "caution");
    EXPECT_EQ(pause->education_line, "Type the address yourself.");
    ASSERT_TRUE(pause->kiv_check);
}

TEST(PauseOpening, SoftCasesKeepFortyRowsOfSeventeenKeysWithTheNonceHashed) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    std::optional<MoneyPause> last;
    for (int i = 0; i < 45; ++i) {
        // A host per round keeps the openings from counting as repeats, so 45 separate pauses are
        // made.
        last = create_pause(money("shop" + std::to_string(i) + ".example"), rec.with());
        ASSERT_TRUE(last);
    }
    const Json rows = persist::get(persist::state::SOFT_CASES);
    // The list holds the newest 40 in order of creation: 45 - 40 = 5 rows fall off the front,
    // shop0 to shop4, leaving shop5 first and the last pause at the back.
    ASSERT_EQ(rows.size(), 40u);
    const std::vector<std::string> keys = {
        "id",           "domain",        "reason",      "band",     "status", "created_at",
        "cool_seconds", "cool_until",    "gate_nonce",  "headline", "plain",  "script_id",
        "source",       "check_surface", "hide_bypass", "rails",    "details"};
    for (const Json& row : rows) {
        std::vector<std::string> row_keys;
        for (const auto& [key, value] : row.items()) row_keys.push_back(key);
        // Vectors compare in order, so this fixes the sequence of the keys as well as their names;
        // adding, dropping or moving a field breaks it.
        EXPECT_EQ(row_keys, keys);
    }
    EXPECT_EQ(rows.front()["domain"], "shop5.example");
    EXPECT_EQ(rows.back()["id"], last->id);
    EXPECT_EQ(rows.back()["gate_nonce"], sha256_hex(last->gate_nonce));
    // The search covers the whole state, not just these rows, so the raw nonce may not reach disk
    // under another key either.
    EXPECT_EQ(persist::load_state().dump().find(last->gate_nonce), std::string::npos);
    EXPECT_TRUE(kiv::test::owner_only(persist::state_path()));
}

TEST(PauseOpening, ScreenLookMarksWhatItCouldNotSee) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const std::optional<MoneyPause> pause = create_pause(money("shop.example"), rec.with());
    ASSERT_TRUE(pause);
    // The id is trimmed before the lookup. A brand mark and a title are not enough to count as
    // having seen the page, yet the title is still kept.
    EXPECT_TRUE(attach_screen_look(" " + pause->id + " ",
                                   PageMarkers{.brand_in_page = true, .title = "Shop"}));
    std::optional<MoneyPause> stored = get_pending_with(pause->id, rec.with());
    ASSERT_TRUE(stored && stored->screen_look);
    EXPECT_EQ(stored->screen_look->could_not_see, true);
    EXPECT_EQ(stored->screen_look->title, "Shop");

    // A later look replaces the earlier one, and money copy is enough to clear the mark.
    EXPECT_TRUE(attach_screen_look(pause->id, PageMarkers{.money_copy = true}));
    stored = get_pending_with(pause->id, rec.with());
    EXPECT_FALSE(stored->screen_look->could_not_see);

    // Having no markers at all is still a result: the look is attached and marked as unseen, and
    // the call succeeds because the pause exists.
    EXPECT_TRUE(attach_screen_look(pause->id, std::nullopt));
    EXPECT_EQ(get_pending_with(pause->id, rec.with())->screen_look->could_not_see, true);
    // False means that no pending pause has this id; an empty id gets the same answer.
    EXPECT_FALSE(attach_screen_look("no-such-id", PageMarkers{}));
    EXPECT_FALSE(attach_screen_look("", PageMarkers{}));
}

}  // namespace
}  // namespace kiv::moment
