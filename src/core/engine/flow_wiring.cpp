/*
 * Carries out the event flow's steps with the real feed, block page, store, notifier and moment
 * modules. EventFlow decides the order and the thread of each call; the methods here unpack the
 * event and, where a module takes JSON, convert its typed details. A missing store, notifier or
 * blocklist turns its step into a no-op, so the routing goes on without it.
 */
#include "core/engine/flow_wiring.h"

#include "common/logging.h"
#include "core/act/site_attack.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/feed/junk_burst.h"
#include "core/trackers/feed/live_feed.h"

namespace kiv::core {

DefaultFlowParts::DefaultFlowParts(std::shared_ptr<flow::Notifier> notifier,
                                   std::shared_ptr<persist::EventStore> store,
                                   std::shared_ptr<trackers::BlocklistManager> blocklist)
    : notifier_(std::move(notifier)), store_(std::move(store)), blocklist_(std::move(blocklist)) {}

// Only the DNS server blocks names, and its blocks carry their question's facts.
void DefaultFlowParts::word_block(flow::FlowEvent& event) {
    auto* dns = std::get_if<flow::DnsFacts>(&event.details);
    // Written into the event itself, so the feed, the store and the later jobs, which route
    // reaches afterwards, get it with its words. An event without DNS facts stays as it was.
    if (dns != nullptr) dns->words = words_.words(event.domain, event.category, *dns);
}

void DefaultFlowParts::note_feed(const flow::FlowEvent& event) {
    trackers::note_event(event.event_type, event.domain, event.category, to_json(event.details));
}

void DefaultFlowParts::offer_block_page(const std::string& host, const std::string& category) {
    trackers::offer_block_page(host, category);
}

// Only queues: the store flushes on its own writer thread once enough rows wait.
void DefaultFlowParts::store_event(const flow::FlowEvent& event) {
    if (store_)
        store_->log_event(event.event_type, event.domain, event.category, event.client_ip,
                          to_json(event.details));
}

void DefaultFlowParts::count_unstored(const std::string& category, long long events) {
    // One call covers a whole category's drops: three tracker events refused by a full ring arrive
    // as "tracker" and 3.
    if (store_) store_->count_unstored(category, events);
}

void DefaultFlowParts::network_intake(const flow::FlowEvent& event, const std::string& category) {
    // The category comes from the argument, not the event: a hold_pause event with an empty
    // category is routed as "money" while event.category is still empty.
    moment::on_network_event(event.event_type, event.domain, category, to_json(event.details));
}

void DefaultFlowParts::notify_high_severity(const flow::FlowEvent& event) {
    if (notifier_)
        notifier_->notify_high_severity(event.event_type, event.domain, event.category,
                                        to_json(event.details));
}

void DefaultFlowParts::notify_visible_stop(const std::string& host, const std::string& category,
                                           const flow::FlowDetails& details) {
    if (notifier_) notifier_->notify_visible_stop(host, category, to_json(details));
}

void DefaultFlowParts::count_junk(const flow::FlowEvent& event) {
    const auto* dns = std::get_if<flow::DnsFacts>(&event.details);
    // The third argument is the name the host was cloaked as; a proxy block, or a DNS block with
    // no cloak, passes an empty string.
    trackers::note_junk(event.domain, event.category,
                        dns != nullptr && dns->cloak ? dns->cloak->cloaked_as : std::string());
}

void DefaultFlowParts::settle(bool stopping) { trackers::write_junk_state(stopping); }

void DefaultFlowParts::attack_response(const flow::FlowEvent& event) {
    // Called on the attack response's worker thread: the memory writes its file there.
    const act::AttackMemory memory = [blocklist = blocklist_](const std::string& host,
                                                              const std::string& category) {
        if (blocklist) blocklist->remember_attack(host, category);
    };
    // Both callbacks hold shared pointers of their own, so the blocklist and the notifier live as
    // long as the callbacks do. Without a notifier the notice answers false.
    const act::AttackNotice notice = [notifier = notifier_](
                                         const std::string& type, const std::string& host,
                                         const std::string& category, const Json& details) {
        return notifier != nullptr && notifier->notify_high_severity(type, host, category, details);
    };
    act::intercept(event.event_type, event.domain, event.category, to_json(event.details), memory,
                   notice);
}

moment::PauseAnswer DefaultFlowParts::check_pause(const std::string& host,
                                                  const moment::PauseWork& later,
                                                  const moment::PauseJudged& judged) {
    // Runs on the engine loop, so slow work has to go through later, which returns false when the
    // pause queue refuses the job.
    return moment::check_pause_hostname(host, later, judged);
}

}  // namespace kiv::core
