// The event flow's routing table against recording fakes, with the menders: a row that cannot
// be stored still reaches its response, anomalies reach a notice, producers' categories are
// lower-cased on their way in.
#include "core/engine/event_flow.h"

#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/act/notifier.h"
#include "core/engine/flow_wiring.h"
#include "core/persist/event_store.h"
#include "support/log_capture.h"

namespace kiv::core {
namespace {

using Strings = std::vector<std::string>;

class RecordingFlowParts final : public FlowParts {
public:
    bool store_breaks = false;
    bool intake_breaks = false;
    bool pause_breaks = false;

    Strings calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Whether every call whose name starts with `prefix` came from another thread than `loop`.
    bool off_thread(const std::string& prefix, std::thread::id loop) const {
        std::lock_guard lock(mutex_);
        for (const auto& [name, thread] : threads_) {
            if (name.rfind(prefix, 0) == 0 && thread == loop) return false;
        }
        return true;
    }

    void note_feed(const FlowEvent& e) override { hit("feed:" + e.event_type); }
    void offer_block_page(const std::string& host, const std::string& category) override {
        hit("page:" + host + ":" + category);
    }
    awaitable<void> write_event(FlowEvent e) override {
        hit("store:" + e.event_type);
        if (store_breaks) throw std::runtime_error("details cannot be encoded");
        co_return;
    }
    void network_intake(const FlowEvent&, const std::string& category) override {
        hit("intake:" + category);
        if (intake_breaks) throw std::runtime_error("intake broke");
    }
    void notify_high_severity(const FlowEvent& e) override { hit("high:" + e.category); }
    void notify_visible_stop(const std::string& host, const std::string& category,
                             const Json&) override {
        hit("visible:" + host + ":" + category);
    }
    void count_junk(const FlowEvent& e) override { hit("junk:" + e.domain); }
    void attack_response(const FlowEvent& e) override { hit("attack:" + e.domain); }
    moment::PauseVerdict check_pause(const std::string& host) override {
        hit("pause:" + host);
        if (pause_breaks) throw std::runtime_error("pause broke");
        return {true, "rushed payment", true};
    }

private:
    void hit(std::string name) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(name, std::this_thread::get_id());
        calls_.push_back(std::move(name));
    }
    mutable std::mutex mutex_;
    Strings calls_;
    std::vector<std::pair<std::string, std::thread::id>> threads_;
};

struct Routed {
    Strings calls;
    Strings tunnels;  // hosts whose proxy tunnels were dropped
    bool notices_off_loop = true;
};

// Routes the events through a fresh flow on a real loop and pool, and waits for the pool.
Routed route(std::vector<FlowEvent> events, std::function<void(RecordingFlowParts&)> setup = {},
             bool through_sink = false) {
    auto parts = std::make_shared<RecordingFlowParts>();
    if (setup) setup(*parts);
    asio::io_context loop;
    asio::thread_pool pool(2);
    auto flow = std::make_shared<EventFlow>(parts, loop.get_executor(), &pool);
    Routed routed;
    flow->bind_proxy([&routed](const std::string& host) { routed.tunnels.push_back(host); });
    if (through_sink) {
        EventSink sink = flow->sink();
        for (FlowEvent& e : events) sink(std::move(e));
    } else {
        for (FlowEvent& e : events)
            asio::co_spawn(loop, flow->on_event(std::move(e)), asio::detached);
    }
    loop.run();
    pool.join();
    routed.calls = parts->calls();
    const std::thread::id loop_thread = std::this_thread::get_id();
    routed.notices_off_loop =
        parts->off_thread("high:", loop_thread) && parts->off_thread("junk:", loop_thread) &&
        parts->off_thread("visible:", loop_thread) && parts->off_thread("attack:", loop_thread);
    return routed;
}

FlowEvent event(std::string type, std::string category, std::string host = "site.example") {
    return {std::move(type), std::move(host), std::move(category), "127.0.0.1", Json::object()};
}

TEST(EventFlow, RoutesEachEventByTypeAndCategory) {
    struct Case {
        FlowEvent e;
        Strings calls;
        Strings tunnels;
    };
    const std::vector<Case> cases = {
        {event("dns_block", "tracker"),
         {"feed:dns_block", "page:site.example:tracker", "store:dns_block", "junk:site.example"},
         {}},
        {event("proxy_block", "ads"),
         {"feed:proxy_block", "page:site.example:ads", "store:proxy_block", "junk:site.example"},
         {}},
        {event("dns_block", "custom"),
         {"feed:dns_block", "page:site.example:custom", "store:dns_block",
          "visible:site.example:custom"},
         {}},
        {event("proxy_block", "practice"),
         {"feed:proxy_block", "page:site.example:practice", "store:proxy_block",
          "visible:site.example:practice"},
         {}},
        {event("hold_pause", ""), {"feed:hold_pause", "store:hold_pause", "intake:money"}, {}},
        {event("proxy_block", "money"),
         {"feed:proxy_block", "page:site.example:money", "store:proxy_block", "intake:money"},
         {}},
        {event("proxy_block", "malware", "bad.example"),
         {"feed:proxy_block", "page:bad.example:malware", "store:proxy_block", "intake:malware",
          "attack:bad.example"},
         {"bad.example"}},
        {event("dns_block", "miner", "mine.example"),
         {"feed:dns_block", "page:mine.example:miner", "store:dns_block", "intake:miner",
          "attack:mine.example"},
         {"mine.example"}},
        {event("anomaly_flag", "anomaly"),
         {"feed:anomaly_flag", "store:anomaly_flag", "high:anomaly"},
         {}},
        {event("dns_allow", "browse"), {"feed:dns_allow", "store:dns_allow"}, {}},
        {event("device_use", "sensor"), {"feed:device_use", "store:device_use"}, {}},
        // Compared exactly: capitals get a visible stop, but no intake and no attack cut.
        {event("dns_block", "MALWARE"),
         {"feed:dns_block", "page:site.example:MALWARE", "store:dns_block",
          "visible:site.example:malware"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e.event_type + " " + c.e.category);
        const Routed routed = route({c.e});
        EXPECT_EQ(routed.calls, c.calls);
        EXPECT_EQ(routed.tunnels, c.tunnels);
        EXPECT_TRUE(routed.notices_off_loop);
    }
}

TEST(EventFlow, AnEventThatCannotBeStoredStillReachesItsResponse) {
    test::LogCapture logs;
    const Routed routed = route({event("proxy_block", "malware", "bad.example")},
                                [](RecordingFlowParts& p) { p.store_breaks = true; });
    EXPECT_EQ(routed.calls, (Strings{"feed:proxy_block", "page:bad.example:malware",
                                     "store:proxy_block", "intake:malware", "attack:bad.example"}));
    EXPECT_EQ(routed.tunnels, Strings{"bad.example"});
    EXPECT_TRUE(
        logs.contains("[WARNING] event_flow: Could not store proxy_block event for bad.example: "
                      "details cannot be encoded"));
}

TEST(EventFlow, AFailedIntakeStillLeavesTheAttackResponse) {
    const Routed routed = route({event("dns_block", "miner", "mine.example")},
                                [](RecordingFlowParts& p) { p.intake_breaks = true; });
    EXPECT_EQ(routed.calls.back(), "attack:mine.example");
    EXPECT_EQ(routed.tunnels, Strings{"mine.example"});
}

// Producers hand events in through the sink, which lower-cases the category.
TEST(EventFlow, TheProducersSinkLowerCasesTheCategory) {
    const Routed routed = route(
        {event("proxy_block", "MALWARE", "bad.example"), event("dns_block", "Tracker")}, {}, true);
    const Strings& calls = routed.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "intake:malware"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "attack:bad.example"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "page:site.example:tracker"), calls.end());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("visible:", 0) == 0; }),
              0);
}

TEST(EventFlow, AClosedSinkDropsEvents) {
    auto parts = std::make_shared<RecordingFlowParts>();
    asio::io_context loop;
    asio::thread_pool pool(1);
    auto flow = std::make_shared<EventFlow>(parts, loop.get_executor(), &pool);
    EventSink sink = flow->sink();
    flow->close();
    sink(event("dns_block", "custom"));
    loop.run();
    pool.join();
    EXPECT_TRUE(parts->calls().empty());
}

TEST(EventFlow, WithoutAPoolHandOffsRunInlineAndNoTunnelsDrop) {
    auto parts = std::make_shared<RecordingFlowParts>();
    asio::io_context loop;
    auto flow = std::make_shared<EventFlow>(parts, loop.get_executor(), nullptr);
    Strings tunnels;
    flow->bind_proxy([&tunnels](const std::string& host) { tunnels.push_back(host); });
    asio::co_spawn(loop, flow->on_event(event("proxy_block", "malware", "bad.example")),
                   asio::detached);
    loop.run();
    EXPECT_EQ(parts->calls().back(), "attack:bad.example");
    EXPECT_TRUE(tunnels.empty());
}

TEST(EventFlow, PauseCheckGivesTheAnswerOrNothingOnFailure) {
    auto parts = std::make_shared<RecordingFlowParts>();
    asio::io_context loop;
    EventFlow flow(parts, loop.get_executor(), nullptr);
    const moment::PauseVerdict paused = flow.pause_check("pay.example");
    EXPECT_TRUE(paused.paused);
    EXPECT_EQ(paused.reason, "rushed payment");
    EXPECT_TRUE(paused.block);

    parts->pause_breaks = true;
    const moment::PauseVerdict none = flow.pause_check("pay.example");
    EXPECT_FALSE(none.paused);
    EXPECT_FALSE(none.reason.has_value());
    EXPECT_FALSE(none.block);
}

// The notifier's high-severity notice speaks for anomalies as well as malware and miners.
TEST(EventFlow, HighSeverityNoticesCoverAnomalies) {
    for (const char* category : {"malware", "miner", "anomaly"}) {
        SCOPED_TRACE(category);
        EXPECT_TRUE(act::is_high_severity(category));
    }
    for (const char* category : {"tracker", "custom", "money", "ANOMALY", ""}) {
        SCOPED_TRACE(category);
        EXPECT_FALSE(act::is_high_severity(category));
    }
    act::Notifier notifier(Json::object());
    EXPECT_TRUE(
        notifier.notify_high_severity("anomaly_flag", "odd.example", "anomaly", Json::object()));
    EXPECT_FALSE(
        notifier.notify_high_severity("dns_block", "site.example", "custom", Json::object()));
}

}  // namespace
}  // namespace kiv::core

namespace kiv::core {
namespace {

// The engine's real flow parts write every routed event to the event store.
TEST(EventFlow, TheRealPartsStoreEachEvent) {
    auto store = std::make_shared<persist::EventStore>(14, 45.0, 2000);
    ASSERT_TRUE(store->connect().get());
    asio::io_context loop;
    asio::thread_pool pool(1);
    auto flow = std::make_shared<EventFlow>(
        std::make_shared<DefaultFlowParts>(nullptr, store, nullptr), loop.get_executor(), &pool);
    EventSink sink = flow->sink();
    sink({"dns_block", "px.example", "Tracker", "10.0.0.7", {{"query_type", 1}}});
    sink({"dns_allow", "news.example", "browse", "10.0.0.7", nullptr});
    loop.run();
    pool.join();
    store->flush().get();
    const auto rows = store->get_recent_activities().get();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].type, "dns_block");
    EXPECT_EQ(rows[1].category, "tracker");
    EXPECT_EQ(rows[1].client_ip, "10.0.0.7");
    EXPECT_EQ(rows[1].details["query_type"], 1);
    EXPECT_EQ(rows[0].domain, "news.example");
    store->close().get();
}

}  // namespace
}  // namespace kiv::core
