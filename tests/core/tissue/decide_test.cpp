/*
 * Checks how facts about a link become one of four decisions: walk, check, starve or
 * could_not_see. One path hands facts straight to resolve; the other gives from_trap a raw trap
 * result, which is first turned into such facts, and both return the same kind of verdict. Tables
 * pin the decision and the ordered reasons case by case, and separate tests cover the cleaning of
 * facts, the signals and the openings. Each case builds its own input, so the cases can run in any
 * order.
 */
#include "core/tissue/decide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::tissue {
namespace {

using Strings = std::vector<std::string>;

// One row of the resolve table. The reasons are compared as an ordered list, so a change in order
// fails just as a missing fact does.
struct FusionCase {
    const char* name;
    // Fields left out keep their defaults. The empty ask walks instead of giving could_not_see, so
    // seen must default to true.
    DecideAsk ask;
    const char* decision;
    Strings reasons;
    // Not the same as having reasons: the safe host with a forced ripple is backed with an empty
    // list.
    bool backed;
    // Independent of the decision: a safe tracker walks and a lookalike with a tracker is a check,
    // yet both are hidden.
    bool hide;
};

// Earlier rules win. A tracker alone starves, but an unseen look with a tracker is could_not_see,
// and a lookalike with a tracker is a check. A hard fact such as money_pattern starves alone and
// becomes a check in a stack, while a known host walks and still lists it.
TEST(DecideResolve, TheFusionWalksItsRulesInOrder) {
    // How-words such as dns, clipboard and tab walk by themselves, even in a stack, and vanish
    // from the reasons beside a hard fact: dns, tracker, tab leaves only tracker. A forced ripple
    // lifts a safe host from walk to check but leaves a junk landing at starve. Reasons stop at
    // six, so a7 is dropped from the last case.
    const FusionCase cases[] = {
        {"nothing at all", {}, "walk", {}, false, false},
        {"an unseen look",
         {.seen = false, .danger_facts = {"tracker"}},
         "could_not_see",
         {"tracker"},
         true,
         true},
        {"how-words alone",
         {.danger_facts = {"dns", "clipboard"}},
         "walk",
         {"dns", "clipboard"},
         true,
         false},
        {"how-words in a stack",
         {.danger_facts = {"dns", "clipboard"}, .stack = true},
         "walk",
         {"dns", "clipboard"},
         true,
         false},
        {"a cname hide name",
         {.danger_facts = {"cname:edge.cdn.example"}},
         "starve",
         {"cname_hide"},
         true,
         true},
        {"a lookalike", {.danger_facts = {"lookalike"}}, "check", {"lookalike"}, true, false},
        {"a lookalike with a tracker",
         {.danger_facts = {"lookalike", "tracker"}},
         "check",
         {"lookalike", "tracker"},
         true,
         true},
        {"a tracker", {.danger_facts = {"tracker"}}, "starve", {"tracker"}, true, true},
        {"an address only seen", {.danger_facts = {"ip_seen"}}, "check", {"ip_seen"}, true, false},
        {"an address only seen among junk",
         {.danger_facts = {"ip_seen"}, .junk = true},
         "starve",
         {"ip_seen"},
         true,
         true},
        {"a hard fact without a stack",
         {.danger_facts = {"money_pattern"}},
         "starve",
         {"money_pattern"},
         true,
         false},
        {"a hard fact in a stack",
         {.danger_facts = {"money_pattern"}, .stack = true},
         "check",
         {"money_pattern"},
         true,
         false},
        {"a safe tracker",
         {.safe = true, .danger_facts = {"tracker"}},
         "walk",
         {"tracker"},
         true,
         true},
        {"a safe host with a forced ripple",
         {.safe = true, .force_ripple = true},
         "check",
         {},
         true,
         false},
        {"a known host",
         {.danger_facts = {"money_pattern"}, .known_ok = true},
         "walk",
         {"money_pattern"},
         true,
         false},
        {"how-words beside a hard fact",
         {.danger_facts = {"dns", "tracker", "tab"}},
         "starve",
         {"tracker"},
         true,
         true},
        {"a bare land mark", {.danger_facts = {"land:"}}, "check", {"land:"}, true, false},
        {"a forced ripple on a junk landing",
         {.danger_facts = {"phone_home", "ip_seen"}, .force_ripple = true},
         "starve",
         {"phone_home", "ip_seen"},
         true,
         true},
        {"seven hard facts",
         {.danger_facts = {"a1", "a2", "a3", "a4", "a5", "a6", "a7"}},
         "starve",
         {"a1", "a2", "a3", "a4", "a5", "a6"},
         true,
         false},
    };
    for (const FusionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecideVerdict verdict = resolve(c.ask);
        EXPECT_EQ(to_text(verdict.decision), c.decision);
        EXPECT_EQ(verdict.reasons, c.reasons);
        EXPECT_EQ(verdict.backed, c.backed);
        EXPECT_EQ(verdict.hide, c.hide);
        // Junk in the signals and in the openings must agree with hide, whether it came from a
        // fact or from the junk flag of the ask.
        EXPECT_EQ(verdict.signals.junk, c.hide);
        EXPECT_EQ(verdict.openings.junk, c.hide);
        // The four flags restate the decision, so exactly one of them is set in each case.
        EXPECT_EQ(verdict.starve, verdict.decision == Decision::starve);
        EXPECT_EQ(verdict.check, verdict.decision == Decision::check);
        EXPECT_EQ(verdict.walk, verdict.decision == Decision::walk);
        EXPECT_EQ(verdict.could_not_see, verdict.decision == Decision::could_not_see);
        // Only a check takes the center; starve and could_not_see stay in the periphery like a
        // walk.
        EXPECT_EQ(verdict.calm, verdict.check ? "center" : "periphery");
    }
}

TEST(DecideResolve, FactsAreSplitTrimmedAndFoldedInOrderWithoutRepeats) {
    // Commas and bars both separate facts. The first text gives lookalike, with its land: prefix
    // removed, and cloak from hide:px.example. The second repeats both in other spellings and adds
    // nothing. The two cname entries fold into one cname_hide, the text of bare separators gives
    // nothing, and land: with nothing after it is kept as it stands.
    const DecideVerdict verdict = resolve({.danger_facts = {
                                               " Land:Lookalike | hide:px.example ",
                                               "cloak:other.example,LOOKALIKE",
                                               "cname:a.example|cname:b.example",
                                               ",, |",
                                               "land:",
                                               "",
                                           }});
    EXPECT_EQ(verdict.reasons, (Strings{"lookalike", "cloak", "cname_hide", "land:"}));
    // A cloak beside a land fact still reaches the person.
    EXPECT_EQ(verdict.decision, Decision::check);
    // The cloak and cname facts still mark the link for hiding, although the decision is a check
    // and not a starve.
    EXPECT_TRUE(verdict.hide);
}

TEST(DecideResolve, TheSignalsAndOpeningsSayWhatTheFusionSaw) {
    const DecideVerdict check = resolve({.danger_facts = {"lookalike"},
                                         .stack = true,
                                         .openings = {.clipboard = true, .lookalike = true}});
    EXPECT_TRUE(check.signals.seen);
    EXPECT_FALSE(check.signals.safe);
    EXPECT_TRUE(check.signals.danger);
    EXPECT_FALSE(check.signals.junk);
    EXPECT_TRUE(check.signals.stack);
    // The ask leaves force_ripple unset, so this signal reports what the fusion settled on and is
    // no plain copy of the input.
    EXPECT_TRUE(check.signals.force_ripple);
    EXPECT_TRUE(check.openings.clipboard);
    EXPECT_TRUE(check.openings.lookalike);
    EXPECT_FALSE(check.openings.junk);

    // A safe host loses the lookalike opening even when the moment must reach the person.
    const DecideVerdict safe = resolve(
        {.safe = true, .force_ripple = true, .openings = {.lookalike = true, .sensors = true}});
    EXPECT_EQ(safe.decision, Decision::check);
    EXPECT_TRUE(safe.signals.safe);
    EXPECT_FALSE(safe.signals.danger);
    EXPECT_FALSE(safe.openings.lookalike);
    EXPECT_TRUE(safe.openings.sensors);
}

TEST(DecideCover, SetsEveryFlagSetInEither) {
    // The two sides share stack and otherwise set different flags, so the result must be a union.
    // Flags set on neither side stay false.
    const DecideOpenings covered =
        cover({.clipboard = true, .stack = true}, {.remote = true, .stack = true, .sensors = true});
    EXPECT_TRUE(covered.clipboard);
    EXPECT_FALSE(covered.lookalike);
    EXPECT_TRUE(covered.remote);
    EXPECT_TRUE(covered.stack);
    EXPECT_FALSE(covered.junk);
    EXPECT_TRUE(covered.sensors);
}

// Leaves out the backed and hide columns, since this table is about which facts the trap result
// yields and the decision they lead to.
struct TrapCase {
    const char* name;
    TrapAsk trap;
    const char* decision;
    Strings reasons;
};

// Facts weigh against a poor look. A failed fetch with nothing found is could_not_see, but a
// cloaked fetch that still gave lookalike is a check. A look whose status says could_not_see keeps
// that decision even with a fact, and the fact stays in the reasons.
TEST(DecideFromTrap, TheTrapResultBecomesFactsStepByStep) {
    // A money word needs a stack: gift alone is dropped and walks, while in a bank stack it stays
    // and wire is added. A copied link loses its soft facts, so fresh and young give way to
    // clipboard and a walk, but in a bank stack young stays, wire joins it and clipboard is left
    // out.
    const TrapCase cases[] = {
        {"an empty result", {}, "walk", {}},
        {"a failed fetch with nothing found",
         {.look = {.error = "fetch_fail"}},
         "could_not_see",
         {}},
        {"a cloaked fetch with a fact still seen",
         {.reasons = {"lookalike"}, .look = {.error = "cloaked"}},
         "check",
         {"lookalike"}},
        {"a look that could not see",
         {.reasons = {"lookalike"}, .look = {.status = "could_not_see"}},
         "could_not_see",
         {"lookalike"}},
        {"a money word alone", {.reasons = {"gift"}}, "walk", {}},
        {"a money word in a bank stack",
         {.reasons = {"gift"}, .niche = "Bank", .look = {.how = "dns"}, .stack = true},
         "check",
         {"gift", "wire"}},
        {"a money word in a stack outside money niches",
         {.reasons = {"wire"}, .stack = true},
         "check",
         {"wire"}},
        {"a cname hide",
         {.reasons = {"cname_hide", "tracker"},
          .act = "hide",
          .starve = true,
          .decision = Decision::starve,
          .cloaked_as = "edge.cdn.example",
          .category = "tracker",
          .look = {.hide = "cname:edge.cdn.example"}},
         "starve",
         {"cname_hide", "tracker", "hide"}},
        {"a bare cloak name of an ad",
         {.cloaked_as = "ads.example", .category = "AD"},
         "starve",
         {"cname_hide", "ad"}},
        {"a shape hide", {.look = {.hide = "shape:px.example"}}, "starve", {"shape_hide"}},
        {"a cloak already named",
         {.reasons = {"hide:x.example"}, .cloaked_as = "x.example"},
         "starve",
         {"cloak"}},
        {"a malware category is junk without a fact",
         {.reasons = {"odd"}, .category = "malware"},
         "starve",
         {"odd"}},
        {"a copied link with a soft fact",
         {.reasons = {"fresh", "young"}, .look = {.how = "clipboard"}},
         "walk",
         {"clipboard"}},
        {"a copied link in a bank stack keeps its facts",
         {.reasons = {"young"}, .niche = "bankish", .look = {.how = "clipboard"}, .stack = true},
         "check",
         {"young", "wire"}},
        {"a short link to a lookalike",
         {.reasons = {"lookalike"}, .look = {.how = "shortener"}},
         "check",
         {"lookalike"}},
        {"a foreseen page with functions",
         {.functions = {" Login ", " "}, .foresee = true},
         "check",
         {"login", "foresee", "functions"}},
        {"a punycode place", {.look = {.why_place = "Punycode"}}, "check", {"punycode"}},
        {"intents without money or shop words",
         {.intents = {"shop", "giveaway"}, .look = {.intents = {"bank", "Crypto", " "}}},
         "starve",
         {"giveaway"}},
        {"a safe host with a lookalike",
         {.reasons = {"lookalike"}, .safe = true},
         "check",
         {"lookalike"}},
        {"a safe tracker", {.category = "tracker", .safe = true}, "walk", {"tracker"}},
    };
    // Added facts follow the given ones, as in cname_hide, tracker, hide, where the category
    // repeats a fact and the act comes last. A cloak name adds cname_hide only if no cloak is
    // named yet, so hide:x.example yields just cloak. Functions are trimmed and lowered, blanks
    // are skipped, and foresee and functions follow. Of the intents shop, giveaway, bank and
    // Crypto, only giveaway becomes a fact.
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecideVerdict verdict = from_trap(c.trap);
        EXPECT_EQ(to_text(verdict.decision), c.decision);
        EXPECT_EQ(verdict.reasons, c.reasons);
    }
}

TEST(DecideFromTrap, TheOpeningsComeFromTheLookAndTheFacts) {
    // Each opening here has its own source: clipboard from how the link came, lookalike from the
    // clone place, remote from the reasons and stack from the flag. Nothing in the input is junk
    // or touches a sensor, so those two stay closed.
    const DecideVerdict copied = from_trap(
        {.reasons = {"remote"}, .look = {.how = "clipboard", .why_place = "clone"}, .stack = true});
    EXPECT_TRUE(copied.openings.clipboard);
    EXPECT_TRUE(copied.openings.lookalike);
    EXPECT_TRUE(copied.openings.remote);
    EXPECT_TRUE(copied.openings.stack);
    EXPECT_FALSE(copied.openings.junk);
    EXPECT_FALSE(copied.openings.sensors);

    // No reasons are given at all. The off_chrome ask alone opens remote, and the cname hide in
    // the look alone is enough for junk and for hide.
    const DecideVerdict chat =
        from_trap({.look = {.ask = "off_chrome", .hide = "cname:x.example"}});
    EXPECT_TRUE(chat.openings.remote);
    EXPECT_TRUE(chat.openings.junk);
    EXPECT_FALSE(chat.openings.clipboard);
    EXPECT_TRUE(chat.hide);
}

}  // namespace
}  // namespace kiv::tissue
