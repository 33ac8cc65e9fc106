/*
 * Pins down the wording that the note gives a bank's APP desk. desk_value turns a few facts about
 * the moment (script key, live remote tool, clipboard shape, outcome) into policy tags, one triage
 * label and a list of steps, and build() gathers these with fixed texts and the bank's name. The
 * functions need no clock, file or network, so each case is plain input and expected text. Texts
 * are compared in full, and a change of wording has to be made here too.
 */
#include "core/witness/desk_value.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::witness {
namespace {

using Lines = std::vector<std::string>;

// The first step in every case below, even when no facts are known.
constexpr const char* MATCH = "Match outbound payments and new payees to the match window.";
// Added when remote_live is set, whatever the script key says.
constexpr const char* REMOTE_STEP =
    "Someone else was on this PC. Treat as coach-assisted APP. Freeze or recall if still "
    "possible.";
// Depends on the otp-like clipboard shape and not on a remote tool: it also appears for a short
// link with such a paste.
constexpr const char* OTP_STEP =
    "Login-code paste while rushed is a phone-coach pattern. Review login-code-confirmed "
    "payments in the window.";
constexpr const char* LOOKALIKE_STEP =
    "Lookalike host: customer may have typed real banking details off-rail. Review new payees "
    "and credential resets.";
// Shared by the gift and crypto scripts, which differ only in their triage label.
constexpr const char* CASH_OUT_STEP =
    "Cash-out may sit off a clean bank transfer (gift / crypto). Still APP-shaped on the PC. "
    "Escalate the window.";
// The outcome steps come last in the list. Of the outcomes tried here, only Keep me safe and
// continued add one; trusted and this was me add nothing.
constexpr const char* SAFE_STEP =
    "Customer tapped Keep me safe. Early self-report on the device around this window.";
constexpr const char* CONTINUED_STEP =
    "Customer continued after cool-down. Still match the window. Kiv does not mean the payment "
    "was safe.";

// Tags and steps add up, while the triage label is a single choice, so a case with several facts
// shows which of them wins.
TEST(DeskValue, TagsTriageAndStepsFollowTheFacts) {
    struct Case {
        const char* what;
        DeskFacts facts;
        Lines tags;
        std::string triage;
        Lines steps;
    };
    // Order of choice for the label: a live remote tool beats the script key. With remote_live and
    // lookalike_walk the label is the coach-assisted one, although the lookalike tag and step are
    // still there. A login-code paste changes the label only together with the remote tool: with
    // short_link alone it adds its tag and step, but the label stays that of the short link. A
    // transfer-like paste gives a generic_rush the same label as wire_rush.
    const Case cases[] = {
        {"no facts at all",
         {},
         {"APP", "social_engineering"},
         "scam-shaped PC rush around an APP window",
         {MATCH, "Tag this case: APP, social_engineering."}},
        {"remote tool with a login-code paste",
         {.script_key = "otp_remote", .remote_live = true, .clipboard_shape = "otp-like"},
         {"APP", "social_engineering", "remote_assisted", "otp_coach"},
         "coach-assisted APP (login-code paste while someone else was on this PC)",
         {MATCH, "Tag this case: APP, social_engineering, remote_assisted, otp_coach.", REMOTE_STEP,
          OTP_STEP}},
        {"remote tool alone, lookalike script",
         {.script_key = "lookalike_walk", .remote_live = true, .outcome = "Keep me safe"},
         {"APP", "social_engineering", "remote_assisted", "lookalike"},
         "coach-assisted APP (someone else on this PC)",
         {MATCH, "Tag this case: APP, social_engineering, remote_assisted, lookalike.", REMOTE_STEP,
          LOOKALIKE_STEP, SAFE_STEP}},
        {"lookalike walk",
         {.script_key = "lookalike_walk", .outcome = "continued"},
         {"APP", "social_engineering", "lookalike"},
         "lookalike walk-through before money moved",
         {MATCH, "Tag this case: APP, social_engineering, lookalike.", LOOKALIKE_STEP,
          CONTINUED_STEP}},
        {"gift rush",
         {.script_key = "gift_rush", .outcome = "trusted"},
         {"APP", "social_engineering"},
         "gift-card cash-out rush (often off the bank rail)",
         {MATCH, "Tag this case: APP, social_engineering.", CASH_OUT_STEP}},
        {"crypto rush",
         {.script_key = "crypto_rush", .outcome = "this was me"},
         {"APP", "social_engineering"},
         "crypto cash-out rush (often off the bank rail)",
         {MATCH, "Tag this case: APP, social_engineering.", CASH_OUT_STEP}},
        {"short link",
         {.script_key = "short_link"},
         {"APP", "social_engineering"},
         "short-link hide then money path",
         {MATCH, "Tag this case: APP, social_engineering."}},
        {"wire rush",
         {.script_key = "wire_rush"},
         {"APP", "social_engineering"},
         "transfer-shaped rush on the PC",
         {MATCH, "Tag this case: APP, social_engineering."}},
        {"transfer-shaped paste",
         {.script_key = "generic_rush", .clipboard_shape = "transfer-like"},
         {"APP", "social_engineering"},
         "transfer-shaped rush on the PC",
         {MATCH, "Tag this case: APP, social_engineering."}},
        {"login-code paste without a remote tool",
         {.script_key = "short_link", .clipboard_shape = "otp-like"},
         {"APP", "social_engineering", "otp_coach"},
         "short-link hide then money path",
         {MATCH, "Tag this case: APP, social_engineering, otp_coach.", OTP_STEP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each part is asked for on its own first and then through build(), so the combined value
        // cannot drift from the single functions.
        EXPECT_EQ(desk_value::policy_tags(c.facts), c.tags);
        EXPECT_EQ(desk_value::triage_label(c.facts), c.triage);
        EXPECT_EQ(desk_value::desk_now(c.facts), c.steps);
        const DeskValue value = desk_value::build(c.facts);
        EXPECT_EQ(value.policy_tags, c.tags);
        EXPECT_EQ(value.triage, c.triage);
        EXPECT_EQ(value.desk_now, c.steps);
    }
    // Tags handed in are the ones the step names.
    EXPECT_EQ(desk_value::desk_now({}, Lines{"APP"})[1], "Tag this case: APP.");
}

TEST(DeskValue, BuildCarriesTheFixedTextsAndTheBank) {
    // Without a bank name a generic label is used, and the same label has to fit into the sentence
    // of person_line.
    const DeskValue bare = desk_value::build({});
    EXPECT_EQ(bare.job, "APP investigation supplement");
    EXPECT_EQ(bare.fills,
              "The payment rail only shows the authorised push. Kiv recorded the PC walk-through "
              "around it.");
    EXPECT_EQ(bare.prevention,
              "Kiv Check can abort a stacked rush before the authorised push, which cuts APP "
              "volume. This pack is residual: for when money may still have left, the desk job "
              "the rail cannot do.");
    EXPECT_EQ(bare.bank_label, "the sending bank / PSP");
    EXPECT_EQ(bare.clock, "this_pc");
    EXPECT_EQ(bare.person_line,
              "The bank only sees the payment. This pack is the walk-through Kiv saw. so the "
              "sending bank / PSP's APP desk can match the window and move.");

    // The opened label keeps its spaces: the times are passed through as given, without trimming.
    const DeskValue named = desk_value::build(
        {.bank_label = "Example Bank", .opened_label = " 10:00 ", .closed_label = "10:02"});
    EXPECT_EQ(named.bank_label, "Example Bank");
    EXPECT_EQ(named.match_opened, " 10:00 ");
    EXPECT_EQ(named.match_closed, "10:02");
    // The label is put in front of the possessive, so Example Bank reads as Example Bank's APP
    // desk.
    EXPECT_EQ(named.person_line,
              "The bank only sees the payment. This pack is the walk-through Kiv saw. so "
              "Example Bank's APP desk can match the window and move.");
    const Json served = named.to_json();
    // Guards the served shape: a key that is added or dropped changes the count.
    EXPECT_EQ(served.size(), 11u);
    // job comes first although bank_label would sort before it, so the keys keep the order in
    // which they were added.
    EXPECT_EQ(served.begin().key(), "job");
    // No script, paste or outcome was given, which leaves the match step and the tag step.
    EXPECT_EQ(served.at("desk_now").size(), 2u);
}

// The block takes no facts, so two calls must serialise to the same JSON.
TEST(DeskValue, PartnerBlockIsFixed) {
    const PartnerBlock block = desk_value::partner_block();
    EXPECT_EQ(block.to_json(), desk_value::partner_block().to_json());
    EXPECT_EQ(block.job, desk_value::JOB);
    EXPECT_EQ(block.desk_actions,
              (Lines{"Match outbound payments to claim.created_at / resolved_at (this PC's clock).",
                     "Tag policy_tags on the APP case.",
                     "Prioritise remote_assisted for freeze / recall."}));
    // States the limits of the signature as well as its meaning. This is text a bank will rely on,
    // so it must not promise more than integrity of the pack.
    EXPECT_EQ(block.signature_means,
              "The Ed25519 signature means the pack was not altered after Kiv wrote it. It is "
              "pack integrity, not a trust root, not a refund, not a timestamp authority.");
    // The list of what is not done is compared whole and in order; leaving one out would widen
    // what a reader may expect.
    EXPECT_EQ(block.kiv_does_not,
              (Lines{"notify the bank or police in the background", "cancel a transfer",
                     "decide fraud", "see amounts, payees, or the bank page body"}));
    EXPECT_EQ(block.to_json().size(), 6u);
}

}  // namespace
}  // namespace kiv::witness
