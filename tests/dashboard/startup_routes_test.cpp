// The start-with-Windows route over real HTTP with the API token: the body's one field, the
// switch's answer passed through, and the bound on requests in the server at once.
#include "dashboard/startup_routes.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/moment/hold/start_with_windows.h"
#include "core/persist/app_state.h"
#include "support/running_api.h"

namespace kiv::test {
namespace {

// These tests post JSON to the start-with-Windows route over HTTP and compare the status and the
// body that come back. Two of them put a callback of their own behind the route through
// table_with, to record what reaches the switch or to hold requests inside it. The other takes the
// server's default switch and reads the stored choice back.
constexpr std::string_view ROUTE = "/api/hold/start-with-windows";

// The callback moves into the table, so variables it captures by reference must outlive the
// RunningApi serving it; the tests declare them first.
dashboard::RouteTable table_with(dashboard::StartSwitch apply) {
    dashboard::RouteTable table;
    dashboard::add_startup_routes(table, std::move(apply));
    return table;
}

TEST(StartupRoutes, TheBodyNeedsEnabledAsTrueOrFalse) {
    std::vector<bool> asked;
    RunningApi api({.routes = table_with([&](bool on) {
                        // No lock is needed here, since the posts go one at a time and each waits
                        // for its answer.
                        asked.push_back(on);
                        return Json{{"ok", true}, {"start_with_windows", on}};
                    })});
    auto client = api.client(true);
    struct Case {
        const char* body;
        int status;
    };
    const Case cases[] = {
        {R"({"enabled": true})", 200},
        {R"({"enabled": false, "other": 1})", 200},
        {R"({})", 422},
        {R"({"enabled": "maybe"})", 422},
        {R"({"enabled": null})", 422},
        {R"([true])", 422},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const ApiAnswer answer = client->post(std::string(ROUTE), c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body;
    }
    // Of the six bodies only the two answered with 200 reached the switch. The check comes before
    // the next post, which adds a third entry.
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_EQ(client->post(std::string(ROUTE), R"({"enabled": true})").json(),
              (Json{{"ok", true}, {"start_with_windows", true}}));
    // A good body without the token still gets 401.
    EXPECT_EQ(api.client(false)->post(std::string(ROUTE), R"({"enabled": true})").status, 401);
}

TEST(StartupRoutes, TheOwnSwitchStoresTheChoiceAndAnswersItsMessage) {
    RunningApi api;
    auto client = api.client(true);
    const Json answer = client->post(std::string(ROUTE), R"({"enabled": false})").json();
    // The defaults make a missing key fail the comparison instead of throwing.
    EXPECT_EQ(answer.value("message", ""), moment::START_REMOVED) << answer.dump();
    EXPECT_EQ(answer.value("applied", false), true);
    EXPECT_EQ(persist::get(persist::state::HOLD_START_WITH_WINDOWS), false);
}

// While a request is in the switch, another is turned away at once, and once it is answered
// the route takes requests again.
TEST(StartupRoutes, ARequestWhileOneIsInTheSwitchIsTurnedAway) {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool release = false;
    RunningApi api({.routes = table_with([&](bool on) {
                        std::unique_lock lock(mutex);
                        ++inside;
                        changed.notify_all();
                        // Waiting gives up the mutex, so the other requests can come in and the
                        // test can read inside.
                        changed.wait(lock, [&] { return release; });
                        return Json{{"ok", true}, {"start_with_windows", on}};
                    })});
    std::vector<std::future<int>> held;
    for (int i = 0; i < dashboard::START_SWITCH_IN_FLIGHT; ++i) {
        // std::launch::async is required: a deferred post would not start before get(), and the
        // wait for inside would never end.
        held.push_back(std::async(std::launch::async, [&] {
            return api.client(true)->post(std::string(ROUTE), R"({"enabled": true})").status;
        }));
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside == dashboard::START_SWITCH_IN_FLIGHT; });
    }
    const ApiAnswer turned_away =
        api.client(true)->post(std::string(ROUTE), R"({"enabled": false})");
    EXPECT_EQ(turned_away.status, 429);
    EXPECT_EQ(turned_away.json(), (Json{{"detail", "Too many requests"}}));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Every held request is answered before the last post, which needs a free place; release stays
    // true, so that post passes straight through.
    for (auto& request : held) EXPECT_EQ(request.get(), 200);
    EXPECT_EQ(api.client(true)->post(std::string(ROUTE), R"({"enabled": false})").status, 200);
}

}  // namespace
}  // namespace kiv::test
