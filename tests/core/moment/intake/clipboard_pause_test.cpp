// The copied-text road: the pasted-link look first, then a money shape's pause, then a Check on
// the copied link, then the wall's notice. Every collaborator but the Moment Score and the quiet
// mode is a recording fake; one case runs the program's own parts.
#include "core/moment/intake/clipboard_pause.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/moment/intake/hold_engine.h"
#include "core/moment/score/rush_probe.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// Records what the road asked and answers from its fields.
struct FakeParts {
    // Left empty, this lets the road go on to the shape test; set, it ends the road before
    // anything is recorded in `asked`.
    std::optional<PastedAnswer> pasted;
    ClipboardRisk risk;
    std::optional<check::CheckCard> card;
    // Opening succeeds by default, so a test that gets no pause was stopped by the road itself.
    // Setting this to nullopt plays an opener that refuses.
    std::optional<MoneyPause> opens = MoneyPause{.id = "opened"};
    std::optional<MoneyPause> notice;

    std::vector<std::string> asked;  // "risky", "check:<host>|<reason>|<url>", "wall"
    // Owns copies, because the opener gets its snapshot by reference and its source as a view, and
    // the tests read both after the road has returned.
    struct Opened {
        MomentSnapshot snapshot;
        std::string source;
    };
    std::vector<Opened> opened;

    // The lambdas keep `this` and read the fields when called, so the fake must outlive the calls
    // it gives out. Only the risk test, the link check and the wall write to `asked`; a pause
    // request goes to `opened`, and the pasted-link look leaves no trace.
    ClipboardPauseCalls calls() {
        return {.pasted_pause = [this](std::string_view) { return pasted; },
                .risky =
                    [this](std::string_view) {
                        asked.push_back("risky");
                        return risk;
                    },
                .kiv_check =
                    [this](std::string_view host, const check::CheckRequest& request) {
                        asked.push_back("check:" + std::string(host) + "|" + request.reason + "|" +
                                        request.url);
                        return card;
                    },
                .open_pause =
                    [this](const MomentSnapshot& snapshot, std::string_view source) {
                        opened.push_back({snapshot, std::string(source)});
                        return opens;
                    },
                .wall_notice =
                    [this](std::string_view) {
                        asked.push_back("wall");
                        return notice;
                    }};
    }
};

// Leaves the card's domain unset, so a pause falls back on the host that was copied; a test about
// a landing host fills it in afterwards.
check::CheckCard card(check::CheckVerdict verdict, std::vector<std::string> signals = {}) {
    return {.verdict = verdict, .label = "Looks off", .signals = std::move(signals)};
}

// Gives null both for no hold and for a hold of the other kind, a PastedWhisper, so one assertion
// covers both. The pointer reaches into `hold` and is good only while that object lives; a
// temporary may be tested for null but not kept.
const MoneyPause* money_pause(const std::optional<ClipboardHold>& hold) {
    return hold ? std::get_if<MoneyPause>(&*hold) : nullptr;
}

class ClipboardRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe is shared by the whole process and reads `remote_live` at each call, so a test
        // can turn a remote session on after SetUp has run.
        use_rush_probe([this] { return remote_live; });
    }
    // The probe holds a pointer to this fixture, so it must be taken out before the fixture is
    // destroyed, or a later test could call into a dead object.
    void TearDown() override { use_rush_probe(nullptr); }

    test::FakeClock clock;
    bool remote_live = false;
};

// The text also holds a link and a gift-shaped code, and the fake risk is set, so every later step
// would have something to find. The empty `asked` shows that not even the risk test ran.
TEST_F(ClipboardRoad, ThePastedLinkAnswerComesFirst) {
    FakeParts parts{.risk = {true, "clipboard_gift_shape"}};
    SiteAlert alert;
    alert.id = "heads-up";
    parts.pasted = PastedWhisper{.alert = alert};
    const std::optional<ClipboardHold> hold =
        open_from_clipboard("https://paypa1-login.com/ ABCD-EFGH-JKLM", parts.calls());
    ASSERT_TRUE(hold);
    ASSERT_TRUE(std::holds_alternative<PastedWhisper>(*hold));
    EXPECT_EQ(std::get<PastedWhisper>(*hold).alert.id, "heads-up");
    EXPECT_TRUE(parts.asked.empty());
    EXPECT_TRUE(parts.opened.empty());
}

// The first three shapes must reach the full band with block and ritual on a single event. The
// other three keep the band of their score, which one event must not lift to full.
TEST_F(ClipboardRoad, AMoneyShapeOpensAPauseFromTheClipboard) {
    struct Case {
        std::string shape;
        bool full;  // forced to full whatever the score
    };
    for (const Case& c :
         {Case{"clipboard_phone_land", true}, Case{"clipboard_wire_shape", true},
          Case{"clipboard_crypto_reported", true}, Case{"clipboard_gift_shape", false},
          Case{"clipboard_crypto_shape", false}, Case{"clipboard_otp_coach", false}}) {
        SCOPED_TRACE(c.shape);
        // Events outlast a round, and each round expects an event_count of 1, so the earlier
        // shapes must not add to the count.
        cool_events();
        FakeParts parts{.risk = {true, c.shape}};
        // The link is in the text on purpose: without it, the missing check at the end of the
        // round would prove nothing.
        const std::optional<ClipboardHold> hold =
            open_from_clipboard("the text, with https://pay.example/x", parts.calls());
        ASSERT_TRUE(money_pause(hold));
        EXPECT_EQ(money_pause(hold)->id, "opened");
        EXPECT_FALSE(money_pause(hold)->pasted_link);
        ASSERT_EQ(parts.opened.size(), 1u);
        const MomentSnapshot& asked = parts.opened[0].snapshot;
        EXPECT_EQ(parts.opened[0].source, "clipboard");
        EXPECT_EQ(asked.reason, c.shape);
        EXPECT_EQ(asked.domain, "");
        EXPECT_EQ(asked.event_count, 1);
        if (c.full) {
            EXPECT_EQ(asked.band, "full");
            EXPECT_EQ(asked.should_pause, true);
            EXPECT_EQ(asked.should_block, true);
            EXPECT_EQ(asked.require_ritual, true);
        } else {
            EXPECT_NE(asked.band, "full");
            EXPECT_EQ(asked.require_ritual, false);
        }
        // The shape decided the road: its link was never checked.
        EXPECT_EQ(parts.asked, std::vector<std::string>{"risky"});
    }
}

TEST_F(ClipboardRoad, ARefusedShapePauseGivesNothingAndNoLinkOrWallTest) {
    // The card and the wall notice would each give a pause if they were reached, so an empty
    // result can only mean that the refused shape pause ended the road.
    FakeParts parts{.risk = {true, "clipboard_wire_shape"},
                    .card = card(check::CheckVerdict::likely_fake),
                    .opens = std::nullopt,
                    .notice = MoneyPause{.id = "wall"}};
    EXPECT_FALSE(
        open_from_clipboard("GB82WEST12345698765432 https://pay.example/x", parts.calls()));
    // The opener was asked once and refused; the road did not skip it.
    EXPECT_EQ(parts.opened.size(), 1u);
    EXPECT_EQ(parts.asked, std::vector<std::string>{"risky"});
}

TEST_F(ClipboardRoad, ACopiedLinkPausesWhenItsCheckSaysSo) {
    struct Case {
        std::string what;
        std::string mode;
        std::optional<check::CheckCard> card;
        bool pauses;
    };
    const Case cases[] = {
        {"cautious card, normal mode", "normal", card(check::CheckVerdict::caution), true},
        // A copied link's sign is a deception sign, which the soft gate never demotes.
        {"cautious card, soft mode", "soft", card(check::CheckVerdict::caution), true},
        {"cautious card with a strong sign, soft mode", "soft",
         card(check::CheckVerdict::caution, {"lookalike"}), true},
        {"likely fake, soft mode", "soft", card(check::CheckVerdict::likely_fake), true},
        {"likely legit", "normal", card(check::CheckVerdict::likely_legit), false},
        {"unknown", "strict", card(check::CheckVerdict::unknown), false},
        {"no card", "strict", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cool_events();
        // The mode is global and stays as the last round left it, so each row sets its own.
        set_quiet_mode(c.mode);
        FakeParts parts{.card = c.card};
        const std::optional<ClipboardHold> hold =
            open_from_clipboard("Track it: HTTPS://Parcel-Desk.example/t?id=9", parts.calls());
        // The same two entries are expected in every row. The scheme is lowered from HTTPS to
        // https, and the wall is not asked even when the card clears the link or there is no card:
        // a text with a link ends at its check.
        EXPECT_EQ(parts.asked, (std::vector<std::string>{"risky",
                                                         "check:parcel-desk.example|clipboard_url|"
                                                         "https://Parcel-Desk.example/t?id=9"}));
        if (!c.pauses) {
            EXPECT_FALSE(hold);
            EXPECT_TRUE(parts.opened.empty());
            continue;
        }
        ASSERT_TRUE(money_pause(hold));
        EXPECT_TRUE(money_pause(hold)->pasted_link);
        ASSERT_EQ(parts.opened.size(), 1u);
        EXPECT_EQ(parts.opened[0].source, "pasted_link");
        const MomentSnapshot& asked = parts.opened[0].snapshot;
        EXPECT_EQ(asked.domain, "parcel-desk.example");
        EXPECT_EQ(asked.reason, "clipboard_url");
        EXPECT_TRUE(asked.hit);
        EXPECT_TRUE(asked.check_ran);
        ASSERT_TRUE(asked.legit);
        EXPECT_EQ(asked.legit->verdict, c.card->verdict);
        // The score may land in either of the two bands that pause, so the test does not tie
        // itself to one of them.
        EXPECT_TRUE(asked.band == "hold" || asked.band == "full") << asked.band;
        EXPECT_EQ(asked.should_pause, true);
        EXPECT_EQ(asked.require_ritual, true);
    }
}

TEST_F(ClipboardRoad, ALinkThatLandsElsewhereIsHeldOnTheLandingHost) {
    set_quiet_mode("normal");
    check::CheckCard landed = card(check::CheckVerdict::caution);
    // The card names another host than the copied go.example, as when a short link redirects, and
    // the pause must carry the host that the user would end up on.
    landed.domain = "landing-page.example";
    FakeParts parts{.card = landed};
    ASSERT_TRUE(money_pause(open_from_clipboard("https://go.example/abc", parts.calls())));
    ASSERT_EQ(parts.opened.size(), 1u);
    EXPECT_EQ(parts.opened[0].snapshot.domain, "landing-page.example");
}

TEST_F(ClipboardRoad, TheCheckOfACopiedLinkNeedsAHost) {
    MomentSnapshot snapshot;
    FakeParts parts{.card = card(check::CheckVerdict::likely_fake)};
    // Reason, URL and a damning card are all in place, so the empty host alone must stop the
    // check, before the fake is called and before the snapshot is marked as checked.
    EXPECT_FALSE(check_legit_clipboard("", "clipboard_url", "https://x.example/", snapshot,
                                       "strict", parts.calls()));
    EXPECT_TRUE(parts.asked.empty());
    EXPECT_FALSE(snapshot.check_ran);
}

TEST_F(ClipboardRoad, TextWithoutShapeOrLinkGoesToTheWall) {
    // The default risk is not risky and the text has no link, so the road runs to its last step.
    // The wall's pause is returned as it came, without a call to the opener.
    FakeParts parts{.notice = MoneyPause{.id = "wall"}};
    const std::optional<ClipboardHold> hold = open_from_clipboard("lunch at noon?", parts.calls());
    ASSERT_TRUE(money_pause(hold));
    EXPECT_EQ(money_pause(hold)->id, "wall");
    EXPECT_EQ(parts.asked, (std::vector<std::string>{"risky", "wall"}));
    EXPECT_TRUE(parts.opened.empty());
}

TEST_F(ClipboardRoad, ACopiedIbanDuringARemoteSessionOpensAFullPauseOfTheProgram) {
    remote_live = true;
    // This overload takes no calls, so the shape test and the opener are the program's own. The
    // account number stands in the text both in spaced groups and in one piece.
    const std::optional<ClipboardHold> hold =
        maybe_pause_from_clipboard("IBAN GB82 WEST 1234 5698 7654 32 or GB82WEST12345698765432");
    ASSERT_TRUE(money_pause(hold));
    const MoneyPause& pause = *money_pause(hold);
    EXPECT_EQ(pause.source, "clipboard");
    EXPECT_EQ(pause.reason, "clipboard_wire_shape");
    EXPECT_EQ(pause.band, "full");
    EXPECT_TRUE(pause.require_ritual);
    EXPECT_EQ(pause.status, "pending");
}

TEST_F(ClipboardRoad, PlainTextOpensNothingInTheProgram) {
    // Near misses as well as plain words: nothing at all, a code of only two groups, and six
    // digits with no words around them.
    for (std::string_view text : {"", "lunch at noon?", "ABCD-1234", "482913"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(maybe_pause_from_clipboard(text));
    }
}

}  // namespace
}  // namespace kiv::moment
