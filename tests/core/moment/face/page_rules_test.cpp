// The page-face rule order: which warn reason a set of facts gives first, and the decision the
// facts come to, each as one table.
#include "core/moment/face/page_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kiv::moment::page_face {
namespace {

// An ordinary host that nothing vouches for and nothing accuses.
Facts plain() { return Facts{.host = "shop.example"}; }

// A template lets each table row pass its own lambda. Every call starts from a new plain host, so
// a row differs from it only by the facts it sets and no change leaks into the next row.
template <class Change>
Facts with(Change change) {
    Facts facts = plain();
    change(facts);
    return facts;
}

// An empty why means that the facts give no reason to warn.
struct ReasonCase {
    std::string_view name;
    Facts facts;
    std::string_view why;
};

TEST(PageRulesKnowWhy, GivesTheFirstReasonInOrderOfStrength) {
    // The rows come in three sorts: a fact that is enough alone, a fact that needs a partner, and
    // the near miss that lacks the partner. Rows with several strong facts fix the order among
    // them.
    const ReasonCase cases[] = {
        {"nothing", plain(), ""},
        {"miner beats a landing, a bad name and a block flag", with([](Facts& f) {
             // The landing and the lookalike would each give a reason of their own; the miner is
             // tested before both.
             f.power_miner = true;
             f.quiet_tracker = true;
             f.identity.lookalike = true;
             f.routing.open_redirect_land = "evil.example";
         }),
         "power_miner"},
        {"landing elsewhere beats a bad name", with([](Facts& f) {
             // The landing is cleaned before it is compared with the host. Evil.Example. becomes
             // evil.example, which is not shop.example; the row after this one cleans to the host
             // itself and gives nothing.
             f.routing.open_redirect_land = "Evil.Example.";
             f.identity.punycode = true;
         }),
         "redirect_land"},
        {"landing on the host itself is no reason",
         with([](Facts& f) { f.routing.open_redirect_land = " SHOP.example. "; }), ""},
        {"wallet on a page that asks nothing", with([](Facts& f) { f.wallets = {"bc1qxyz"}; }), ""},
        {"wallet and money", with([](Facts& f) {
             // A wallet address alone is no reason. It needs a money ask or, in the next row, a
             // password form on the page.
             f.wallets = {"bc1qxyz"};
             f.take.money = true;
         }),
         "wallet_in_job"},
        {"wallet and a password form", with([](Facts& f) {
             f.wallets = {"bc1qxyz"};
             f.representation.password_form = true;
         }),
         "wallet_in_job"},
        {"punycode alone", with([](Facts& f) { f.identity.punycode = true; }), "identity"},
        {"ip literal alone", with([](Facts& f) { f.identity.ip_url = true; }), "identity"},
        {"lookalike alone", with([](Facts& f) { f.identity.lookalike = true; }), "identity"},
        {"block-listed alone", with([](Facts& f) { f.identity.hunt_log = true; }), "identity"},
        {"certificate mismatch alone", with([](Facts& f) { f.identity.tls_name_mismatch = true; }),
         "identity"},
        {"signature mismatch alone",
         with([](Facts& f) { f.identity.authenticode_mismatch = true; }), "identity"},
        {"game kit asking nothing", with([](Facts& f) { f.identity.game_kit = true; }), ""},
        {"game kit with a download", with([](Facts& f) {
             // The game kit is a hard name flag, yet it does not give the reason identity as the
             // others do. It counts only together with something the page takes.
             f.identity.game_kit = true;
             f.take.download = true;
         }),
         "game_kit"},
        {"young name asking money", with([](Facts& f) {
             // Being new is not enough, and neither is asking for money; the pair makes the
             // reason.
             f.name_date.young = true;
             f.take.money = true;
         }),
         "young_name"},
        {"young name asking money on a marketplace", with([](Facts& f) {
             // Same pair as before, but a marketplace host is soft tissue, which cancels the
             // young-name reason. The next row does the same through safe_tail.
             f.host = "temu.com";
             f.name_date.young = true;
             f.take.money = true;
         }),
         ""},
        {"young name asking money on a trusted tail", with([](Facts& f) {
             f.safe_tail = true;
             f.name_date.young = true;
             f.take.money = true;
         }),
         ""},
        {"young name asking nothing", with([](Facts& f) { f.name_date.young = true; }), ""},
        {"remote tool and money", with([](Facts& f) {
             // A remote tool is tied to money here. With a download instead, as below, just the
             // routing channel is lit, and one channel with an ask makes no stack.
             f.routing.remote_tool = true;
             f.take.money = true;
         }),
         "remote_money"},
        {"remote tool and a download: one channel", with([](Facts& f) {
             f.routing.remote_tool = true;
             f.take.download = true;
         }),
         ""},
        {"known kit layout asking a password", with([](Facts& f) {
             // A known kit layout lights the representation channel by itself, but it is a reason
             // only when the page also takes something.
             f.representation.layout_hash_known_kit = true;
             f.take.password = true;
         }),
         "kit_layout"},
        {"known kit layout asking nothing",
         with([](Facts& f) { f.representation.layout_hash_known_kit = true; }), ""},
        {"scam face asking money", with([](Facts& f) {
             // The scam face has two ways to count: with an ask it gives kit_face, and with packed
             // code it gives packed_face even when nothing is asked.
             f.representation.hard_face = true;
             f.take.money = true;
         }),
         "kit_face"},
        {"packed scam face asking nothing", with([](Facts& f) {
             f.representation.hard_face = true;
             f.representation.packed_kit = true;
         }),
         "packed_face"},
        {"rush and a password form", with([](Facts& f) {
             // Rush counts with a password, whether seen as a form on the page or, in the next
             // row, as an ask.
             f.deadline.urgent = true;
             f.representation.password_form = true;
         }),
         "deadline_take"},
        {"expiry and a password ask", with([](Facts& f) {
             f.deadline.expires_in = true;
             f.take.password = true;
         }),
         "deadline_take"},
        {"rush and money: one channel", with([](Facts& f) {
             // Rush lights the representation channel and nothing else does, so the money ask
             // finds one channel where the stack needs two.
             f.deadline.urgent = true;
             f.take.money = true;
         }),
         ""},
        {"rush and a password form on a trusted tail", with([](Facts& f) {
             // The trusted tail puts the deadline out, so the password form is left alone with no
             // partner.
             f.safe_tail = true;
             f.deadline.urgent = true;
             f.representation.password_form = true;
         }),
         ""},
        {"countdown and a short link asking money", with([](Facts& f) {
             // Countdown lights representation and the short link lights routing. That makes two
             // channels, and with the money ask the stack is complete.
             f.representation.countdown = true;
             f.routing.short_hide = true;
             f.take.money = true;
         }),
         "channel_stack"},
        {"countdown still lights on a marketplace", with([](Facts& f) {
             // A marketplace quiets rush words and young names but not the stack: the countdown is
             // a page sign of its own, not part of the deadline.
             f.host = "temu.com";
             f.representation.countdown = true;
             f.routing.cname_cloak = true;
             f.take.money = true;
         }),
         "channel_stack"},
        {"review claims and a short link asking money", with([](Facts& f) {
             // Failed review claims count as a channel beside routing. The row below drops the ask
             // and the reason goes with it.
             f.reviews.integrity_fail = true;
             f.routing.short_hide = true;
             f.take.money = true;
         }),
         "channel_stack"},
        {"review claims and a short link asking nothing", with([](Facts& f) {
             f.reviews.integrity_fail = true;
             f.routing.short_hide = true;
         }),
         ""},
        {"built stacked and asking a download", with([](Facts& f) {
             // The two_channels flag stands in for counting: no single channel is set here, yet
             // the ask completes the stack.
             f.two_channels = true;
             f.take.download = true;
         }),
         "channel_stack"},
        {"two routing signs are one channel", with([](Facts& f) {
             // Channels are counted, not signs. Both facts belong to routing, so the count stays
             // at one.
             f.routing.short_hide = true;
             f.routing.dest_query = "evil.example";
             f.take.money = true;
         }),
         ""},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(know_why(c.facts), c.why);
        // know_bits must agree with know_why on every row: true exactly when there is a reason.
        EXPECT_EQ(know_bits(c.facts), !c.why.empty());
    }
}

struct DecideCase {
    std::string_view name;
    Facts facts;
    Decision decision;
};

// Compares field by field so that a failure names the field that differs, and compares actions by
// their words so that the message can be read. The trace names the row.
void expect_decides(const DecideCase& c) {
    SCOPED_TRACE(std::string(c.name));
    const Decision got = decide(c.facts);
    EXPECT_EQ(action_word(got.action), action_word(c.decision.action));
    EXPECT_EQ(got.line, c.decision.line);
    EXPECT_EQ(got.land, c.decision.land);
    EXPECT_EQ(got.block, c.decision.block);
    EXPECT_EQ(got.tell, c.decision.tell);
    EXPECT_EQ(got.why, c.decision.why);
}

// Sets only the action, the reason and the landing; the warn line, block and tell stay at their
// defaults, so a walk that blocked or told would fail the comparison.
Decision walking(std::string_view why, std::string_view land = {}) {
    return {.action = Action::walk, .land = std::string(land), .why = std::string(why)};
}

// Neither starve nor fog carries a reason or a landing, so rows expecting them also check that
// those fields are left at their defaults.
const Decision STARVE{.action = Action::starve};
const Decision FOG{.action = Action::fog};

// Seen nothing of the page: its fetch failed on a host nothing vouches for.
Facts unseen_failed() {
    // All three flags are set together: the page is unseen, a fetch was tried, and it failed. A
    // failed fetch without unseen walks quietly, as a row below shows.
    return with([](Facts& f) {
        f.unseen = true;
        f.representation.get_failed = true;
        f.representation.get_seen = true;
    });
}

// Adds facts on top of the failed fetch, to find which of them are strong enough to lift the
// answer out of the fog.
template <class Change>
Facts unseen_failed_with(Change change) {
    Facts facts = unseen_failed();
    change(facts);
    return facts;
}

TEST(PageRulesDecide, FollowsTheRuleOrder) {
    // Each overlap row sets facts for two rules at once, so the result shows which is tested
    // first: go-on, then the miner, then starve, with ease losing to a warn.
    const DecideCase cases[] = {
        {"all defaults", Facts{}, walking("quiet")},
        {"plain host", plain(), walking("quiet")},
        {"go-on beats a lookalike", with([](Facts& f) {
             // The user's go-on for the session wins over a name that would warn, where ease, a
             // few rows down, does not.
             f.identity.lookalike = true;
             f.session_go_on = true;
         }),
         walking("go_on")},
        {"go-on keeps the landing", with([](Facts& f) {
             // Going on skips the warning but still reports the cleaned landing, so the caller
             // knows where the route ends.
             f.session_go_on = true;
             f.routing.open_redirect_land = " Evil.Example. ";
         }),
         walking("go_on", "evil.example")},
        {"ease does not beat a lookalike", with([](Facts& f) {
             f.identity.lookalike = true;
             f.ease = true;
         }),
         warn("", "identity")},
        {"ease", with([](Facts& f) { f.ease = true; }), walking("ease")},
        {"quiet tracker", with([](Facts& f) { f.quiet_tracker = true; }), STARVE},
        {"quiet malware", with([](Facts& f) { f.quiet_malware = true; }), STARVE},
        {"miner beats the tracker flag", with([](Facts& f) {
             // The tracker flag alone would starve the host silently; the miner must be told
             // about, so it is tested earlier.
             f.power_miner = true;
             f.quiet_tracker = true;
         }),
         warn("", "power_miner")},
        {"landing elsewhere",
         with([](Facts& f) { f.routing.open_redirect_land = "Evil.Example."; }),
         warn("evil.example", "redirect_land")},
        {"landing on the host itself",
         with([](Facts& f) { f.routing.open_redirect_land = "shop.example"; }),
         warn("shop.example", "redirect_land")},
        {"the tracker flag starves before a self landing", with([](Facts& f) {
             // A landing on the host itself is no reason to know_why but still warns in decide, as
             // the row above shows. That later step is never reached when the tracker flag has
             // already starved the host.
             f.quiet_tracker = true;
             f.routing.open_redirect_land = "shop.example";
         }),
         STARVE},
        {"unseen, fetch failed, asking nothing", unseen_failed(), FOG},
        {"unseen, screen read empty, asking nothing", with([](Facts& f) {
             // An empty screen read is the second way into the fog, with no failed fetch needed.
             // It counts only when ocr_seen says that a read took place; the next row leaves that
             // out and walks quietly.
             f.unseen = true;
             f.representation.ocr_seen = true;
             f.representation.ocr_empty = true;
         }),
         FOG},
        {"unseen, an empty screen read that never ran", with([](Facts& f) {
             f.unseen = true;
             f.representation.ocr_empty = true;
         }),
         walking("quiet")},
        {"seen host whose fetch failed", with([](Facts& f) { f.representation.get_failed = true; }),
         walking("quiet")},
        {"unseen, fetch failed, money and one channel", unseen_failed_with([](Facts& f) {
             // Not having seen the page is no proof: money with one channel stays in the fog.
             f.take.money = true;
             f.routing.short_hide = true;
         }),
         FOG},
        {"unseen, fetch failed, money and two channels", unseen_failed_with([](Facts& f) {
             // The countdown adds the second channel, and the complete stack warns before the fog
             // is considered.
             f.take.money = true;
             f.routing.short_hide = true;
             f.representation.countdown = true;
         }),
         warn("", "channel_stack")},
        {"unseen, fetch failed, a game kit asking nothing",
         unseen_failed_with([](Facts& f) { f.identity.game_kit = true; }), walking("quiet")},
        {"unseen game kit on a trusted tail", unseen_failed_with([](Facts& f) {
             // A game kit keeps an unseen host out of the fog. Without the trusted tail it walks
             // as quiet, in the row above; with it the same walk gets the reason soft_walk.
             f.identity.game_kit = true;
             f.safe_tail = true;
         }),
         walking("soft_walk")},
        {"trusted tail", with([](Facts& f) { f.safe_tail = true; }), walking("soft_walk")},
        {"marketplace host", with([](Facts& f) { f.host = "deals.temu.com"; }),
         walking("soft_walk")},
        {"soft shopping category", with([](Facts& f) { f.category = "shop_soft"; }),
         walking("soft_walk")},
        {"young name asking money on a trusted brand", with([](Facts& f) {
             // The trusted brand cancels young_name, so no warn remains and the soft walk is
             // reached. The last row has the same facts on an ordinary host and warns.
             f.host = "paypal.com";
             f.name_date.young = true;
             f.take.money = true;
         }),
         walking("soft_walk")},
        {"young name asking money", with([](Facts& f) {
             f.name_date.young = true;
             f.take.money = true;
         }),
         warn("", "young_name")},
    };
    for (const DecideCase& c : cases) expect_decides(c);
}

TEST(PageRulesDecide, AWarnBlocksAndTellsWithTheWarnLine) {
    // The caller gives only the landing and the reason; the warn line, block and tell are filled
    // in by warn itself, so the table rows above can build their expected values with it.
    const Decision decision = warn("evil.example", "redirect_land");
    EXPECT_EQ(decision.action, Action::warn);
    EXPECT_EQ(decision.line, "This site is not trusted.");
    EXPECT_EQ(decision.land, "evil.example");
    EXPECT_TRUE(decision.block);
    EXPECT_TRUE(decision.tell);
    EXPECT_EQ(decision.why, "redirect_land");
}

TEST(PageRulesDecide, NamesEveryAction) {
    // expect_decides compares actions through these words, so two actions sharing one word would
    // go unnoticed there; the words are fixed here.
    EXPECT_EQ(action_word(Action::starve), "starve");
    EXPECT_EQ(action_word(Action::warn), "warn");
    EXPECT_EQ(action_word(Action::walk), "walk");
    EXPECT_EQ(action_word(Action::fog), "fog");
}

}  // namespace
}  // namespace kiv::moment::page_face
