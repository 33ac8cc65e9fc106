// The go-on allowance over the real state file: its length, the www twin, what readers skip,
// and grants that land at the same time as other writes of the state.
#include "core/trackers/verdict/session_allow.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/moment/score/moment_score.h"
#include "core/moment/score/rush_probe.h"
#include "core/persist/app_state.h"
#include "core/trackers/verdict/money_trust.h"
#include "support/fake_clock.h"

namespace kiv::trackers::session_allow {
namespace {

TEST(SessionAllow, AGrantStoresTheHostAndItsWwwTwinForAtLeast60s) {
    test::FakeClock clock;
    const double t = clock.now();
    // The requested 10 s is raised to the floor, and both names are stored with the same expiry, t
    // + 60.
    EXPECT_TRUE(grant(" Shop.Example. ", 10));
    EXPECT_EQ(persist::get(persist::state::SESSION_GO_ON),
              (Json{{"shop.example", t + 60}, {"www.shop.example", t + 60}}));
    EXPECT_TRUE(is_allowed("www.shop.example"));
    EXPECT_TRUE(is_allowed("SHOP.example"));
    EXPECT_FALSE(is_allowed("cdn.shop.example")) << "a sub-name is another host";
    clock.advance(60);
    EXPECT_FALSE(is_allowed("shop.example"));

    // Granted by its www name, the pair still includes the bare one. The clock stands at t + 60
    // and the default length is 28800 s, so both end at t + 28860.
    EXPECT_TRUE(grant("www.bank.example"));
    EXPECT_EQ(snapshot(), (std::map<std::string, double>{{"bank.example", t + 60 + 28800},
                                                         {"www.bank.example", t + 60 + 28800}}));
    clock.advance(28799);
    // One second before the end.
    EXPECT_TRUE(is_allowed("bank.example"));
    // Read from the stored state and not through snapshot, so the ended entry is shown to be gone
    // from the store and not just left out on reading.
    EXPECT_FALSE(persist::get(persist::state::SESSION_GO_ON).contains("shop.example"))
        << "ended ones are dropped";
}

TEST(SessionAllow, EmptyDotlessAndMalformedAllowancesGiveNothing) {
    test::FakeClock clock;
    EXPECT_FALSE(grant(""));
    EXPECT_FALSE(grant("localhost"));
    // A refused grant leaves no entry behind.
    EXPECT_EQ(persist::get(persist::state::SESSION_GO_ON), Json::object());
    EXPECT_FALSE(is_allowed(""));

    // The host's name is in the array, but without an expiry it allows nothing.
    persist::patch(persist::state::SESSION_GO_ON, Json::array({"shop.example"}));
    EXPECT_FALSE(is_allowed("shop.example"));
    EXPECT_TRUE(snapshot().empty());
    // One bad value spoils only its own entry; the host beside it stays allowed.
    persist::patch(persist::state::SESSION_GO_ON,
                   Json{{"shop.example", "tomorrow"}, {"bank.example", clock.now() + 5}});
    EXPECT_FALSE(is_allowed("shop.example"));
    // Only the bare name was stored here, so the reader must try the twin by itself and cannot
    // count on grant having written both.
    EXPECT_TRUE(is_allowed("www.bank.example"));
    EXPECT_TRUE(grant("shop.example")) << "a malformed store is replaced";
    EXPECT_TRUE(is_allowed("shop.example"));
}

TEST(SessionAllow, AnEndedAllowanceNoLongerLetsTheHostOrItsTwinThrough) {
    test::FakeClock clock;
    ASSERT_TRUE(grant("shop.example"));
    ASSERT_TRUE(grant("bank.example"));
    // Named by its twin, the pair ends with its cool allowance; the other host keeps its own.
    EXPECT_TRUE(end("WWW.Shop.Example"));
    for (const char* host : {"shop.example", "www.shop.example"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(is_allowed(host));
        EXPECT_FALSE(is_cool_allowed(host));
    }
    EXPECT_TRUE(is_allowed("bank.example"));
    // The two left are bank.example and its www twin.
    EXPECT_EQ(snapshot().size(), 2u);
    EXPECT_FALSE(end("shop.example")) << "nothing left to end";
    EXPECT_FALSE(end(""));

    // An allowance that ran out is not ended again.
    clock.advance(SESSION_SECONDS);
    // The clock has moved by exactly the default length, so the expiry equals now and there is
    // nothing live to end.
    EXPECT_FALSE(end("bank.example"));
}

// Both calls in the loop write the same state under different keys. If one wrote back an older
// copy of the whole state, a grant or a signal of another thread would vanish. There is no fake
// clock here; the default of 28800 s far outlasts the test.
TEST(SessionAllow, GrantsMadeWhileTheScoreWritesItsRingAllSurvive) {
    // A fixed answer keeps the signals from depending on the machine the test runs on.
    moment::use_rush_probe([] { return false; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                const std::string host = "h" + std::to_string(t * 10 + i) + ".example";
                EXPECT_TRUE(grant(host));
                moment::record_signal("host", host, "gift");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(is_allowed("h" + std::to_string(i) + ".example"));
    // 40 hosts with two names each make 80 entries, and one signal per host makes 40 in the ring.
    EXPECT_EQ(persist::get(persist::state::SESSION_GO_ON).size(), 80u);
    EXPECT_EQ(persist::get(persist::state::MOMENT_RING).size(), 40u);
    // Taken out only after the join, when no thread of this test can still be using it.
    moment::use_rush_probe(nullptr);
}

}  // namespace
}  // namespace kiv::trackers::session_allow
