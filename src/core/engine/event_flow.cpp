#include "core/engine/event_flow.h"

#include "common/logging.h"
#include "common/text.h"

namespace kiv::core {
namespace {

auto log() { return kiv::log::get("event_flow"); }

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
    drop_tunnels_ = std::move(drop_tunnels);
}

moment::PauseVerdict EventFlow::pause_check(const std::string& host) {
    try {
        return parts_->check_pause(host);
    } catch (const std::exception& e) {
        log()->debug("pause check failed for {}: {}", host, e.what());
    } catch (...) {
    }
    return {};
}

awaitable<void> EventFlow::on_event(FlowEvent event) {
    try {
        parts_->note_feed(event);
    } catch (...) {
    }
    if (is_block(event)) {
        try {
            parts_->offer_block_page(event.domain, event.category);
        } catch (...) {
        }
    }
    // A row that cannot be stored must not keep the event from its response.
    try {
        co_await parts_->write_event(event);
    } catch (const std::exception& e) {
        log()->warn("Could not store {} event for {}: {}", event.event_type, event.domain,
                    e.what());
    } catch (...) {
        log()->warn("Could not store {} event for {}", event.event_type, event.domain);
    }

    const std::string& category = event.category;
    if (category == "money" || event.event_type == HOLD_PAUSE) {
        try {
            parts_->network_intake(event, category.empty() ? std::string("money") : category);
        } catch (const std::exception& e) {
            log()->debug("network intake failed for {}: {}", event.domain, e.what());
        } catch (...) {
        }
        co_return;
    }
    if (category == "malware" || category == "miner") {
        // A failed intake still leaves the attack response to run.
        try {
            parts_->network_intake(event, category);
        } catch (const std::exception& e) {
            log()->debug("network intake failed for {}: {}", event.domain, e.what());
        } catch (...) {
        }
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
    try {
        asio::post(loop_, [drop = drop_tunnels_, host = event.domain] {
            try {
                drop(host);
            } catch (...) {
            }
        });
    } catch (...) {
    }
}

void EventFlow::to_worker(std::function<void()> job) {
    auto guarded = [job = std::move(job)] {
        try {
            job();
        } catch (const std::exception& e) {
            log()->debug("flow hand-off failed: {}", e.what());
        } catch (...) {
        }
    };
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
