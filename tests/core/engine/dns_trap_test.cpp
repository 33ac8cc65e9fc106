// The trap for answered DNS names runs on the pool after the hook has returned, through a
// bounded hand-off that drops and counts what does not fit.
#include "core/engine/dns_trap.h"

#include <future>

#include <gtest/gtest.h>

#include "support/dns_packets.h"

namespace kiv::core {
namespace {

TEST(DnsTrap, TheHookOnlyPostsAndTheTrapRunsOnThePool) {
    asio::thread_pool pool(1);
    BoundedHandOff jobs(pool.get_executor(), 1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<sense::TrapBlock> ran;
    const auto hook = trap_on_pool(jobs, [&](const sense::TrapBlock& block) {
        released.wait();  // the trap is still busy when the next names come
        ran.set_value(block);
    });

    const std::string answer =
        test::make_answer(test::make_query(7, "shop.example"), {{1, "192.0.2.9"}});
    hook("shop.example", answer);  // returns while the trap waits
    hook("second.example", answer);
    hook("third.example", answer);
    EXPECT_EQ(jobs.dropped(), 2);

    release.set_value();
    const sense::TrapBlock block = ran.get_future().get();
    EXPECT_EQ(block.host, "shop.example");
    EXPECT_EQ(block.source, "dns");
    EXPECT_EQ(block.dns_wire, answer);
    EXPECT_EQ(block.ip, "192.0.2.9");
    pool.join();
}

}  // namespace
}  // namespace kiv::core
