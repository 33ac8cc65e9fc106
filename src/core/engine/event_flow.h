// The event flow: the one router of every network and device event. It notes the event in the
// live feed, offers the block page, stores it, then hands it on by category (moment intake,
// attack response, notices). on_event runs on the engine loop; the notices and the attack
// response go to the worker pool; pause_check runs on the caller's thread; sink() may be
// called from any thread. The engine owns the flow (shared_ptr: routing tasks keep it alive).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/asio.h"
#include "common/json.h"
#include "core/engine/flow_event.h"
#include "core/moment/hold_engine.h"

namespace kiv::core {

// What the flow reaches. The engine gives the real ones; tests give recording fakes.
class FlowParts {
public:
    virtual ~FlowParts() = default;
    // The live block feed (failures are ignored).
    virtual void note_feed(const FlowEvent& event) = 0;
    // The block page offer for a blocked host (failures are ignored).
    virtual void offer_block_page(const std::string& host, const std::string& category) = 0;
    // The event store: queues the row (and flushes once 64 rows wait).
    virtual awaitable<void> write_event(FlowEvent event) = 0;
    // The moment engine's network intake, inline on the loop.
    virtual void network_intake(const FlowEvent& event, const std::string& category) = 0;
    // Worker thread: the notifier's high-severity and visible-stop notices.
    virtual void notify_high_severity(const FlowEvent& event) = 0;
    virtual void notify_visible_stop(const std::string& host, const std::string& category,
                                     const Json& details) = 0;
    // Worker thread: the junk-burst count of a tracker or ad block.
    virtual void count_junk(const FlowEvent& event) = 0;
    // Worker thread: the attack response, with the list manager's attack memory and the
    // high-severity notice.
    virtual void attack_response(const FlowEvent& event) = 0;
    // The moment engine's pause question.
    virtual moment::PauseVerdict check_pause(const std::string& host) = 0;
};

class EventFlow : public std::enable_shared_from_this<EventFlow> {
public:
    // Without a pool (a flow used outside the engine) hand-offs run inline and no tunnels are
    // dropped.
    EventFlow(std::shared_ptr<FlowParts> parts, asio::any_io_executor loop,
              asio::thread_pool* pool);

    // Remembers how to drop the proxy's open tunnels to a host. Engine loop only.
    void bind_proxy(std::function<void(const std::string& host)> drop_tunnels);

    // The pause question for the DNS server and the proxy; any failure gives (false, none, false).
    moment::PauseVerdict pause_check(const std::string& host);

    // Routes one event. Engine loop only. The categories are compared exactly.
    awaitable<void> on_event(FlowEvent event);

    // The per-connection callback of the proxy; it does nothing.
    void on_connection(const std::string&, const std::string&, double, long long, long long,
                       const std::string&, int) {}

    // The producers' callback: lower-cases the category (the routing compares it exactly), then
    // starts on_event as its own task on the loop without waiting. Any thread. Once the flow is
    // closed it drops the event.
    EventSink sink();

    // Drops every event handed to a sink from now on. Engine loop, before the loop ends.
    void close();

private:
    struct Gate {
        std::mutex mutex;
        bool open = true;
    };

    bool gate_open() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->open;
    }
    void to_worker(std::function<void()> job);
    void attack_cut(const FlowEvent& event);

    std::shared_ptr<FlowParts> parts_;
    asio::any_io_executor loop_;
    asio::thread_pool* pool_;
    std::function<void(const std::string&)> drop_tunnels_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace kiv::core
