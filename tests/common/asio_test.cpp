// The worker-pool hand-off: the result comes back, an exception is raised at the co_await, and
// the coroutine resumes on its own loop.
#include "common/asio.h"

#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(RunOnPool, RunsOnAWorkerAndComesBackToTheLoop) {
    asio::io_context loop;
    asio::thread_pool pool(2);
    const std::thread::id loop_thread = std::this_thread::get_id();
    auto shared = std::make_shared<int>(41);
    std::thread::id worker;
    int result = 0;
    bool back_on_loop = false;
    std::string failure;
    auto task = [&]() -> awaitable<void> {
        auto job = [shared, &worker] {
            worker = std::this_thread::get_id();
            return *shared + 1;
        };
        result = co_await run_on_pool(pool, std::move(job));
        back_on_loop = std::this_thread::get_id() == loop_thread;
        auto broken = [] { throw std::runtime_error("job broke"); };
        try {
            co_await run_on_pool(pool, std::move(broken));
        } catch (const std::exception& e) {
            failure = e.what();
        }
    };
    asio::co_spawn(loop, task(), asio::detached);
    loop.run();
    pool.join();
    EXPECT_EQ(result, 42);
    EXPECT_NE(worker, loop_thread);
    EXPECT_TRUE(back_on_loop);
    EXPECT_EQ(failure, "job broke");
    EXPECT_EQ(shared.use_count(), 1);  // the job's copy is gone, and was released only once
}

}  // namespace
}  // namespace kiv
