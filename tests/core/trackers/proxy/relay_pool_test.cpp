#include "core/trackers/proxy/relay_pool.h"

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "platform/thread_name.h"

namespace kiv::trackers {
namespace {

using tcp = asio::ip::tcp;

TEST(RelayThreads, OnePerCoreBeyondTheFirstUpToTheSetting) {
    struct Case {
        int most;
        unsigned cores;
        std::size_t threads;
    };
    const Case cases[] = {
        {4, 16, 4}, {4, 5, 4}, {4, 3, 2},
        {4, 2, 1},  {4, 1, 1}, {4, 0, 1},  // the core count is unknown
        {1, 16, 1}, {8, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.most) + " at most, " + std::to_string(c.cores) + " cores");
        EXPECT_EQ(relay_threads(c.most, c.cores), c.threads);
    }
}

// Where a handler posted to `context` ran: its thread's id and name.
std::pair<std::thread::id, std::string> seen_from(asio::io_context& context) {
    std::promise<std::pair<std::thread::id, std::string>> seen;
    asio::post(context, [&seen] {
        seen.set_value({std::this_thread::get_id(), platform::thread_name()});
    });
    return seen.get_future().get();
}

TEST(RelayPool, EachContextRunsOnAThreadOfItsOwnTakenInTurn) {
    RelayPool pool(3);
    ASSERT_EQ(pool.size(), 3u);
    std::vector<asio::io_context*> turns;
    for (int i = 0; i < 6; ++i) turns.push_back(pool.next());
    EXPECT_EQ(std::set<asio::io_context*>(turns.begin(), turns.begin() + 3).size(), 3u);
    EXPECT_TRUE(std::equal(turns.begin(), turns.begin() + 3, turns.begin() + 3));

    std::set<std::thread::id> threads;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [id, name] = seen_from(*turns[i]);
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(name, "kiv-relay-" + std::to_string(i + 1));
        threads.insert(id);
    }
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(RelayPool(0).size(), 1u);
}

// A socket waiting on a relay context keeps its thread until a close posted there ends the wait;
// the stop lets that close run, then joins, and hands out no context afterwards.
TEST(RelayPool, StopRunsThePostedClosesThenJoins) {
    RelayPool pool(2);
    asio::io_context& context = *pool.next();
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::promise<boost::system::error_code> ended;
    asio::post(context, [&] {
        acceptor.async_accept(
            [&ended](const boost::system::error_code& ec, tcp::socket) { ended.set_value(ec); });
    });
    asio::post(context, [&acceptor] { acceptor.close(); });
    pool.stop();
    // Already run by the time the stop returned.
    auto result = ended.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(result.get(), asio::error::operation_aborted);
    EXPECT_EQ(pool.next(), nullptr);
    pool.stop();
}

}  // namespace
}  // namespace kiv::trackers
