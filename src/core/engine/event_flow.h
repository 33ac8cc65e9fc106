// The event flow: the one router of every network and device event. Producers hand events to
// sink() on any thread; it copies each into a bounded ring and never waits (a full ring drops the
// event and counts it). One flow thread drains the ring in batches and, per event, words a DNS
// block, notes the live feed, offers the block page, stores the row, counts junk and routes by
// category: the tunnel drop of an attack is posted to the engine loop; the moment intake (money,
// pause, attack and junk events, repeats coalesced), the page look of an allowed name (apart, so
// its fetches never hold a money moment back), the notices and the attack response to the worker
// pool, each through a bounded hand-off. pause_check runs on the engine loop, and a name it
// hands the pool to judge holds its look-up (pause_hold.h). The engine owns the flow; close()
// drains the ring and joins the flow thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/asio.h"
#include "common/json.h"
#include "core/engine/bounded_hand_off.h"
#include "core/engine/flow_ring.h"
#include "core/engine/intake_repeats.h"
#include "core/engine/pause_hold.h"
#include "core/engine/pool_drain.h"
#include "core/flow/flow_event.h"
#include "core/moment/pause/pause_question.h"

namespace kiv::core {

// What the flow reaches. The engine gives the real ones; tests give recording fakes.
class FlowParts {
public:
    virtual ~FlowParts() = default;
    // Flow thread: the block sentences of a DNS block that came without them.
    virtual void word_block(flow::FlowEvent& event) = 0;
    // Flow thread: the live block feed (failures are ignored).
    virtual void note_feed(const flow::FlowEvent& event) = 0;
    // Flow thread: the block page offer for a blocked host (failures are ignored).
    virtual void offer_block_page(const std::string& host, const std::string& category) = 0;
    // Flow thread: the event store queues the row (and flushes once 64 rows wait).
    virtual void store_event(const flow::FlowEvent& event) = 0;
    // Flow thread: events the ring had no room for, by category, so the store's totals still
    // add up.
    virtual void count_unstored(const std::string& category, long long events) = 0;
    // Flow thread: the junk-burst count of a tracker or ad block.
    virtual void count_junk(const flow::FlowEvent& event) = 0;
    // Flow thread, after each batch, when idle and once more at the end (`stopping`): writes
    // what the counts keep waiting (the junk bursts' feed rows).
    virtual void settle(bool stopping) = 0;
    // Worker thread, one at a time: the moment engine's network intake.
    virtual void network_intake(const flow::FlowEvent& event, const std::string& category) = 0;
    // Worker thread: the notifier's high-severity and visible-stop notices.
    virtual void notify_high_severity(const flow::FlowEvent& event) = 0;
    virtual void notify_visible_stop(const std::string& host, const std::string& category,
                                     const flow::FlowDetails& details) = 0;
    // Worker thread: the attack response, with the list manager's attack memory and the
    // high-severity notice.
    virtual void attack_response(const flow::FlowEvent& event) = 0;
    // Engine loop: the moment engine's pause question; what may fetch goes to `later`, whose
    // jobs hand their verdict to `judged`.
    virtual moment::PauseAnswer check_pause(const std::string& host, const moment::PauseWork& later,
                                            const moment::PauseJudged& judged) = 0;
};

// How much may wait: events in the ring, jobs handed to the loop and to the pool.
struct FlowLimits {
    std::size_t ring_slots = 4096;
    std::size_t batch = 256;
    std::size_t loop_jobs = 256;
    std::size_t pool_jobs = 256;
    std::size_t pause_jobs = 256;  // the pause question's evaluations, drained by two pool jobs
    // Evaluations taken a second, each some 40 µs of a worker: a person's browsing asks far
    // fewer, and under a flood of new names the pool's work would slow the DNS answers.
    std::size_t pause_jobs_per_second = 1000;
    // How long a look-up of a name being judged waits for its verdict (the setting
    // performance.pause_hold_seconds), and how many look-ups may wait at once.
    double pause_hold_seconds = 0.05;
    std::size_t pause_held = 1024;
    std::size_t intake_jobs = 256;  // the moment intake's, drained by one pool job
    // Intake calls taken a second, each some 100 µs of a worker: under a flood of new blocked
    // names a worker kept busy would slow the DNS answers.
    std::size_t intake_jobs_per_second = 1000;
    // A repeat of an event type, host and category is let through once per window, and not
    // while the last one waits or runs.
    double intake_repeat_seconds = 5;
    std::size_t intake_repeat_keys = 4000;
    // The intake of allowed names, which may open the public page (seconds of a worker each):
    // one drainer of its own, and few a second, since the look budget lets some 8 a minute
    // fetch and the rest only cost the name's own facts.
    std::size_t page_jobs = 64;
    std::size_t page_jobs_per_second = 20;
};

// What was dropped because a limit was reached.
struct FlowDrops {
    long long ring_full = 0;
    long long loop_jobs = 0;
    long long pool_jobs = 0;
    long long pause_jobs = 0;
    long long intake_jobs = 0;
    long long page_jobs = 0;
};

class EventFlow : public std::enable_shared_from_this<EventFlow> {
public:
    // Starts the flow thread. Without a pool (a flow used outside the engine) the pool's
    // hand-offs run inline and no tunnels are dropped.
    // `waits` lets the pause hold's deadline pass (none: the loop's timers).
    EventFlow(std::shared_ptr<FlowParts> parts, asio::any_io_executor loop, asio::thread_pool* pool,
              FlowLimits limits = {}, std::shared_ptr<Waits> waits = {});
    ~EventFlow();
    EventFlow(const EventFlow&) = delete;
    EventFlow& operator=(const EventFlow&) = delete;

    // Remembers how to drop the proxy's open tunnels to a host. Engine loop only.
    void bind_proxy(std::function<void(const std::string& host)> drop_tunnels);

    // The pause question for the DNS server and the proxy, as trackers::PauseCheck asks it: a
    // name handed to the pool to judge holds its look-up until the verdict or the deadline; a
    // name past the pool's bounds, or any failure, gives (false, none, false) at once. Engine
    // loop only.
    std::optional<moment::PauseVerdict> pause_check(
        const std::string& host, const std::function<trackers::PauseDone()>& wait);

    // The per-connection callback of the proxy; it does nothing.
    void on_connection(const std::string&, const std::string&, double, long long, long long,
                       const std::string&, int) {}

    // The producers' callback: puts the event in the ring without waiting. Any thread. A full
    // ring drops it (counted); a closed flow drops it. It may outlive the flow.
    flow::EventSink sink();

    // Drops every event handed to a sink from now on, routes those already in the ring, settles
    // and joins the flow thread. Any thread but the flow's; again is nothing.
    void close();

    FlowDrops drops() const;

private:
    void drain();
    void route(flow::FlowEvent& event);
    void to_loop(std::function<void(EventFlow&)> job);
    void to_pool(std::function<void()> job);
    void attack_cut(const flow::FlowEvent& event);
    void to_intake(const flow::FlowEvent& event, std::string category,
                   std::optional<PoolDrain>& jobs);

    std::shared_ptr<FlowParts> parts_;
    FlowLimits limits_;
    std::shared_ptr<FlowRing> ring_;  // shared with the sinks
    BoundedHandOff loop_jobs_;
    std::optional<BoundedHandOff> pool_jobs_;               // none: inline
    std::optional<PoolDrain> pause_jobs_;                   // none: inline
    std::optional<PoolDrain> intake_jobs_;                  // none: inline
    std::optional<PoolDrain> page_jobs_;                    // none: inline
    std::shared_ptr<PauseHold> hold_;                       // engine loop, but for judged_
    moment::PauseJudged judged_;                            // reaches hold_ weakly
    std::shared_ptr<RepeatGate> intake_repeats_;            // shared with the intake's jobs
    std::function<void(const std::string&)> drop_tunnels_;  // engine loop only
    std::thread thread_;
    std::once_flag closed_;
};

}  // namespace kiv::core
