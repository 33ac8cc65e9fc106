// The event flow against recording fakes: the routing table, where each job runs, the menders
// (a row that cannot be stored still reaches its response, anomalies reach a notice, producers'
// categories are lower-cased on their way in), the bounds of the ring and the hand-offs, order
// per producer, and a close that drains and joins.
#include "core/engine/event_flow.h"

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/engine/flow_wiring.h"
#include "core/net/guarded_fetch.h"
#include "core/persist/event_store.h"
#include "core/trackers/dns/dns_block_words.h"
#include "support/fake_clock.h"
#include "support/fake_waits.h"
#include "support/log_capture.h"

namespace kiv::core {
namespace {

using Strings = std::vector<std::string>;

class RecordingFlowParts final : public FlowParts {
public:
    bool store_breaks = false;
    bool intake_breaks = false;
    bool pause_breaks = false;
    // Run inside the call before it is recorded, on the caller's thread (to hold a thread).
    std::function<void()> while_storing;
    std::function<void()> while_notifying;
    std::function<void()> while_intake;
    std::function<void(const std::string& host)> while_intake_of;

    Strings calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The threads that made the calls whose names start with `prefix`.
    std::set<std::thread::id> threads_of(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        std::set<std::thread::id> out;
        for (const auto& [name, thread] : threads_) {
            if (name.rfind(prefix, 0) == 0) out.insert(thread);
        }
        return out;
    }
    // The settles so far, "stop" for the last one.
    Strings settles() const {
        std::lock_guard lock(mutex_);
        return settles_;
    }

    void word_block(flow::FlowEvent& e) override {
        hit("words:" + e.domain);
        e.details = flow::DnsFacts{.words = flow::SoftWords{"", "", "Worded."}};
    }
    void note_feed(const flow::FlowEvent& e) override { hit("feed:" + e.event_type); }
    void offer_block_page(const std::string& host, const std::string& category) override {
        hit("page:" + host + ":" + category);
    }
    void store_event(const flow::FlowEvent& e) override {
        if (while_storing) while_storing();
        hit("store:" + e.event_type);
        if (store_breaks) throw std::runtime_error("details cannot be encoded");
    }
    void count_unstored(const std::string& category, long long events) override {
        hit("unstored:" + category + ":" + std::to_string(events));
    }
    void count_junk(const flow::FlowEvent& e) override { hit("junk:" + e.domain); }
    void settle(bool stopping) override {
        std::lock_guard lock(mutex_);
        settles_.push_back(stopping ? "stop" : "batch");
    }
    void network_intake(const flow::FlowEvent& e, const std::string& category) override {
        if (while_intake) while_intake();
        if (while_intake_of) while_intake_of(e.domain);
        hit("intake:" + category);
        hit("intake-host:" + e.domain);
        if (intake_breaks) throw std::runtime_error("intake broke");
    }
    void notify_high_severity(const flow::FlowEvent& e) override { hit("high:" + e.category); }
    void notify_visible_stop(const std::string& host, const std::string& category,
                             const flow::FlowDetails&) override {
        if (while_notifying) while_notifying();
        hit("visible:" + host + ":" + category);
    }
    void attack_response(const flow::FlowEvent& e) override { hit("attack:" + e.domain); }
    // "judged.*" names are handed to the pool, whose job gives their verdict; "slow.*" names
    // are handed to a pool that never answers; the first look-up of each posts, its repeats
    // join it.
    moment::PauseAnswer check_pause(const std::string& host, const moment::PauseWork& later,
                                    const moment::PauseJudged& judged) override {
        hit("pause:" + host);
        if (pause_breaks) throw std::runtime_error("pause broke");
        const bool judged_name = host.starts_with("judged.");
        if (!judged_name && !host.starts_with("slow.")) return {{true, "rushed payment", true}};
        if (!posted_.insert(host).second) return {.judging = true, .key = host};
        if (judged_name) later([judged, host] { judged(host, {true, "judged", true}); });
        return {.judging = true, .posted = true, .key = host};
    }

private:
    std::set<std::string> posted_;  // engine loop

    void hit(std::string name) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(name, std::this_thread::get_id());
        calls_.push_back(std::move(name));
    }
    mutable std::mutex mutex_;
    Strings calls_;
    Strings settles_;
    std::vector<std::pair<std::string, std::thread::id>> threads_;
};

// A flow on a real loop (run by the test's thread once the flow has closed) and pool.
struct FlowRun {
    explicit FlowRun(std::function<void(RecordingFlowParts&)> setup = {}, FlowLimits limits = {})
        : parts(std::make_shared<RecordingFlowParts>()) {
        if (setup) setup(*parts);
        flow = std::make_shared<EventFlow>(parts, loop.get_executor(), &pool, limits);
        flow->bind_proxy([this](const std::string& host) { tunnels.push_back(host); });
    }
    // Closes the flow, then runs what it posted to the loop and waits for the pool.
    void finish() {
        flow->close();
        loop.run();
        pool.join();
    }

    std::shared_ptr<RecordingFlowParts> parts;
    asio::io_context loop;
    asio::thread_pool pool{2};
    std::shared_ptr<EventFlow> flow;
    Strings tunnels;  // hosts whose proxy tunnels were dropped
};

struct Routed {
    Strings calls;
    Strings tunnels;
};

// The intake runs on a worker of its own, so its calls may fall anywhere after the event was
// stored: the calls without them keep their order, and the intake's are compared apart.
struct Split {
    Strings in_order;
    Strings intake;
};
Split split_intake(const Strings& calls) {
    Split out;
    for (const std::string& call : calls) {
        if (call.rfind("intake-host:", 0) == 0) continue;
        (call.rfind("intake:", 0) == 0 ? out.intake : out.in_order).push_back(call);
    }
    return out;
}

// Hands the events to a fresh flow's sink and waits for every job they caused.
Routed route(std::vector<flow::FlowEvent> events,
             std::function<void(RecordingFlowParts&)> setup = {}) {
    FlowRun run(std::move(setup));
    flow::EventSink sink = run.flow->sink();
    for (flow::FlowEvent& e : events) sink(std::move(e));
    run.finish();
    return {run.parts->calls(), run.tunnels};
}

flow::FlowEvent event(std::string type, std::string category, std::string host = "site.example") {
    return {std::move(type), std::move(host), std::move(category), "127.0.0.1", {}};
}

TEST(EventFlow, RoutesEachEventByTypeAndCategory) {
    struct Case {
        flow::FlowEvent e;
        Strings calls;
        Strings tunnels;
    };
    const std::vector<Case> cases = {
        {event("dns_block", "tracker"),
         {"words:site.example", "feed:dns_block", "page:site.example:tracker", "store:dns_block",
          "junk:site.example", "intake:tracker"},
         {}},
        {event("proxy_block", "ads"),
         {"feed:proxy_block", "page:site.example:ads", "store:proxy_block", "junk:site.example",
          "intake:ads"},
         {}},
        {event("dns_block", "custom"),
         {"words:site.example", "feed:dns_block", "page:site.example:custom", "store:dns_block",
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
         {"words:mine.example", "feed:dns_block", "page:mine.example:miner", "store:dns_block",
          "intake:miner", "attack:mine.example"},
         {"mine.example"}},
        {event("anomaly_flag", "anomaly"),
         {"feed:anomaly_flag", "store:anomaly_flag", "high:anomaly"},
         {}},
        {event("dns_allow", "browse"), {"feed:dns_allow", "store:dns_allow", "intake:browse"}, {}},
        {event("device_use", "sensor"), {"feed:device_use", "store:device_use"}, {}},
        // Producers' categories are lower-cased before any of it.
        {event("dns_block", "MALWARE"),
         {"words:site.example", "feed:dns_block", "page:site.example:malware", "store:dns_block",
          "intake:malware", "attack:site.example"},
         {"site.example"}},
        {event("dns_block", "Tracker"),
         {"words:site.example", "feed:dns_block", "page:site.example:tracker", "store:dns_block",
          "junk:site.example", "intake:tracker"},
         {}},
        // A block that came with its sentences is not worded again.
        {{"dns_block", "site.example", "tracker", "127.0.0.1",
          flow::DnsFacts{.query_type = 1, .words = flow::SoftWords{"", "", "Said."}}},
         {"feed:dns_block", "page:site.example:tracker", "store:dns_block", "junk:site.example",
          "intake:tracker"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e.event_type + " " + c.e.category);
        const Routed routed = route({c.e});
        const Split got = split_intake(routed.calls);
        const Split want = split_intake(c.calls);
        EXPECT_EQ(got.in_order, want.in_order);
        EXPECT_EQ(got.intake, want.intake);
        EXPECT_EQ(routed.tunnels, c.tunnels);
    }
}

// The per-event work runs on the flow's one thread; the tunnel drop on the loop; the intake, the
// notices and the attack response on the pool.
TEST(EventFlow, EachJobRunsOnItsThread) {
    FlowRun run;
    flow::EventSink sink = run.flow->sink();
    for (const char* category : {"tracker", "custom", "malware", "money", "anomaly"})
        sink(event("dns_block", category));
    run.finish();
    const std::thread::id loop = std::this_thread::get_id();
    const auto flow = run.parts->threads_of("words:");
    ASSERT_EQ(flow.size(), 1u);
    EXPECT_NE(*flow.begin(), loop);
    for (const char* prefix : {"feed:", "page:", "store:", "junk:"}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(run.parts->threads_of(prefix), flow);
    }
    const auto intake = run.parts->threads_of("intake:");
    ASSERT_FALSE(intake.empty());
    for (const std::thread::id thread : intake) {
        EXPECT_NE(thread, loop);
        EXPECT_NE(thread, *flow.begin());
    }
    for (const char* prefix : {"visible:", "high:", "attack:"}) {
        SCOPED_TRACE(prefix);
        const auto pool = run.parts->threads_of(prefix);
        ASSERT_EQ(pool.size(), 1u);
        EXPECT_NE(*pool.begin(), loop);
        EXPECT_NE(*pool.begin(), *flow.begin());
    }
    EXPECT_EQ(run.tunnels, Strings{"site.example"});
}

TEST(EventFlow, AnEventThatCannotBeStoredStillReachesItsResponse) {
    test::LogCapture logs;
    const Routed routed = route({event("proxy_block", "malware", "bad.example")},
                                [](RecordingFlowParts& p) { p.store_breaks = true; });
    const Split got = split_intake(routed.calls);
    EXPECT_EQ(got.in_order, (Strings{"feed:proxy_block", "page:bad.example:malware",
                                     "store:proxy_block", "attack:bad.example"}));
    EXPECT_EQ(got.intake, Strings{"intake:malware"});
    EXPECT_EQ(routed.tunnels, Strings{"bad.example"});
    EXPECT_TRUE(
        logs.contains("[WARNING] event_flow: Could not store proxy_block event for bad.example: "
                      "details cannot be encoded"));
}

TEST(EventFlow, AFailedIntakeStillLeavesTheAttackResponse) {
    const Routed routed = route({event("dns_block", "miner", "mine.example")},
                                [](RecordingFlowParts& p) { p.intake_breaks = true; });
    EXPECT_NE(std::find(routed.calls.begin(), routed.calls.end(), "attack:mine.example"),
              routed.calls.end());
    EXPECT_EQ(routed.tunnels, Strings{"mine.example"});
}

// Each producer's events are routed in the order it handed them in, none lost while the ring
// has room, each with its routing.
TEST(EventFlow, EventsFromSeveralProducersArriveInOrderPerProducer) {
    constexpr int PRODUCERS = 4;
    constexpr int EACH = 600;
    FlowRun run({},
                core::FlowLimits{
                    .ring_slots = PRODUCERS * EACH, .batch = 64, .pool_jobs = PRODUCERS * EACH});
    flow::EventSink sink = run.flow->sink();
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&sink, p] {
            for (int i = 0; i < EACH; ++i) {
                const std::string host =
                    "p" + std::to_string(p) + "-" + std::to_string(i) + ".example";
                sink(event(i % 2 == 0 ? "dns_block" : "proxy_block",
                           i % 3 == 0 ? "custom" : "tracker", host));
            }
        });
    }
    for (std::thread& producer : producers) producer.join();
    run.finish();

    std::map<std::string, std::vector<int>> stored_order;  // producer -> event numbers
    std::map<std::string, int> junk, visible;
    for (const std::string& call : run.parts->calls()) {
        const auto colon = call.find(':');
        const std::string what = call.substr(0, colon);
        if (what != "page" && what != "junk" && what != "visible") continue;
        const std::string rest = call.substr(colon + 1);
        const std::string producer = rest.substr(0, rest.find('-'));
        const int number = std::stoi(rest.substr(rest.find('-') + 1));
        if (what == "page") stored_order[producer].push_back(number);
        if (what == "junk") ++junk[producer];
        if (what == "visible") ++visible[producer];
    }
    ASSERT_EQ(stored_order.size(), static_cast<std::size_t>(PRODUCERS));
    for (const auto& [producer, numbers] : stored_order) {
        SCOPED_TRACE(producer);
        ASSERT_EQ(numbers.size(), static_cast<std::size_t>(EACH));
        for (int i = 0; i < EACH; ++i) EXPECT_EQ(numbers[i], i);
        EXPECT_EQ(junk[producer], EACH - EACH / 3);
        EXPECT_EQ(visible[producer], EACH / 3);
    }
    EXPECT_EQ(run.flow->drops().ring_full, 0);
}

// A full ring drops the event at once and counts it; the producer never waits for the flow.
TEST(EventFlow, AFullRingDropsAndCountsAndNeverBlocksTheProducer) {
    std::promise<void> go_on;
    std::shared_future<void> released = go_on.get_future().share();
    FlowRun run(
        [released](RecordingFlowParts& p) { p.while_storing = [released] { released.wait(); }; },
        core::FlowLimits{.ring_slots = 8});
    flow::EventSink sink = run.flow->sink();
    // The flow thread is held in the first store while the ring fills.
    for (int i = 0; i < 13; ++i)
        sink(event("dns_allow", "browse", "h" + std::to_string(i) + ".example"));
    EXPECT_EQ(run.flow->drops().ring_full, 5);
    go_on.set_value();
    run.finish();
    const Strings calls = run.parts->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store:dns_allow"), 8);
    // What was dropped still reaches the store's totals.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "unstored:browse:5"), 1);
    EXPECT_EQ(run.flow->drops().ring_full, 5);
}

// Hand-offs to the pool, the loop and the intake beyond their bounds drop and count.
TEST(EventFlow, HandOffsBeyondTheirBoundsDropAndCount) {
    std::promise<void> go_on;
    std::shared_future<void> released = go_on.get_future().share();
    FlowRun run(
        [released](RecordingFlowParts& p) { p.while_notifying = [released] { released.wait(); }; },
        core::FlowLimits{.loop_jobs = 3, .pool_jobs = 2, .intake_jobs = 2});
    flow::EventSink sink = run.flow->sink();
    // The loop runs only after the close; the pool's two threads are held in the first two
    // notices until released, so the intake's jobs wait in its queue.
    for (int i = 0; i < 6; ++i)
        sink(event("dns_block", "custom", "c" + std::to_string(i) + ".example"));
    for (int i = 0; i < 6; ++i)
        sink(event("dns_block", "malware", "m" + std::to_string(i) + ".example"));
    run.flow->close();
    EXPECT_EQ(run.flow->drops().pool_jobs, 4);
    EXPECT_EQ(run.flow->drops().loop_jobs, 3);
    EXPECT_EQ(run.flow->drops().intake_jobs, 4);
    go_on.set_value();
    run.finish();
    const Strings calls = run.parts->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("visible:", 0) == 0; }),
              2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "intake:malware"), 2);
    EXPECT_EQ(run.tunnels.size(), 3u);
    EXPECT_EQ(run.flow->drops().ring_full, 0);
}

// A flood of one moment costs the intake one call while it waits, runs, and for its window
// after; another host, type or category is another moment.
TEST(EventFlow, RepeatsOfOneMomentReachTheIntakeOnce) {
    test::FakeClock clock;
    std::promise<void> go_on;
    std::shared_future<void> released = go_on.get_future().share();
    FlowRun run(
        [released](RecordingFlowParts& p) { p.while_intake = [released] { released.wait(); }; });
    flow::EventSink sink = run.flow->sink();
    for (int i = 0; i < 50; ++i) sink(event("hold_pause", "money", "pay.example"));
    sink(event("proxy_block", "money", "pay.example"));
    sink(event("hold_pause", "money", "other.example"));
    sink(event("dns_block", "tracker", "pay.example"));
    run.flow->close();
    go_on.set_value();
    run.finish();
    const Strings calls = run.parts->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "intake-host:pay.example"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "intake-host:other.example"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store:hold_pause"), 51);
    EXPECT_EQ(run.flow->drops().intake_jobs, 0);
}

// An allowed name's look waits in a queue of its own: while one is held (its page fetch may take
// seconds), a money moment still reaches the intake, and allowed names beyond the queue's bound
// drop and count.
TEST(EventFlow, AllowedNamesWaitApartFromMoneyMomentsAndDropBeyondTheirBound) {
    std::promise<void> started;
    std::promise<void> go_on;
    std::promise<void> money_in;
    std::shared_future<void> released = go_on.get_future().share();
    FlowRun run(
        [&](RecordingFlowParts& p) {
            p.while_intake_of = [&, released](const std::string& host) {
                if (host == "held.example") {
                    started.set_value();
                    released.wait();
                }
                if (host == "pay.example") money_in.set_value();
            };
        },
        core::FlowLimits{.page_jobs = 2});
    flow::EventSink sink = run.flow->sink();
    sink(event("dns_allow", "browse", "held.example"));
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    for (int i = 0; i < 4; ++i)
        sink(event("dns_allow", "browse", "a" + std::to_string(i) + ".example"));
    sink(event("hold_pause", "money", "pay.example"));
    EXPECT_EQ(money_in.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    run.flow->close();
    EXPECT_EQ(run.flow->drops().page_jobs, 2);
    EXPECT_EQ(run.flow->drops().intake_jobs, 0);
    go_on.set_value();
    run.finish();
    const Strings calls = run.parts->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "intake:browse"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store:dns_allow"), 5);
}

// Close routes what the ring holds, settles a last time and joins; later events are dropped.
TEST(EventFlow, CloseDrainsSettlesAndJoinsThenDropsEvents) {
    FlowRun run;
    flow::EventSink sink = run.flow->sink();
    for (int i = 0; i < 50; ++i) sink(event("device_use", "sensor"));
    run.flow->close();
    const Strings calls = run.parts->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store:device_use"), 50);
    const Strings settles = run.parts->settles();
    ASSERT_FALSE(settles.empty());
    EXPECT_EQ(settles.back(), "stop");
    EXPECT_EQ(std::count(settles.begin(), settles.end(), "stop"), 1);

    sink(event("dns_block", "custom"));
    run.flow->close();
    run.finish();
    EXPECT_EQ(run.parts->calls(), calls);
    EXPECT_EQ(run.flow->drops().ring_full, 0);
}

// A sink may outlive its flow: its events are dropped.
TEST(EventFlow, ASinkOutlivingItsFlowDropsEvents) {
    auto parts = std::make_shared<RecordingFlowParts>();
    asio::io_context loop;
    flow::EventSink sink;
    {
        auto flow = std::make_shared<core::EventFlow>(parts, loop.get_executor(), nullptr);
        sink = flow->sink();
    }
    sink(event("dns_block", "custom"));
    loop.run();
    EXPECT_TRUE(parts->calls().empty());
}

TEST(EventFlow, WithoutAPoolHandOffsRunInlineAndNoTunnelsDrop) {
    auto parts = std::make_shared<RecordingFlowParts>();
    asio::io_context loop;
    auto flow = std::make_shared<core::EventFlow>(parts, loop.get_executor(), nullptr);
    Strings tunnels;
    flow->bind_proxy([&tunnels](const std::string& host) { tunnels.push_back(host); });
    flow->sink()(event("proxy_block", "malware", "bad.example"));
    flow->sink()(event("proxy_block", "custom", "odd.example"));
    flow->close();
    loop.run();
    const Strings calls = parts->calls();
    EXPECT_EQ(calls.back(), "attack:bad.example");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "visible:odd.example:custom"), calls.end());
    EXPECT_EQ(parts->threads_of("attack:"), std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_TRUE(tunnels.empty());
}

// A look-up that must not wait: the factory of its continuation fails the test when asked.
const std::function<trackers::PauseDone()> NO_WAIT = [] {
    ADD_FAILURE() << "a look-up with a verdict at once was held";
    return trackers::PauseDone([](const trackers::PauseVerdict&) {});
};

TEST(EventFlow, PauseCheckGivesTheAnswerOrNothingOnFailure) {
    auto parts = std::make_shared<RecordingFlowParts>();
    asio::io_context loop;
    auto flow = std::make_shared<core::EventFlow>(parts, loop.get_executor(), nullptr);
    const std::optional<moment::PauseVerdict> paused = flow->pause_check("pay.example", NO_WAIT);
    ASSERT_TRUE(paused);
    EXPECT_TRUE(paused->paused);
    EXPECT_EQ(paused->reason, "rushed payment");
    EXPECT_TRUE(paused->block);

    parts->pause_breaks = true;
    const std::optional<moment::PauseVerdict> none = flow->pause_check("pay.example", NO_WAIT);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, moment::PauseVerdict{});
}

// The look-ups of a name being judged wait, as continuations, for its verdict; a name with a
// verdict goes on at once meanwhile. A verdict that does not come in time lets them go on
// unpaused, and a repeat after that is not held again.
TEST(EventFlow, TheLookUpsOfANameBeingJudgedWaitForItsVerdictOrTheDeadline) {
    auto parts = std::make_shared<RecordingFlowParts>();
    asio::io_context loop;
    auto waits = std::make_shared<test::FakeWaits>();
    waits->run_out = {std::string(PAUSE_HOLD_WAIT)};
    auto flow =
        std::make_shared<core::EventFlow>(parts, loop.get_executor(), nullptr, FlowLimits{}, waits);
    Strings answered;
    const auto waiter = [&answered](std::string who) {
        return std::function<trackers::PauseDone()>([&answered, who] {
            return trackers::PauseDone([&answered, who](const trackers::PauseVerdict& verdict) {
                answered.push_back(who + ":" + verdict.reason.value_or("none"));
            });
        });
    };
    EXPECT_FALSE(flow->pause_check("judged.example", waiter("first")));
    EXPECT_FALSE(flow->pause_check("judged.example", waiter("repeat")));
    EXPECT_FALSE(flow->pause_check("slow.example", waiter("slow")));
    const std::optional<moment::PauseVerdict> other = flow->pause_check("pay.example", NO_WAIT);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->reason, "rushed payment");
    EXPECT_TRUE(answered.empty()) << "held look-ups go on from the loop, after the question";

    loop.run();
    EXPECT_EQ(answered, (Strings{"first:judged", "repeat:judged", "slow:none"}));
    EXPECT_EQ(waits->count(std::string(PAUSE_HOLD_WAIT)), 2);
    const std::optional<moment::PauseVerdict> late = flow->pause_check("slow.example", NO_WAIT);
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, moment::PauseVerdict{});
}

}  // namespace
}  // namespace kiv::core

namespace kiv::core {
namespace {

// An object's members in key order (stored rows come back with their keys sorted).
std::map<std::string, Json> members(const Json& object) {
    std::map<std::string, Json> out;
    for (const auto& [key, value] : object.items()) out.emplace(key, value);
    return out;
}

// A plain block's details as the voice words them: its query type and the three sentences.
Json worded(const std::string& host, std::uint16_t query_type) {
    const Json facts = {{"query_type", query_type}};
    const trackers::BlockWords words = trackers::soft_block_words(host, "tracker", facts);
    Json details = facts;
    details["soft_what"] = words.what;
    details["soft_why"] = words.why;
    details["soft_line"] = words.line;
    return details;
}

// The engine's real flow parts word each DNS block and write every routed event to the store.
TEST(EventFlow, TheRealPartsWordBlocksAndStoreEachEvent) {
    // The allowed name's look resolves no name, so no page is opened.
    const net::FetchNetwork offline{
        .resolve = [](const std::string& host) -> Result<std::vector<std::string>> {
            return {Status::failure(ErrorCode::file_not_found, "offline " + host), {}};
        }};
    net::use_fetch_network(&offline);
    auto store = std::make_shared<persist::EventStore>(14, 45.0, 2000);
    ASSERT_TRUE(store->connect().get());
    asio::io_context loop;
    asio::thread_pool pool(1);
    auto flow = std::make_shared<EventFlow>(
        std::make_shared<DefaultFlowParts>(nullptr, store, nullptr), loop.get_executor(), &pool);
    flow::EventSink sink = flow->sink();
    sink({"dns_block", "px.example", "Tracker", "10.0.0.7", flow::DnsFacts{.query_type = 1}});
    sink({"dns_allow", "news.example", "browse", "10.0.0.7", {}});
    sink({"dns_block", "px.example", "tracker", "10.0.0.7", flow::DnsFacts{.query_type = 28}});
    sink({"dns_block", "metrics.shop.example", "tracker", "10.0.0.7",
          flow::DnsFacts{.query_type = 1, .cloak = flow::DnsCloak{"px.example", "cname_hide"}}});
    flow->close();
    loop.run();
    pool.join();
    store->flush().get();
    const auto rows = store->get_recent_activities().get();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].type, "dns_block");
    EXPECT_EQ(rows[3].category, "tracker");
    EXPECT_EQ(rows[3].client_ip, "10.0.0.7");
    EXPECT_EQ(members(rows[3].details), members(worded("px.example", 1)));
    EXPECT_EQ(rows[2].domain, "news.example");
    EXPECT_FALSE(rows[2].details.contains("soft_line"));
    // A repeat takes the kept sentences with its own query type.
    EXPECT_EQ(members(rows[1].details), members(worded("px.example", 28)));
    // A cloak is worded over its own facts.
    EXPECT_EQ(rows[0].details.at("cloaked_as"), "px.example");
    EXPECT_EQ(rows[0].details.at("hide"), "cname_hide");
    EXPECT_EQ(rows[0].details.at("soft_line"),
              trackers::soft_block_words("metrics.shop.example", "tracker", rows[0].details).line);
    EXPECT_FALSE(rows[0].details.at("soft_line").get<std::string>().empty());
    store->close().get();
    net::use_fetch_network(nullptr);
}

}  // namespace
}  // namespace kiv::core
