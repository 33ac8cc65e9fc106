// The words of the Moment Score: the ordered rail tests, the stages, the reasons always held and
// the chain lines.
#include "core/moment/score/moment_rails.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::moment {
namespace {

// The tests run in a fixed order and the first match wins, so a reason holding two known words
// gets the rail of the earlier test. Reason and host are matched differently: "haywire" as a
// reason contains "wire" and counts, while the host "haywire-deals.example" splits into "haywire",
// "deals" and "example", none of which is the word. Capitals and a final dot make no difference,
// and no match gives "other".
TEST(MomentRails, TheFirstWordTestThatTheReasonOrTheHostHoldsNamesTheRail) {
    struct Case {
        const char* reason;
        const char* domain;
        const char* rail;
    };
    const Case cases[] = {
        {"gift", "", "gift"},
        {"clipboard_gift", "", "gift"},  // test 1 runs before the clipboard test
        {"visit", "westernunion.example", "wire"},
        {"visit", "send.remitly.com", "wire"},
        {"visit", "Pay.Wire-Now.example.", "wire"},
        // A host word counts only as whole labels or dash-separated words.
        {"visit", "haywire-deals.example", "other"},
        {"visit", "otherwise-shop.com", "other"},
        {"visit", "myanydesk.example", "other"},
        {"haywire", "", "wire"},  // reason words are found anywhere
        {"clipboard_crypto", "", "clipboard_crypto"},
        {"rush_download", "", "download"},
        {"remote_process", "", "remote"},
        {"visit", "my.anydesk.example", "remote"},
        {"visit", "venmo.com", "payapp"},
        {"Wallet_Reported", "", "crypto"},
        {"redirect_chain", "", "redirect_chain"},
        {"redirect_escape", "", "redirect_escape"},
        {"shortener_cloaked", "", "shortener"},
        {"fresh", "", "fresh"},
        {"lookalike", "", "trap"},  // "look" of test 12 before "deception" of test 15
        {"junk_burst", "", "phone_home"},
        {"camera_need", "", "sensor"},
        {"punycode", "", "deception"},
        {"money_pattern", "", "gift"},
        {"visit", "news.example", "other"},
        {"", "", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " " + c.domain);
        EXPECT_EQ(classify_rail(c.reason, c.domain), c.rail);
    }
}

// A stage can come from the rail or, when the rail is "other", from a word in the reason, whatever
// its capitals. A rail that belongs to no stage, such as "sensor", gives an empty one.
TEST(MomentRails, PointsStagesAndRemoteHosts) {
    EXPECT_EQ(rail_points("wire"), 50);
    EXPECT_EQ(rail_points("clipboard_crypto"), 36);
    EXPECT_EQ(rail_points("redirect_escape"), 14);
    EXPECT_EQ(rail_points("intent"), 20);

    struct Case {
        const char* rail;
        const char* reason;
        const char* stage;
    };
    for (const Case c : {Case{"fresh", "", "link"}, Case{"other", "cname_hide", "link"},
                         Case{"remote", "", "remote"}, Case{"other", "TeamViewer", "remote"},
                         Case{"other", "setup_seen", "download"}, Case{"payapp", "", "money"},
                         Case{"other", "bank_during_rush", "money"}, Case{"sensor", "", ""}}) {
        SCOPED_TRACE(std::string(c.rail) + " " + c.reason);
        EXPECT_EQ(stage_of(c.rail, c.reason), c.stage);
    }
    // A known tool's name has to be a whole label or a whole dash-separated word. So
    // "logmein-rescue" matches through its first word, while "logmeinrescue" and "notanydesk" do
    // not, and the plain word "remote" is no tool's name.
    EXPECT_TRUE(match_remote_host("Help.ScreenConnect.example"));
    EXPECT_FALSE(match_remote_host("remote.example"));
    EXPECT_FALSE(match_remote_host("notanydesk.example"));
    EXPECT_FALSE(match_remote_host("secure.logmeinrescue.example"));
    EXPECT_TRUE(match_remote_host("get.logmein-rescue.example"));
}

// A reason can be unwanted by its own word, through the "deception" rail or through the hit. The
// money exception is narrow: "gift" and "sketchy_money:giftcard" stay wanted against a strong hit
// of kind "deception", but a strong "lookalike" overrides it.
TEST(MomentRails, UnwantedReasonsFollowTheirRulesAndTheMoneyException) {
    const sense::DeceptionHit strong_deception{.kind = "deception", .strength = "strong"};
    const sense::DeceptionHit strong_lookalike{.kind = "lookalike", .strength = "strong"};
    const sense::DeceptionHit weak_deception{.kind = "deception", .strength = "weak"};
    const sense::DeceptionHit strong_fresh{.kind = "fresh", .strength = "strong"};
    struct Case {
        const char* reason;
        const char* rail;
        const sense::DeceptionHit* hit;
        bool unwanted;
    };
    // "money_pattern" does not fall under the exception: a "deception" hit makes it unwanted
    // whether strong or weak, while a strong "fresh" hit does not. On the "deception" rail an
    // unknown word such as "odd" is unwanted, but "fresh" and "trap" are not.
    const Case cases[] = {
        {" Punycode ", "", nullptr, true},
        {"gift", "", &strong_deception, false},
        {"gift", "", &strong_lookalike, true},
        {"sketchy_money:giftcard", "", &strong_deception, false},
        {"money_pattern", "", &strong_deception, true},
        {"money_pattern", "", &weak_deception, true},
        {"fresh", "deception", nullptr, false},
        {"trap", "deception", nullptr, false},
        {"odd", "deception", nullptr, true},
        {"login_cname_hide", "", nullptr, true},
        {"money_pattern", "", &strong_fresh, false},
        {"money_pattern", "", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " " + c.rail);
        EXPECT_EQ(unwanted_reason(c.reason, c.rail, c.hit), c.unwanted);
    }
}

// A single stage is no chain and gives no line at all, not an empty one. Two or more give either
// their own line or the general rushed one.
TEST(MomentRails, ChainLinesNameKnownChainsAndFallBackToTheRushedLine) {
    EXPECT_EQ(chain_line({"link"}), std::nullopt);
    EXPECT_EQ(chain_line({"link", "money"}),
              "This looks like a rushed path. A link, then a payment. I'm right here.");
    EXPECT_EQ(chain_line({"download", "link", "money"}),
              "This looks like a rushed path. I already paused it.");
    EXPECT_EQ(chain_line({"money", "remote"}),
              "This looks rushed. I already paused it. If it's you, go on.");
    // The stages are joined in the order given, without sorting, so the caller decides how the
    // path reads.
    EXPECT_EQ(chain_text({"link", "remote", "download"}), "link→remote→download");
}

}  // namespace
}  // namespace kiv::moment
