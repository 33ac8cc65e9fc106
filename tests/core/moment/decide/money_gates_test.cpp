// The money host gates: the shape of the fixed lists, the skip list with learned trust, the
// money matcher with and without a rush stack or a remote tool, whole-word host fragments, and
// the deception matcher in the site guard's host form.
#include "core/moment/decide/money_gates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "core/moment/score/moment_score.h"
#include "core/moment/score/rush_probe.h"
#include "core/persist/app_state.h"
#include "core/trackers/verdict/money_host_tables.h"
#include "core/trackers/verdict/money_trust.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// Works for any table whose entries convert to a string view. The set keeps views into the table
// itself, and an insert that reports false is a repeated entry.
template <class Table>
void expect_lower_case_and_unique(const Table& table) {
    std::set<std::string_view> seen;
    for (const std::string_view entry : table) {
        SCOPED_TRACE(std::string(entry));
        EXPECT_TRUE(seen.insert(entry).second) << "listed twice";
        // Plain A to Z is enough here, since upper case in a table would stand in the way of hosts
        // that have been lowered before the comparison.
        EXPECT_TRUE(
            std::none_of(entry.begin(), entry.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    }
}

TEST(MoneyHostTables, HaveTheirSizesAndEveryWwwFormHasItsName) {
    // The sizes are pinned on purpose: whoever adds or removes an entry has to change the number
    // here too.
    EXPECT_EQ(trackers::SKIP_CHECK_EXACT.size(), 80u);
    EXPECT_EQ(trackers::HABIT_DAMPEN_TAILS.size(), 29u);
    EXPECT_EQ(trackers::SKETCHY_MONEY_HOSTS.size(), 10u);
    EXPECT_EQ(trackers::SKETCHY_HOST_FRAGMENTS.size(), 10u);
    EXPECT_EQ(trackers::SKETCHY_BUY_HOSTS.size(), 6u);
    expect_lower_case_and_unique(trackers::SKIP_CHECK_EXACT);
    expect_lower_case_and_unique(trackers::HABIT_DAMPEN_TAILS);
    expect_lower_case_and_unique(trackers::SKETCHY_MONEY_HOSTS);
    expect_lower_case_and_unique(trackers::SKETCHY_HOST_FRAGMENTS);
    expect_lower_case_and_unique(trackers::SKETCHY_BUY_HOSTS);

    const auto listed = [](std::string_view name) {
        return std::find(trackers::SKIP_CHECK_EXACT.begin(), trackers::SKIP_CHECK_EXACT.end(),
                         name) != trackers::SKIP_CHECK_EXACT.end();
    };
    const auto www =
        std::count_if(trackers::SKIP_CHECK_EXACT.begin(), trackers::SKIP_CHECK_EXACT.end(),
                      [](std::string_view name) { return name.starts_with("www."); });
    // 37 of the 80 entries are www forms, which leaves 43 bare names.
    EXPECT_EQ(www, 37);
    for (const std::string_view name : trackers::SKIP_CHECK_EXACT)
        if (name.starts_with("www.")) {
            EXPECT_TRUE(listed(name.substr(4))) << name;
        }
}

TEST(MoneySkipList, TakesTheNameAndItsTwinAndLearnedTrustButNoSubDomain) {
    const struct {
        const char* host;
        bool listed;
    } built_in[] = {
        {"chase.com", true},
        {"WWW.Chase.com.", true},
        {"online.chase.com", false},
        {"checkout.stripe.com", true},
        {"www.square.link", true},
        {"chase.com.example", false},
        {"", false},
    };
    for (const auto& c : built_in) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(host_on_skip_list(c.host), c.listed);
    }

    // Asked before the list is stored, so the later yes can come from learned trust alone.
    EXPECT_FALSE(host_on_skip_list("mybank.example"));
    persist::patch(persist::state::TRUSTED_MONEY_HOSTS, Json::array({"WWW.MyBank.Example."}));
    EXPECT_TRUE(host_on_skip_list("mybank.example")) << "learned entries are normalised";
    EXPECT_TRUE(host_on_skip_list("www.mybank.example"));
    EXPECT_FALSE(host_on_skip_list("login.mybank.example"));
}

// Each test starts with an empty window, no remote tool and a clock that stands still.
class MoneyMatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe reads the flag through the fixture each time it is asked, so a test can change
        // the answer later.
        use_rush_probe([this] { return remote_live; });
    }
    // The probe holds a pointer to this fixture, which is destroyed right after this call. Left in
    // place, it would read a dead object in a later test.
    void TearDown() override { use_rush_probe(nullptr); }

    // A lure and a money sign of other hosts: a rush stack without a remote tool.
    void stack_a_rush() {
        record_signal("host", "lure.example", "lookalike", "deception");
        record_signal("host", "cards.example", "gift");
        // A failed assertion here returns from this helper alone; the calling test would still run
        // on.
        ASSERT_TRUE(rush_stack_active());
    }

    void switch_remote_tool_on() {
        // The flag has to be set before the probe is installed again, so that the first fresh
        // answer already sees it.
        remote_live = true;
        use_rush_probe([this] { return remote_live; });  // forgets the kept answer
    }

    // An empty reason goes with no hit, and it is compared as well: a match that passes a host but
    // still names a reason fails.
    struct Case {
        const char* host;
        bool hit;
        std::optional<std::string> reason;
    };
    void expect_matches(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.host);
            const MoneyMatch match = match_hostname(c.host);
            EXPECT_EQ(match.hit, c.hit);
            EXPECT_EQ(match.reason, c.reason);
        }
    }

    // As a member the clock exists before SetUp runs and outlives TearDown, so the signals and the
    // rush answer share one fixed time.
    test::FakeClock clock;
    bool remote_live = false;
};

TEST_F(MoneyMatcher, WithoutARushTrustedHostsPassAndSketchyOnesNameTheirEntry) {
    // The reason names the entry that matched, not the host asked about. sell.cardcash.com gives
    // cardcash.com, because a listed host covers its sub-domains, while buy-giftcard.example gives
    // the bare fragment "giftcard".
    expect_matches({
        {"", false, std::nullopt},
        {"chase.com", false, std::nullopt},
        {"www.barclays.co.uk", false, std::nullopt},
        {"online.chase.com", false, std::nullopt},  // a habit host, no money hit
        {"example.com", false, std::nullopt},
        {"anydesk.com", true, "remote_access"},
        {"anydesk-giftcard.example", true, "remote_access"},  // remote before sketchy
        {"CardCash.com.", true, "sketchy_money:cardcash.com"},
        {"sell.cardcash.com", true, "sketchy_money:cardcash.com"},
        {"mygiftcardsite.com", true, "sketchy_money:mygiftcardsite.com"},
        {"buy-giftcard.example", true, "sketchy_money:giftcard"},
        {"giftcards.example", true, "sketchy_money:giftcards"},
        {"cheap-gift-card-deals.example", true, "sketchy_money:gift-card"},
        {"send.moneygram.example", true, "sketchy_money:moneygram"},
        {"pro.coinbase.com", true, "sketchy_money:coinbase.com"},
        {"cash.app", true, "sketchy_money:cash.app"},
    });
}

TEST_F(MoneyMatcher, AFragmentCountsOnlyAsWholeWordsOfTheHost) {
    // Dots and hyphens bound the words. "xgiftcard" fails on its left side, "giftcardz" on its
    // right, and "mysteamwalletshop" on both. The hit for mygiftcardsite.com in the test above is
    // no exception: its reason shows that the whole host is listed.
    expect_matches({
        {"xgiftcard.example", false, std::nullopt},
        {"giftcardz.example", false, std::nullopt},
        {"mysteamwalletshop.example", false, std::nullopt},
        {"notmoneygram.example", false, std::nullopt},
        {"gift-cards.example", false, std::nullopt},  // "gift-card" then "s": another word
        {"steamwallet.example", true, "sketchy_money:steamwallet"},
        {"paxful-escrow.example", true, "sketchy_money:paxful"},
    });
}

TEST_F(MoneyMatcher, DuringARushStackBankHostsHitUntilTheStackEnds) {
    // Without the allowance this host would hit as "sketchy_money:giftcard". It is granted before
    // the rush starts, to show that the stack does not cancel it.
    ASSERT_TRUE(trackers::grant_cool_allow("buy-giftcard.example"));
    stack_a_rush();
    // The rush turns the skip list round: chase.com, which passes in calm times, becomes a hit.
    // cardcash.com is no bank host and keeps its usual reason.
    expect_matches({
        {"chase.com", true, "bank_during_rush"},
        {"www.paypal.com", true, "bank_during_rush"},
        {"online.chase.com", true, "bank_during_rush"},  // habit tails count too
        {"example.com", false, std::nullopt},
        {"buy-giftcard.example", false, std::nullopt},  // a cool allowance still passes
        {"cardcash.com", true, "sketchy_money:cardcash.com"},
    });

    // Learned trust works the same way: being on the list makes a host pass in calm times and
    // marks it as a bank during a rush.
    persist::patch(persist::state::TRUSTED_MONEY_HOSTS, Json::array({"mybank.example"}));
    expect_matches({{"mybank.example", true, "bank_during_rush"}});

    // The clock has not moved, so it is dropping the signals that ends the stack. Both hosts pass
    // again at once, which shows that the earlier hits were not remembered.
    cool_events();
    ASSERT_FALSE(rush_stack_active());
    expect_matches({{"chase.com", false, std::nullopt}, {"mybank.example", false, std::nullopt}});
}

TEST_F(MoneyMatcher, WithARemoteToolRunningBankHostsHitAsRemote) {
    // No signals are recorded here: the running tool is enough by itself, and it gives a reason of
    // its own.
    switch_remote_tool_on();
    expect_matches({
        {"chase.com", true, "bank_during_remote"},
        {"mail.google.com", true, "bank_during_remote"},
        {"example.com", false, std::nullopt},
    });
    EXPECT_FALSE(is_trusted_money_host("chase.com")) << "no skip list while a rush is live";
    // The allowance restores trust but does not stop the match. The matcher asks the bank rule
    // before the allowance, so chase.com still hits, whereas buy-giftcard.example, which is no
    // bank, passed with its allowance during the stack.
    EXPECT_TRUE(trackers::grant_cool_allow("chase.com"));
    EXPECT_TRUE(is_trusted_money_host("chase.com"));
    expect_matches({{"chase.com", true, "bank_during_remote"}});  // the bank rule comes first
}

TEST_F(MoneyMatcher, TrustedMoneyHostsAreCoolAllowedOrSkipListed) {
    EXPECT_TRUE(is_trusted_money_host("www.chase.com"));
    EXPECT_TRUE(is_skip_check_host("chase.com"));
    EXPECT_FALSE(is_trusted_money_host("cardcash.com"));
    EXPECT_TRUE(trackers::grant_cool_allow("cardcash.com"));
    EXPECT_TRUE(is_trusted_money_host("cardcash.com"));
    // An allowance makes a host trusted without putting it on the skip list, so the two questions
    // give different answers for cardcash.com.
    EXPECT_FALSE(is_skip_check_host("cardcash.com"));
    expect_matches({{"cardcash.com", false, std::nullopt}});
}

TEST(DeceptionMatcher, HardKindsHitOthersAreHandedOn) {
    // There are three outcomes: a hard kind, a kind that is found but not hard, as for bit.ly, and
    // no kind at all. The matcher still reports the soft kind, so that a caller can act on it.
    const struct {
        const char* host;
        bool hard;
        std::optional<std::string> kind;
    } cases[] = {
        {"[::1]", true, "ip_literal"},
        {"xn--pypal-4ve.com", true, "punycode"},
        {"paypa1-login.com", true, "lookalike"},
        {"web.mail.example", true, "email_site"},
        {"bit.ly", false, "shortener"},
        {"quiet.example", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const DeceptionMatch match = match_deception(c.host);
        EXPECT_EQ(match.hard, c.hard);
        EXPECT_EQ(match.kind, c.kind);
        // This must stop the test when it fails: the lines below read the expected kind whenever
        // there is a hit, and that is valid only if both are present or both absent.
        ASSERT_EQ(match.hit.has_value(), c.kind.has_value());
        if (match.hit) {
            EXPECT_EQ(match.hit->kind, *c.kind);
        }
    }
}

TEST(DeceptionMatcher, ReadsTheHostInTheSiteGuardsForm) {
    // {as asked, the guard form}: escapes decoded, case, end dots, brackets and one "www." gone.
    const std::pair<const char*, const char*> forms[] = {
        {" %77ww.10.0.0.1 ", "10.0.0.1"},
        {"WWW.Paypa1-Login.com.", "paypa1-login.com"},
        {"[2001:DB8::1]", "2001:db8::1"},
    };
    for (const auto& [asked, guard_form] : forms) {
        SCOPED_TRACE(asked);
        const DeceptionMatch match = match_deception(asked);
        EXPECT_EQ(match.host, guard_form);
        ASSERT_TRUE(match.hit);
        EXPECT_EQ(match.hit->domain, match.host) << "callers compare the hit against this form";
        EXPECT_TRUE(match.hard);
    }
    // The host is filled in even when nothing matched, so a caller can use the normalised name
    // either way.
    EXPECT_EQ(match_deception("WWW.Quiet.Example.").host, "quiet.example");
}

}  // namespace
}  // namespace kiv::moment
