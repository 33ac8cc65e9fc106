// The loop event: a set event wakes every wait at once; an unset one lets a wait run out.
#include "common/loop_event.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(LoopEvent, SetWakesEveryWaitAndLaterWaitsReturnAtOnce) {
    asio::io_context loop;
    LoopEvent event(loop.get_executor());
    int woken = 0;
    bool later = false;
    for (int i = 0; i < 3; ++i) {
        asio::co_spawn(
            loop,
            [](LoopEvent* e, int* n) -> awaitable<void> {
                // Event and counter come in as parameters, which the coroutine keeps; captures
                // would die with the temporary lambda before the body resumes.
                if (co_await e->wait_for(3600.0)) ++*n;
            }(&event, &woken),
            asio::detached);
    }
    // Queued after the three coroutines, so they are already waiting when the event is set.
    asio::post(loop, [&] { event.set(); });
    loop.run();
    EXPECT_EQ(woken, 3);

    // A loop that ran out of work stays stopped, and without this the next run would return at
    // once. The event is still set, so the new wait must give true without its hour passing.
    loop.restart();
    asio::co_spawn(
        loop,
        [](LoopEvent* e, bool* got) -> awaitable<void> { *got = co_await e->wait_for(3600.0); }(
                                        &event, &later),
        asio::detached);
    loop.run();
    EXPECT_TRUE(later);
}

TEST(LoopEvent, AnUnsetEventLetsAWaitRunOut) {
    asio::io_context loop;
    LoopEvent event(loop.get_executor());
    std::optional<bool> got;
    RealWaits waits;
    asio::co_spawn(
        loop,
        [](Waits* w, LoopEvent* e, std::optional<bool>* out) -> awaitable<void> {
            *out = co_await w->wait(*e, 0.0, "nothing");
        }(&waits, &event, &got),
        asio::detached);
    loop.run();
    // An empty optional would mean the coroutine never finished, which is different from a wait
    // that ended with false.
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(*got);
    EXPECT_FALSE(event.is_set());
}

}  // namespace
}  // namespace kiv
