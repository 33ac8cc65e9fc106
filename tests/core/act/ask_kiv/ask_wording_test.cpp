// Ask Kiv's sentence pickers over tables of hold words and look markers: the why sentences in
// table order with the surface and plain line first, the walk-through rules in their order, the
// marker phrases and their joining, and the name-date sentence at its day and month edges.
#include "core/act/ask_kiv/ask_wording.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::act::ask_kiv {
namespace {

using Lines = std::vector<std::string>;

// Signals alone are enough for most cases. The surface and the plain line default to empty, which
// adds no sentence for them.
HoldFacts with_signals(std::vector<std::string> signals, std::string surface = {},
                       std::string plain = {}) {
    HoldFacts facts;
    facts.has_hold = true;
    facts.moment_signals = std::move(signals);
    facts.check_surface = std::move(surface);
    facts.plain = std::move(plain);
    return facts;
}

TEST(AskWording, WhySentencesComeSurfaceFirstThenPlainThenTableOrderAtMostFour) {
    struct Case {
        const char* name;
        HoldFacts facts;
        Lines expected;
    };
    // The surface is matched whatever its case, so "PAY" works, and the two dots after the
    // landlord become one. In the crowded case a single signal string holds five words. The first
    // four each light a row, and "delivery" gets no sentence because the limit is reached.
    const std::vector<Case> cases = {
        {"surface, plain and a gift signal",
         with_signals({"gift"}, "PAY", "Paying the landlord.."),
         {"This page doesn’t look like the real place to pay.", "Paying the landlord.",
          "Someone is pushing gift cards."}},
        {"crypto lights two rows",
         with_signals({"crypto"}),
         {"This page wants wallet access.", "Someone is pushing crypto."}},
        {"a fragment hits inside a longer word",
         with_signals({"redirect_chain"}),
         {"The link bounced across several sites."}},
        {"the walk stops at four",
         with_signals({"kit_warn investment romance tech_support delivery"}),
         {"This page looks like a scam kit.", "This page looks like an investment rush.",
          "This page looks like a romance money ask.",
          "This page looks like a tech-support scare."}},
        {"a plain line equal to a table sentence is written once",
         with_signals({"remote"}, {}, "Someone else is on this PC"),
         {"Someone else is on this PC."}},
        {"nothing known", HoldFacts{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(why_lines_from(c.facts), c.expected);
    }
}

// Rules match on groups of words rather than one exact signal: "money" and "wire" both count as
// pay, "installer" as download, "punycode" and "clone" as lookalike. Since the first rule that
// holds wins, moving a rule changes the answers for holds that fit several.
TEST(AskWording, TheScriptIdNamesItsSentenceElseTheFirstRuleThatHoldsPicksOne) {
    struct Case {
        const char* name;
        HoldFacts facts;
        std::optional<std::string> expected;
    };
    HoldFacts named;
    // The mixed case shows that a script id is looked up without regard to capitals. This hold has
    // no signals, so no rule could have picked the sentence.
    named.script_id = "Remote_Money";
    HoldFacts support;
    // Sets the rail and the reason but no signals, so the support rule has to read those two
    // fields as well.
    support.rails = {"remote"};
    support.reason = "verify your account";
    HoldFacts pay_surface;
    pay_surface.check_surface = "pay";
    // The chain case would also satisfy the remote-and-pay rule further down, so it proves the
    // order. "clipboard_gift" is one signal that meets both halves of its rule, the pasted code
    // and the payment. Pay or sensor alone meets just one half and gives no sentence.
    const std::vector<Case> cases = {
        {"a known script id", named, "This is the remote-tool-near-money walk-through."},
        {"chain beats every other rule", with_signals({"redirect_chain", "remote", "pay"}),
         "This looks like a stacked link → pay → download rush."},
        {"a kit word", with_signals({"investment_rush"}),
         "This is the scam-kit walk-through Kiv Face sealed."},
        {"remote and pay", with_signals({"remote", "money"}),
         "This is the remote-tool-near-money walk-through."},
        {"lookalike and download", with_signals({"lookalike", "installer"}),
         "This is the fake-link-then-download walk-through."},
        {"lookalike and pay", with_signals({"punycode", "wire"}),
         "This is the fake-link-then-pay walk-through."},
        {"pasted gift and pay", with_signals({"clipboard_gift"}),
         "This is the paste-a-code-then-cash-out walk-through."},
        {"pasted code", with_signals({"clipboard", "code"}), "This is the paste-a-code rush."},
        {"hiding link", with_signals({"shortener"}), "This is the hiding-link walk-through."},
        {"brand echo", with_signals({"brand_mismatch"}),
         "The page says one brand; the address says another."},
        {"remote with support", support,
         "This looks like support theatre. Rush, then remote or money."},
        {"sensor with lookalike", with_signals({"sensor", "clone"}),
         "Sensors wanted in while something else looked rushed."},
        {"pay alone picks nothing", pay_surface, std::nullopt},
        {"sensor alone picks nothing", with_signals({"sensor"}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(match_script(c.facts), c.expected);
    }
}

// Takes pointers to the marker fields, so a case can name just the flags it lights. The others
// stay empty, which is different from being set to false.
moment::PageMarkers lit(std::initializer_list<std::optional<bool> moment::PageMarkers::*> flags) {
    moment::PageMarkers markers;
    for (auto flag : flags) markers.*flag = true;
    return markers;
}

TEST(AskWording, MarkerPhrasesAndTheSawSentences) {
    using M = moment::PageMarkers;
    // The flags are listed with login first, yet the phrases come out with the hurry first: the
    // order belongs to the phrase table, not to the caller.
    const M urgent_login = lit({&M::login_copy, &M::urgent_copy});
    // Six flags give four phrases. The password form and the login copy share "asking you to sign
    // in", and the brand mismatch, which has its own phrase in a case below, falls past the limit
    // of four.
    const M many = lit({&M::password_form, &M::login_copy, &M::money_copy, &M::gift_copy,
                        &M::crypto_copy, &M::brand_mismatch});
    // A look that could not see outranks its markers, so the lit urgent flag yields no phrase.
    M unseen = lit({&M::urgent_copy});
    unseen.could_not_see = true;
    EXPECT_EQ(marker_phrases(urgent_login),
              (Lines{"pushing you to hurry", "asking you to sign in"}));
    EXPECT_EQ(marker_phrases(many), (Lines{"asking you to sign in", "talking about payment",
                                           "pushing gift cards", "pushing crypto"}));
    EXPECT_EQ(marker_phrases(unseen), Lines{});
    EXPECT_EQ(marker_phrases(std::nullopt), Lines{});

    struct Case {
        const char* name;
        SawSource source;
        std::optional<M> markers;
        std::string depth;
        std::string expected;
    };
    const M mismatch = lit({&M::brand_mismatch});
    const M three = lit({&M::urgent_copy, &M::money_copy, &M::remote_copy});
    // For the public page the depth is judged before the markers: "could_not_see" gives its fixed
    // sentence even with two flags lit. Two phrases are joined with ", and", three with commas and
    // a final "and". When nothing is lit the two sources part ways: the public page still says
    // that it was read, while the screen gives an empty line.
    const std::vector<Case> cases = {
        {"public page not had", SawSource::public_page, urgent_login, "could_not_see",
         std::string(COULD_NOT_SEE_PUBLIC)},
        {"public page with two phrases", SawSource::public_page, urgent_login, "public_page",
         "The public page is pushing you to hurry, and asking you to sign in."},
        {"public page with three", SawSource::public_page, three, "public_page",
         "The public page is pushing you to hurry, talking about payment, and talking about "
         "remote access."},
        {"a mismatch keeps its capital", SawSource::public_page, mismatch, "public_page",
         "The public page is The name does not match the real brand."},
        {"public page read, nothing lit", SawSource::public_page, M{}, "public_page",
         std::string(REACH_PUBLIC)},
        {"only the name", SawSource::public_page, M{}, "name", std::string(REACH_NAME)},
        {"screen not seen", SawSource::screen, unseen, "", std::string(COULD_NOT_SEE_SCREEN)},
        {"no screen look", SawSource::screen, std::nullopt, "", std::string(COULD_NOT_SEE_SCREEN)},
        {"screen with one phrase", SawSource::screen, lit({&M::gift_copy}), "",
         "On the screen Kiv saw something pushing gift cards."},
        {"screen with nothing lit", SawSource::screen, M{}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page_saw_line(c.source, c.markers, c.depth), c.expected);
    }
}

TEST(AskWording, TheNameDateSentenceTurnsDaysIntoMonthsFromThirtyOne) {
    struct Case {
        std::optional<sense::NameDate> name_date;
        std::string expected;
    };
    // Builds a date that was seen with a known age. The last case below leaves the age out on
    // purpose, so it cannot use this helper.
    const auto seen = [](std::int64_t days) {
        return sense::NameDate{.seen = true, .age_days = days};
    };
    // Day 30 is the last one told in days. From 31 on, whole months are counted and the rest is
    // dropped, so 75 days reads as 2 months. A missed lookup has its own sentence, but no lookup
    // at all, or a seen date without an age, gives an empty line.
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {seen(0), "This name is 0 days old."},
        {seen(30), "This name is 30 days old."},
        {seen(31), "This name is 1 months old."},
        {seen(75), "This name is 2 months old."},
        {sense::NameDate{.miss = true}, "Kiv could not see this name's date."},
        {sense::NameDate{.seen = true}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(name_date_line(c.name_date), c.expected);
    }
}

}  // namespace
}  // namespace kiv::act::ask_kiv
