#include "core/engine/event_flow.h"

#include "common/hook.h"
#include "common/logging.h"
#include "common/text.h"

namespace kiv::core {
namespace {

constexpr std::string_view LOGGER = "event_flow";

auto log() { return kiv::log::get(LOGGER); }

bool is_block(const FlowEvent& event) {
    return event.event_type == DNS_BLOCK || event.event_type == PROXY_BLOCK;
}

// Each routed event is its own task; the task keeps the flow alive.
awaitable<void> route(std::shared_ptr<EventFlow> flow, FlowEvent event) {
    co_await flow->on_event(std::move(event));
}

}  // namespace

EventFlow::EventFlow(std::shared_ptr<FlowParts> parts, asio::any_io_executor loop,
                     asio::thread_pool* pool)
    : parts_(std::move(parts)), loop_(std::move(loop)), pool_(pool) {}

void EventFlow::bind_proxy(std::function<void(const std::string& host)> drop_tunnels) {
    drop_tunnels_ =
        hook::guarded(std::string(LOGGER), "Dropping the tunnels", std::move(drop_tunnels));
}

moment::PauseVerdict EventFlow::pause_check(const std::string& host) {
    return hook::attempt({LOGGER, "pause check", host}, [&] { return parts_->check_pause(host); });
}

// Each collaborator's failure is logged at debug and the routing goes on; only the store's is
// a warning, since the event is then lost.
awaitable<void> EventFlow::on_event(FlowEvent event) {
    hook::attempt({LOGGER, "live feed", event.domain}, [&] { parts_->note_feed(event); });
    if (is_block(event)) {
        hook::attempt({LOGGER, "block page offer", event.domain},
                      [&] { parts_->offer_block_page(event.domain, event.category); });
    }
    // A row that cannot be stored must not keep the event from its response.
    try {
        co_await parts_->write_event(event);
    } catch (...) {
        log()->warn("Could not store {} event for {}: {}", event.event_type, event.domain,
                    hook::describe(std::current_exception()));
    }

    const std::string& category = event.category;
    const hook::Call intake{LOGGER, "network intake", event.domain};
    if (category == "money" || event.event_type == HOLD_PAUSE) {
        hook::attempt(intake, [&] {
            parts_->network_intake(event, category.empty() ? std::string("money") : category);
        });
        co_return;
    }
    if (category == "malware" || category == "miner") {
        // A failed intake still leaves the attack response to run.
        hook::attempt(intake, [&] { parts_->network_intake(event, category); });
        attack_cut(event);
        co_return;
    }
    if (category == "anomaly") {
        to_worker([parts = parts_, event] { parts->notify_high_severity(event); });
        co_return;
    }
    if (is_block(event)) {
        const std::string lower = to_lower_ascii(category);
        if (lower == "tracker" || lower == "ad" || lower == "ads") {
            // A burst writes the state file: off the loop.
            to_worker([parts = parts_, event] { parts->count_junk(event); });
        } else {
            to_worker([parts = parts_, host = event.domain, lower, details = event.details] {
                parts->notify_visible_stop(host, lower, details);
            });
        }
    }
}

void EventFlow::attack_cut(const FlowEvent& event) {
    to_worker([parts = parts_, event] { parts->attack_response(event); });
    if (pool_ == nullptr || !drop_tunnels_) return;
    asio::post(loop_, [drop = drop_tunnels_, host = event.domain] { drop(host); });
}

void EventFlow::to_worker(std::function<void()> job) {
    auto guarded = [job = std::move(job)] { hook::attempt({LOGGER, "flow hand-off"}, job); };
    if (pool_ == nullptr) {
        guarded();
        return;
    }
    asio::post(*pool_, std::move(guarded));
}

EventSink EventFlow::sink() {
    return [gate = gate_, loop = loop_, weak = weak_from_this()](FlowEvent event) {
        std::lock_guard lock(gate->mutex);
        if (!gate->open) return;
        event.category = to_lower_ascii(event.category);
        asio::post(loop, [weak, event = std::move(event)]() mutable {
            auto flow = weak.lock();
            if (!flow || !flow->gate_open()) return;
            asio::co_spawn(flow->loop_, route(flow, std::move(event)), asio::detached);
        });
    };
}

void EventFlow::close() {
    std::lock_guard lock(gate_->mutex);
    gate_->open = false;
}

}  // namespace kiv::core
