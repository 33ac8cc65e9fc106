/*
 * Checks how long expansions are kept and which ones go first when the cache is full. The time is
 * passed into each call, so the tests move it by hand without a clock.
 */
#include "core/sense/links/short_link_cache.h"

#include <string>

#include <gtest/gtest.h>

namespace kiv::sense {
namespace {

ShortLinkExpansion answer(std::string final_host) {
    ShortLinkExpansion out;
    out.ok = true;
    out.final_host = std::move(final_host);
    return out;
}

TEST(ShortLinkCache, AnswersLiveTenMinutesAsCopies) {
    ShortLinkCache cache;
    cache.keep("short:a", answer("land.example"), 1000);
    std::optional<ShortLinkExpansion> kept = cache.find("short:a", 1000 + 599.9);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->final_host, "land.example");
    // Changing the returned answer must not reach the stored one, which the next read shows.
    kept->final_host = "changed";
    EXPECT_EQ(cache.find("short:a", 1001)->final_host, "land.example");

    EXPECT_FALSE(cache.find("short:a", 1000 + SHORT_LINK_KEEP_SECONDS));
    EXPECT_EQ(cache.size(), 0u);  // dropped when read
    EXPECT_FALSE(cache.find("short:b", 1000));
}

TEST(ShortLinkCache, TheOldestGoOnceFullAndExpiredOnesGoAtEveryWrite) {
    ShortLinkCache cache;
    // The loop writes one entry more than fits, so short:0 is the single one pushed out.
    for (std::size_t i = 0; i <= SHORT_LINKS_KEPT; ++i)
        cache.keep("short:" + std::to_string(i), answer("h" + std::to_string(i)), 5000);
    EXPECT_EQ(cache.size(), SHORT_LINKS_KEPT);
    EXPECT_FALSE(cache.find("short:0", 5000));
    EXPECT_TRUE(cache.find("short:1", 5000));
    EXPECT_TRUE(cache.find("short:" + std::to_string(SHORT_LINKS_KEPT), 5000));

    // Writing one again makes it the newest.
    cache.keep("short:1", answer("again"), 5001);
    // This write needs room, and short:1 has just moved to the back of the line, so short:2 is now
    // the oldest and goes.
    cache.keep("short:new", answer("new"), 5001);
    EXPECT_TRUE(cache.find("short:1", 5001));
    EXPECT_FALSE(cache.find("short:2", 5001));

    // Entries written at 5000 have now reached the full keep time and go, while those written at
    // 5001 are one second short of it.
    cache.keep("short:late", answer("late"), 5000 + SHORT_LINK_KEEP_SECONDS);
    EXPECT_EQ(cache.size(), 3u);  // short:1, short:new and short:late
}

}  // namespace
}  // namespace kiv::sense
