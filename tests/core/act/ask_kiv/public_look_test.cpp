// The public look of a held site through a fake fetch that counts its calls: a look that read
// the page or could not is kept for its hold, so the next ask fetches nothing, while a look that
// stopped at the name is kept nowhere and is asked again.
#include "core/act/ask_kiv/public_look.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::act::ask_kiv {
namespace {

// Stands in for the network: it answers with the given depth and body and records each call, so
// the tests can count fetches and see what the gate was asked.
struct CountingFetch {
    std::string depth;
    std::string body;
    std::vector<std::string> urls;
    std::vector<std::string> gates;

    PublicFetch fetch() {
        // The returned function holds a pointer to this object, so the object must stay alive and
        // in place for as long as the function may be called.
        return [this](std::string_view url, const sense::GateAsk& ask) {
            urls.emplace_back(url);
            gates.emplace_back(std::string(ask.gate) + "|" + std::string(ask.source) + "|" +
                               std::string(ask.hostname) + (ask.look_spiked ? "|spiked" : ""));
            sense::ReachRecord reach;
            reach.depth = depth;
            // An empty body leaves reach.fetch unset, which models a look that brought no page
            // back. The fake never sets gate, allowed or host, so the values checked later in the
            // stored look do not come from here.
            if (!body.empty()) {
                reach.fetch.emplace();
                reach.fetch->body = body;
            }
            return reach;
        };
    }
};

TEST(PublicLook, ALookThatReachedAnAnswerIsKeptForItsHoldAndNotFetchedAgain) {
    struct Case {
        const char* name;
        std::string depth;
        std::string body;
        // One fetch over two asks means the second ask was served from the kept look; two means
        // nothing was kept and the site was asked again.
        std::size_t fetches_over_two_asks;
        bool kept;
        std::string saw_depth;
    };
    const std::vector<Case> cases = {
        {"the page was read", "public_page", "<title>Act fast</title>Pay now, act fast", 1, true,
         "public_page"},
        {"the page did not come back", "could_not_see", "", 1, true, "could_not_see"},
        {"a practice host stops at the name", "name", "", 2, false, "name"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moment::MoneyPause hold;
        // Stored looks are found by hold id and outlive a loop pass, so each case takes a fresh id
        // and domain, such as hold-1 with shop1.example. A shared id would let one case answer for
        // the next.
        hold.id = "hold-" + std::to_string(++n);
        hold.domain = "shop" + std::to_string(n) + ".example";
        CountingFetch fake{.depth = c.depth, .body = c.body};
        for (int ask = 0; ask < 2; ++ask) {
            // The facts are gathered anew on each ask, so the second pass can show markers only
            // through what the first one stored. The depth and marker checks must hold on both
            // passes.
            const HoldFacts facts =
                ensure_public_look(gather_hold_facts({}, {}, hold), hold.id, fake.fetch());
            EXPECT_EQ(facts.reach_depth, c.saw_depth);
            EXPECT_EQ(facts.public_markers.has_value(), c.kept);
        }
        EXPECT_EQ(fake.urls.size(), c.fetches_over_two_asks);
        EXPECT_EQ(fake.urls.front(), "https://" + hold.domain + "/");
        // The hold carries only an id and a domain, so the gate name, the source and the spiked
        // mark are added by ensure_public_look itself.
        EXPECT_EQ(fake.gates.front(), "kiv_check|ask_kiv|" + hold.domain + "|spiked");
        const std::optional<StoredLook> stored = stored_public_look(hold.id);
        ASSERT_EQ(stored.has_value(), c.kept);
        // A look that stopped at the name stored nothing, so there is no record to inspect.
        if (!stored) continue;
        EXPECT_EQ(stored->reach.depth, c.depth);
        EXPECT_EQ(stored->reach.gate, "kiv_check");
        EXPECT_TRUE(stored->reach.allowed);
        EXPECT_EQ(stored->reach.host, hold.domain);
        if (c.depth == "public_page") {
            EXPECT_EQ(stored->markers.urgent_copy, true);
            EXPECT_EQ(stored->markers.title, "Act fast");
        } else {
            // A failed look is stored too, with markers that say so, which is what spares the
            // second fetch.
            EXPECT_EQ(stored->markers.could_not_see, true);
        }
    }
}

TEST(PublicLook, NothingIsFetchedWithoutAHoldOrAHost) {
    CountingFetch fake{.depth = "public_page"};
    // The first call has a host but no hold, the second a hold but no domain. Both share one fake,
    // so the single check that urls is empty covers the two of them.
    EXPECT_FALSE(
        ensure_public_look(gather_hold_facts("shop.example", {}, std::nullopt), "", fake.fetch())
            .public_markers);
    moment::MoneyPause hostless;
    hostless.id = "no-host";
    EXPECT_FALSE(ensure_public_look(gather_hold_facts({}, {}, hostless), hostless.id, fake.fetch())
                     .public_markers);
    EXPECT_TRUE(fake.urls.empty());
}

}  // namespace
}  // namespace kiv::act::ask_kiv
