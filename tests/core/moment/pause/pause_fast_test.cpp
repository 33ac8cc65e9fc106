// The verdict cache of the pause question: the key twins, the names it never asks about, both
// lifetimes on the fake clock, the 4000-host bound with its least-recently-used order, flushing
// a host's family, and peeks and flushes from several threads at once.
#include "core/moment/pause/pause_fast.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/moment/score/rush_probe.h"
#include "support/fake_clock.h"

namespace kiv::moment::pause_fast {
namespace {

// Every test installs a fake clock and a rush probe first, then drives the cache through its free
// functions: remember stores a verdict, peek reads one, flush drops a host's family or everything,
// and size counts what is held. Those functions share one cache, so entries left by one call shape
// the next. Keying decides which spellings meet in one entry, skipping decides which names never
// enter, and the paused flag picks the lifetime. Time moves only when a test advances the clock,
// so expiry is checked to the millisecond.
const PauseVerdict PAUSED{true, "sketchy_money:giftcards", true};
const PauseVerdict QUIET_WITH_REASON{false, "fresh", false};

// Asking is not passive: a peek makes the host the most recently used and removes an entry that
// has expired. A skipped name also reports used, so true proves a stored entry only for hosts that
// skip_host lets through.
bool cached(std::string_view host) { return peek(host).used; }

TEST(PauseFast, ANameItsWwwTwinAndItsDottedTwinShareOneEntry) {
    test::FakeClock clock;
    use_rush_probe([] { return false; });
    remember("www.Shop.Example.", PAUSED);
    EXPECT_EQ(size(), 1u);
    for (const char* twin :
         {"shop.example", "www.shop.example", "SHOP.EXAMPLE..", " shop.example "}) {
        SCOPED_TRACE(twin);
        const CachedAnswer answer = peek(twin);
        ASSERT_TRUE(answer.used);
        ASSERT_TRUE(answer.verdict.has_value());
        EXPECT_TRUE(answer.verdict->paused);
        EXPECT_EQ(answer.verdict->reason, PAUSED.reason);
        EXPECT_TRUE(answer.verdict->block);
    }
    EXPECT_EQ(cache_key("www.www.shop.example"), "www.shop.example") << "one www. only";
    EXPECT_FALSE(cached("cdn.shop.example")) << "a sub-name is another entry";
}

TEST(PauseFast, LocalNamesAreAnsweredQuietAndNeverKeptEvenInARush) {
    test::FakeClock clock;
    struct Case {
        bool rush;
        const char* host;
        bool skipped;
    };
    const Case cases[] = {
        {false, "", true},
        {false, "printer", true},
        {false, "localhost", true},
        {false, "LOCALHOST.", true},
        {false, "broadcasthost", true},
        {false, "nas.local", true},
        {false, "www.paypal.com", true},
        {false, "shop.example", false},
        {true, "printer", true},
        {true, "localhost", true},
        {true, "nas.local", true},
        {true, "www.paypal.com", false},
        {true, "shop.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.rush ? " in a rush" : ""));
        // The flag is copied into the probe, so the probe holds no reference to the loop's case.
        use_rush_probe([rush = c.rush] { return rush; });
        // The exact size checks below need an empty cache for each case.
        flush();
        EXPECT_EQ(skip_host(c.host), c.skipped);
        remember(c.host, PAUSED);
        EXPECT_EQ(size(), c.skipped ? 0u : 1u);
        const CachedAnswer answer = peek(c.host);
        // Used is true on both paths: a kept host answers from its entry, and a skipped one gets a
        // ready quiet verdict with nothing stored.
        EXPECT_TRUE(answer.used);
        ASSERT_TRUE(answer.verdict.has_value());
        EXPECT_EQ(answer.verdict->paused, !c.skipped)
            << "a skipped name answers (false, none, false)";
        EXPECT_EQ(answer.verdict->reason.has_value(), !c.skipped);
    }
}

TEST(PauseFast, APausedVerdictLives8sAndEveryOtherOne45s) {
    test::FakeClock clock;
    use_rush_probe([] { return false; });
    remember("pay.example", PAUSED);
    remember("quiet.example", PauseVerdict{});
    // This verdict has a reason but is not paused, so surviving to 45 s shows that the paused
    // flag, not the presence of a reason, picks the lifetime.
    remember("fresh.example", QUIET_WITH_REASON);
    clock.advance(8);
    EXPECT_TRUE(cached("pay.example")) << "alive up to its expiry";
    clock.advance(0.001);
    EXPECT_FALSE(cached("pay.example"));
    EXPECT_EQ(size(), 2u) << "the expired entry is removed when peeked";
    // 8 + 0.001 + 36.999 puts the clock exactly 45 s after the writes, the last moment the quiet
    // entries may still answer.
    clock.advance(45 - 8.001);
    EXPECT_TRUE(cached("quiet.example"));
    EXPECT_EQ(peek("fresh.example").verdict->reason, QUIET_WITH_REASON.reason);
    clock.advance(0.001);
    EXPECT_FALSE(cached("quiet.example"));
    EXPECT_FALSE(cached("fresh.example"));

    remember("pay.example", PAUSED);
    clock.advance(5);
    // The second write replaces the verdict and its lifetime: made at 5 s with 45 s to live, it
    // lasts until 50 s and is read at 45 s. The first write alone would have ended at 8 s.
    remember("pay.example", QUIET_WITH_REASON);
    clock.advance(40);
    EXPECT_TRUE(cached("pay.example")) << "remembering again restarts the lifetime";
}

TEST(PauseFast, ThePast4000HostsDropTheLeastRecentlyUsedOne) {
    test::FakeClock clock;
    use_rush_probe([] { return false; });
    for (std::size_t i = 0; i < PAUSE_CACHE_MAX; ++i) {
        remember("host" + std::to_string(i) + ".example", PauseVerdict{});
    }
    EXPECT_EQ(size(), PAUSE_CACHE_MAX);
    EXPECT_TRUE(cached("host0.example")) << "a peek counts as a use";
    // Writing a host that is already held must not add an entry or push another one out.
    remember("host0.example", PauseVerdict{});
    // This is host 4001. The clock never moved, so age cannot choose the victim; host0 was just
    // used, which leaves host1 at the old end.
    remember("newcomer.example", PAUSED);
    EXPECT_EQ(size(), PAUSE_CACHE_MAX);
    EXPECT_TRUE(cached("host0.example"));
    EXPECT_FALSE(cached("host1.example")) << "the oldest untouched host went";
    EXPECT_TRUE(cached("host2.example"));
    EXPECT_TRUE(cached("newcomer.example"));
}

TEST(PauseFast, FlushDropsTheHostItsSubNamesAndItsParentsOnly) {
    test::FakeClock clock;
    use_rush_probe([] { return false; });
    for (const char* host : {"shop.example", "cdn.shop.example", "a.b.shop.example", "example",
                             "other.example", "badshop.example", "shop.example.net"}) {
        remember(host, PauseVerdict{});
    }
    // The name is normalised to cdn.shop.example before the family is worked out. Matching has to
    // respect label borders: badshop.example merely ends in the text shop.example, and
    // shop.example.net merely starts with it, so both stay.
    flush("WWW.Cdn.Shop.Example.");
    EXPECT_FALSE(cached("cdn.shop.example"));
    EXPECT_FALSE(cached("shop.example")) << "a parent name";
    EXPECT_TRUE(cached("a.b.shop.example")) << "a sibling's child is not of the family";
    EXPECT_TRUE(cached("other.example"));
    EXPECT_TRUE(cached("badshop.example"));
    EXPECT_TRUE(cached("shop.example.net"));

    flush("shop.example");
    EXPECT_FALSE(cached("a.b.shop.example")) << "a sub-name";
    EXPECT_TRUE(cached("other.example"));
    flush();
    EXPECT_EQ(size(), 0u);
}

TEST(PauseFast, PeeksRemembersAndFlushesFromSeveralThreadsKeepTheCacheWhole) {
    test::FakeClock clock;
    use_rush_probe([] { return false; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // The threads together cover 5000 names, more than the bound, so eviction runs
                // under contention. Their ranges overlap too: thread 0 writes h0 to h1999, and
                // thread 2 wraps round to h0 to h999.
                const std::string host = "h" + std::to_string((t * 2000 + i) % 5000) + ".example";
                remember(host, PauseVerdict{});
                peek(host);
                if (i % 500 == 0) flush(host);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The interleaving decides which hosts remain, so the upper bound is the one size that can be
    // asserted.
    EXPECT_LE(size(), PAUSE_CACHE_MAX);
}

}  // namespace
}  // namespace kiv::moment::pause_fast
