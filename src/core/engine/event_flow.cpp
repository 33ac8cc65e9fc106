#include "core/engine/event_flow.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "common/hook.h"
#include "common/logging.h"

namespace kiv::core {
namespace {

constexpr std::string_view LOGGER = "event_flow";
// How long the flow thread sleeps on an empty ring before it settles again.
constexpr std::chrono::milliseconds IDLE{1000};
constexpr std::size_t PAUSE_DRAINERS = 2;  // the rest of the pool stays free for the notices
// The intake may wait on a Check's fetch: one worker at most, so it never holds the pool.
constexpr std::size_t INTAKE_DRAINERS = 1;
constexpr std::size_t PAGE_DRAINERS = 1;

auto log() { return kiv::log::get(LOGGER); }

bool is_block(const flow::FlowEvent& event) {
    return event.event_type == flow::DNS_BLOCK || event.event_type == flow::PROXY_BLOCK;
}

// A DNS block that came with its line is not worded again.
bool has_line(const flow::FlowDetails& details) {
    const auto* dns = std::get_if<flow::DnsFacts>(&details);
    return dns != nullptr && dns->words && !dns->words->line.empty();
}

void lower_in_place(std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
}

}  // namespace

EventFlow::EventFlow(std::shared_ptr<FlowParts> parts, asio::any_io_executor loop,
                     asio::thread_pool* pool, FlowLimits limits, std::shared_ptr<Waits> waits)
    : parts_(std::move(parts)),
      limits_(limits),
      ring_(std::make_shared<FlowRing>(limits.ring_slots)),
      loop_jobs_(loop, limits.loop_jobs),
      hold_(std::make_shared<PauseHold>(std::move(loop), std::move(waits),
                                        limits.pause_hold_seconds, limits.pause_held)),
      judged_([hold = std::weak_ptr<PauseHold>(hold_)](const std::string& key,
                                                       const moment::PauseVerdict& verdict) {
          if (const auto live = hold.lock()) live->judged(key, verdict);
      }),
      intake_repeats_(
          std::make_shared<RepeatGate>(limits.intake_repeat_keys, limits.intake_repeat_seconds)) {
    if (pool != nullptr) {
        pool_jobs_.emplace(pool->get_executor(), limits.pool_jobs);
        pause_jobs_.emplace(pool->get_executor(), limits.pause_jobs, PAUSE_DRAINERS,
                            "The pause question", limits.pause_jobs_per_second);
        intake_jobs_.emplace(pool->get_executor(), limits.intake_jobs, INTAKE_DRAINERS,
                             "The network intake", limits.intake_jobs_per_second);
        page_jobs_.emplace(pool->get_executor(), limits.page_jobs, PAGE_DRAINERS,
                           "The allowed name's look", limits.page_jobs_per_second);
    }
    thread_ = std::thread([this] { drain(); });
}

EventFlow::~EventFlow() { close(); }

void EventFlow::bind_proxy(std::function<void(const std::string& host)> drop_tunnels) {
    drop_tunnels_ =
        hook::guarded(std::string(LOGGER), "Dropping the tunnels", std::move(drop_tunnels));
}

std::optional<moment::PauseVerdict> EventFlow::pause_check(
    const std::string& host, const std::function<trackers::PauseDone()>& wait) {
    // A flood of new names must not wake a pool worker each, nor keep the pool busy: the
    // evaluations queue for two drainers, a bounded number a second. A name beyond that bound
    // is answered at once, unpaused, so the flood waits on nothing.
    const moment::PauseWork later = [this](std::function<void()> job) {
        if (pause_jobs_) return pause_jobs_->post(std::move(job));
        hook::attempt({LOGGER, "pause question"}, job);
        return true;
    };
    const moment::PauseAnswer answer = hook::attempt(
        {LOGGER, "pause check", host}, [&] { return parts_->check_pause(host, later, judged_); });
    if (!answer.judging) return answer.verdict;
    if (answer.posted) hold_->open(answer.key);
    // A repeat of a name whose earlier look-up stopped waiting goes on at once.
    if (hold_->add(answer.key, wait)) return std::nullopt;
    return moment::PauseVerdict{};
}

flow::EventSink EventFlow::sink() {
    return [ring = ring_](flow::FlowEvent event) { ring->push(std::move(event)); };
}

void EventFlow::close() {
    std::call_once(closed_, [this] {
        ring_->close();
        if (thread_.joinable()) thread_.join();
    });
}

FlowDrops EventFlow::drops() const {
    return {ring_->dropped(),
            loop_jobs_.dropped(),
            pool_jobs_ ? pool_jobs_->dropped() : 0,
            pause_jobs_ ? pause_jobs_->dropped() : 0,
            intake_jobs_ ? intake_jobs_->dropped() : 0,
            page_jobs_ ? page_jobs_->dropped() : 0};
}

void EventFlow::drain() {
    const hook::Call settling{LOGGER, "settling the counts"};
    const auto count_drops = [this] {
        for (const auto& [category, events] : ring_->take_drops()) {
            hook::attempt({LOGGER, "counting dropped events", category},
                          [&] { parts_->count_unstored(category, events); });
        }
    };
    while (const auto batch = ring_->take(limits_.batch, IDLE)) {
        for (flow::FlowEvent& event : *batch) route(event);
        ring_->release(batch->size());
        count_drops();
        hook::attempt(settling, [&] { parts_->settle(false); });
    }
    count_drops();
    hook::attempt(settling, [&] { parts_->settle(true); });
}

// Each collaborator's failure is logged at debug and the routing goes on; only the store's is
// a warning, since the event is then lost.
void EventFlow::route(flow::FlowEvent& event) {
    // The routing compares the category exactly.
    lower_in_place(event.category);
    if (event.event_type == flow::DNS_BLOCK && !has_line(event.details)) {
        hook::attempt({LOGGER, "block words", event.domain}, [&] { parts_->word_block(event); });
    }
    hook::attempt({LOGGER, "live feed", event.domain}, [&] { parts_->note_feed(event); });
    if (is_block(event)) {
        hook::attempt({LOGGER, "block page offer", event.domain},
                      [&] { parts_->offer_block_page(event.domain, event.category); });
    }
    // A row that cannot be stored must not keep the event from its response.
    try {
        parts_->store_event(event);
    } catch (...) {
        log()->warn("Could not store {} event for {}: {}", event.event_type, event.domain,
                    hook::describe(std::current_exception()));
    }

    const std::string& category = event.category;
    if (category == "money" || event.event_type == flow::HOLD_PAUSE) {
        to_intake(event, category.empty() ? std::string("money") : category, intake_jobs_);
        return;
    }
    if (category == "malware" || category == "miner") {
        // The cut does not wait for the intake, nor fail with it.
        to_intake(event, category, intake_jobs_);
        to_loop([event](EventFlow& flow) { flow.attack_cut(event); });
        return;
    }
    if (category == "anomaly") {
        to_pool([parts = parts_, event] { parts->notify_high_severity(event); });
        return;
    }
    // An allowed name's page is looked at for the face of a scam.
    if (event.event_type == flow::DNS_ALLOW) {
        to_intake(event, category, page_jobs_);
        return;
    }
    if (!is_block(event)) return;
    if (category == "tracker" || category == "ad" || category == "ads") {
        hook::attempt({LOGGER, "junk count", event.domain}, [&] { parts_->count_junk(event); });
        to_intake(event, category, intake_jobs_);
    } else {
        to_pool([parts = parts_, host = event.domain, category, details = event.details] {
            parts->notify_visible_stop(host, category, details);
        });
    }
}

// Engine loop: the response goes to the pool, then the proxy drops its tunnels to the host.
void EventFlow::attack_cut(const flow::FlowEvent& event) {
    to_pool([parts = parts_, event] { parts->attack_response(event); });
    if (pool_jobs_ && drop_tunnels_) drop_tunnels_(event.domain);
}

// Repeats of the same moment are coalesced; a full queue drops the job and counts it.
void EventFlow::to_intake(const flow::FlowEvent& event, std::string category,
                          std::optional<PoolDrain>& jobs) {
    std::string key = event.event_type + '\n' + event.domain + '\n' + category;
    if (!intake_repeats_->admit(key)) return;
    auto job = [parts = parts_, repeats = intake_repeats_, event, category = std::move(category),
                key] {
        hook::attempt({LOGGER, "network intake", event.domain},
                      [&] { parts->network_intake(event, category); });
        repeats->done(key);
    };
    if (!jobs) {
        job();
        return;
    }
    if (!jobs->post(std::move(job))) intake_repeats_->done(key);
}

void EventFlow::to_loop(std::function<void(EventFlow&)> job) {
    loop_jobs_.post([weak = weak_from_this(), job = std::move(job)] {
        if (auto flow = weak.lock()) job(*flow);
    });
}

void EventFlow::to_pool(std::function<void()> job) {
    if (pool_jobs_) {
        pool_jobs_->post(std::move(job));
        return;
    }
    hook::attempt({LOGGER, "flow hand-off"}, job);
}

}  // namespace kiv::core
