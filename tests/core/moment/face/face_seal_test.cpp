/*
 * Seals page decisions into a cache and checks when a kept one may answer again. Facts go through
 * seal, which either reuses the decision under their key or makes and keeps a new one, and
 * cache_get shows what is left. A warn outranks a cached walk, stays for later clean facts, and
 * gives way to a go-on or an ease. The last tests cover deeper looks: when one is worthwhile, and
 * how many fit in one window. Decisions and looks are both timed by the fake clock, so it is set
 * up before the first call.
 */
#include "core/moment/face/face_seal.h"

#include <gtest/gtest.h>

#include "core/moment/face/kit_extract.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "support/fake_clock.h"
#include "support/test_data.h"

namespace kiv::moment::page_face {
namespace {

Facts clean(std::string_view host, std::string_view source = "dns") {
    return hot_facts({.host = host, .source = source, .html = "<p>A quiet page of words</p>"});
}

// The flag is set after the facts are built, so host, source and page equal those of clean facts
// and both share one cache key.
Facts warned(std::string_view host, std::string_view source = "dns") {
    Facts facts = clean(host, source);
    facts.power_miner = true;
    return facts;
}

TEST(FaceSeal, ADecisionIsKeptTenMinutes) {
    test::FakeClock clock;
    Facts facts = clean("shop.example");
    EXPECT_EQ(seal(facts).action, Action::walk);
    facts.representation.password_form = true;  // unseen by a cache hit: the same key
    facts.take.password = true;
    ASSERT_TRUE(cache_get(facts));
    // One second past the lifetime, so the entry is out whichever way the exact limit counts.
    clock.advance(SEAL_TTL_SECONDS + 1);
    EXPECT_FALSE(cache_get(facts));
}

TEST(FaceSeal, AWarnReasonBeatsACachedWalkAndAWarnStays) {
    test::FakeClock clock;
    EXPECT_EQ(seal(clean("shop.example")).action, Action::walk);
    EXPECT_EQ(seal(warned("shop.example")).action, Action::warn);
    // The same key cached as warn stays warn for clean facts.
    EXPECT_EQ(seal(clean("shop.example")).action, Action::warn);
}

TEST(FaceSeal, AGoOnOrEaseSkipsACachedWarn) {
    test::FakeClock clock;
    EXPECT_EQ(seal(warned("shop.example")).action, Action::warn);
    Facts allowed = clean("shop.example");
    allowed.session_go_on = true;
    EXPECT_EQ(seal(allowed).action, Action::walk);
    // A second host keeps the ease case apart from the walk just sealed for shop.example.
    EXPECT_EQ(seal(warned("other.example")).action, Action::warn);
    Facts eased = clean("other.example");
    eased.ease = true;
    EXPECT_EQ(seal(eased).action, Action::walk);
}

TEST(FaceSeal, AWarnClearsTheHostsWalksOnly) {
    test::FakeClock clock;
    // The two entries and the later warn come from three sources and have separate keys. The
    // clipboard walk can therefore vanish only through clearing by host, and the fog decision
    // shows that other actions survive it.
    const Facts clipboard = clean("shop.example", "clipboard");
    Facts failed = hot_facts({.host = "shop.example", .source = "app", .get_failed = true});
    ASSERT_EQ(seal(clipboard).action, Action::walk);
    ASSERT_EQ(seal(failed).action, Action::fog);
    seal(warned("shop.example"));
    EXPECT_FALSE(cache_get(clipboard));
    EXPECT_TRUE(cache_get(failed));
}

TEST(FaceSeal, TheCacheIsBounded) {
    test::FakeClock clock;
    const Facts first = clean("h0.example");
    seal(first);
    // With h0 already sealed, the loop brings the number to one over the maximum. The clock stands
    // still, so h0 is lost to the bound and not to age.
    for (std::size_t i = 1; i <= SEAL_ENTRIES_MAX; ++i)
        seal(clean("h" + std::to_string(i) + ".example"));
    EXPECT_FALSE(cache_get(first));
    EXPECT_TRUE(cache_get(clean("h10.example")));
}

TEST(FaceSeal, DeeperLooksWhenThePageCouldChangeTheAnswer) {
    // No page has been read yet, so a look could still change the answer. A go-on, a warn reason
    // or a quiet tracker settles it beforehand, while a failed fetch leaves it open.
    Facts bare = hot_facts({.host = "shop.example"});
    EXPECT_TRUE(deepen_needed(bare));
    Facts go_on = bare;
    go_on.session_go_on = true;
    EXPECT_FALSE(deepen_needed(go_on));
    EXPECT_FALSE(deepen_needed(warned("shop.example")));
    Facts tracker = bare;
    tracker.quiet_tracker = true;
    EXPECT_FALSE(deepen_needed(tracker));
    EXPECT_FALSE(deepen_needed(hot_facts({.host = "www.paypal.com", .html = "<p>hello</p>"})));
    EXPECT_TRUE(deepen_needed(hot_facts({.host = "shop.example", .get_failed = true})));
}

// Looks allowed in one window under a settings file holding `settings`.
int looks_allowed(std::string_view settings) {
    const std::filesystem::path file = test::scratch_dir() / "settings.yaml";
    EXPECT_TRUE(write_file_atomic(file, settings).ok());
    platform::set_environment_default("KIV_CONFIG", file.string());
    int allowed = 0;
    // The bound of 20 ends the loop if the budget never runs out, and the test then fails on the
    // number instead of hanging.
    while (look_budget_ok() && allowed < 20) {
        note_look();
        ++allowed;
    }
    return allowed;
}

TEST(FaceSeal, TheLookBudgetNeverFallsBelowFourAMinute) {
    test::FakeClock clock;
    EXPECT_EQ(looks_allowed("performance:\n  look_cap_per_min: 2\n"), 4);
    // The looks were all noted at one instant. One second short of the window they still count; at
    // exactly the window's length they no longer do.
    clock.advance(LOOK_WINDOW_SECONDS - 1);
    EXPECT_FALSE(look_budget_ok());
    clock.advance(1);
    EXPECT_TRUE(look_budget_ok());
}

TEST(FaceSeal, TheLookBudgetFollowsTheSetting) {
    test::FakeClock clock;
    EXPECT_EQ(looks_allowed("performance:\n  look_cap_per_min: 6\n"), 6);
}

TEST(FaceSeal, TheLookBudgetDefaultsToEight) {
    test::FakeClock clock;
    // The file is valid but has no performance section, so the cap comes from the default.
    EXPECT_EQ(looks_allowed("hold: {}\n"), 8);
}

}  // namespace
}  // namespace kiv::moment::page_face
