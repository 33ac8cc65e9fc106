// The trap for answered DNS names runs on the pool after the hook has returned, from a bounded
// queue that drops and counts what does not fit, with at most its number of drainers at once.
#include "core/engine/dns_trap.h"

#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "support/dns_packets.h"

namespace kiv::core {
namespace {

TEST(DnsTrap, TheHookOnlyQueuesAndTheTrapRunsOnThePool) {
    asio::thread_pool pool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mu;
    std::vector<sense::TrapBlock> ran;
    TrapQueue queue(pool.get_executor(), 2, 1, [&](const sense::TrapBlock& block) {
        released.wait();  // the trap is still busy when the next names come
        std::lock_guard lock(mu);
        ran.push_back(block);
    });
    const auto hook = trap_on_pool(queue);

    const std::string answer =
        test::make_answer(test::make_query(7, "shop.example"), {{1, "192.0.2.9"}});
    // The first may already be taken by the one drainer; at most two wait behind it.
    for (const char* name : {"a.example", "b.example", "c.example", "d.example", "e.example"})
        hook(name, answer);  // each returns while the trap waits
    const long long dropped = queue.dropped();
    EXPECT_GE(dropped, 2);
    EXPECT_LE(dropped, 3);

    release.set_value();
    pool.join();
    ASSERT_EQ(static_cast<long long>(ran.size()), 5 - dropped);
    EXPECT_EQ(ran[0].host, "a.example");  // in the order asked
    EXPECT_EQ(ran[1].host, "b.example");
    EXPECT_EQ(ran[0].source, "dns");
    EXPECT_EQ(ran[0].dns_wire, answer);
    EXPECT_EQ(ran[0].ip, "192.0.2.9");
}

// A failing trap costs only its own name; the drainer goes on with the next.
TEST(DnsTrap, AFailingTrapLeavesTheQueueDraining) {
    asio::thread_pool pool(1);
    std::vector<std::string> ran;
    TrapQueue queue(pool.get_executor(), 8, 1, [&](const sense::TrapBlock& block) {
        if (block.host == "bad.example") throw std::runtime_error("broken");
        ran.push_back(block.host);
    });
    EXPECT_TRUE(queue.push("bad.example", ""));
    EXPECT_TRUE(queue.push("good.example", ""));
    pool.join();
    EXPECT_EQ(ran, std::vector<std::string>{"good.example"});
    EXPECT_EQ(queue.dropped(), 0);
}

}  // namespace
}  // namespace kiv::core
