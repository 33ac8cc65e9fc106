// The trap's records as they are served: the keys every result carries, the ones only some
// paths set, and the quick look inside; and the trap that decides nothing today.
#include "core/sense/trap.h"

#include <gtest/gtest.h>

#include "support/json_keys.h"

namespace kiv::sense {
namespace {

using Strings = std::vector<std::string>;

using test::keys_of;

// The expected lists are not alphabetical, so they fix the order in which keys are served as well
// as which keys are there. A new field that is written even when unset breaks this test.
TEST(TrapResult, AWalkServesOnlyTheKeysEveryResultCarries) {
    const Json out = TrapResult{}.to_json();
    EXPECT_EQ(keys_of(out),
              (Strings{"decision", "act", "surface", "starve", "check", "starve_hosts", "reasons",
                       "backed", "look", "niche", "intents", "you_ip", "site_ip"}));
    EXPECT_EQ(out["decision"], "walk");
    // The result itself serves a niche from the start, while the look inside it leaves the key out
    // until one is set.
    EXPECT_EQ(out["niche"], "unknown");
    EXPECT_EQ(keys_of(out["look"]), (Strings{"source", "host", "how", "ask", "audience",
                                             "why_place", "why_link", "hide", "error", "status"}));
    EXPECT_EQ(out["look"]["source"], "visit");
}

// Sets the optional fields so that their keys appear. They take fixed places among the constant
// keys instead of following them: cloaked_as, for example, comes between look and niche. The flags
// foresee and repel are served when true and left out when false.
TEST(TrapResult, ServesThePathFieldsWhenSet) {
    TrapResult result;
    result.decision = "starve";
    result.starve = true;
    result.starve_hosts = {"px.example"};
    result.cloaked_as = "metrics.example";
    result.category = "tracker";
    result.foresee = true;
    result.functions = {"login", "money"};
    result.page_stack_hint = "kit";
    result.alone_line = "You're not alone.";
    result.repel = true;
    result.look.hide = "cname:metrics.example";
    result.look.forgotten = true;
    result.look.learned = true;
    result.look.niche = "bank";
    result.look.intents = {"lookalike"};
    // The look holds its functions as one comma-joined text, while the result holds a list; the
    // two checks below keep these forms apart.
    result.look.functions = "login,money";
    result.look.page_stack_hint = "kit";
    const Json out = result.to_json();
    EXPECT_EQ(keys_of(out),
              (Strings{"decision",        "act",     "surface",   "starve",     "check",
                       "starve_hosts",    "reasons", "backed",    "look",       "cloaked_as",
                       "category",        "foresee", "functions", "niche",      "intents",
                       "page_stack_hint", "you_ip",  "site_ip",   "alone_line", "repel"}));
    EXPECT_EQ(out["starve_hosts"], Json::array({"px.example"}));
    EXPECT_EQ(out["functions"], Json::array({"login", "money"}));
    EXPECT_EQ(out["repel"], true);
    const Json& look = out["look"];
    EXPECT_EQ(look["hide"], "cname:metrics.example");
    for (const char* key :
         {"forgotten", "learned", "niche", "intents", "functions", "page_stack_hint"})
        EXPECT_TRUE(look.contains(key)) << key;
    EXPECT_EQ(look["functions"], "login,money");
}

// An empty optional means no decision, which differs from a result whose decision is "walk".
TEST(TrapResult, TheTrapDecidesNothingYet) {
    EXPECT_FALSE(notice({.host = "pay.example"}).has_value());
}

}  // namespace
}  // namespace kiv::sense
