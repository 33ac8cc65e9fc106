#include "common/guarded.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

// Two fields that must move together: a reader that saw them apart saw a torn write.
struct Pair {
    long long count = 0;
    std::vector<int> items;
};

TEST(Guarded, WritersThroughBothDoorsNeverTearTheValue) {
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 500;
    Guarded<Pair> shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                if ((i + t) % 2 == 0) {
                    shared.with([&](Pair& p) {
                        ++p.count;
                        p.items.push_back(t);
                    });
                } else {
                    auto held = shared.lock();
                    ++held->count;
                    held->items.push_back(t);
                }
                const bool whole = shared.with([](const Pair& p) {
                    return p.count == static_cast<long long>(p.items.size());
                });
                EXPECT_TRUE(whole);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const Pair done = shared.with([](const Pair& p) { return p; });
    EXPECT_EQ(done.count, THREADS * ROUNDS);
    EXPECT_EQ(done.items.size(), static_cast<std::size_t>(THREADS * ROUNDS));
}

TEST(Guarded, StartsFromItsArgumentsAndGivesBackWhatTheWorkGives) {
    Guarded<std::string> text(std::in_place, 3, 'k');
    EXPECT_EQ(text.with([](std::string& s) { return s.size(); }), 3u);
    text.with([](std::string& s) { s += "iv"; });
    EXPECT_EQ(*text.lock(), "kkkiv");
    // The lock is free again once the handle is gone, so this does not wait for itself.
    { auto held = text.lock(); }
    EXPECT_EQ(text.with([](std::string& s) { return s; }), "kkkiv");
}

}  // namespace
}  // namespace kiv
