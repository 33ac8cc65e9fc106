// The event flow's real collaborators: the block sentences, the live feed, the block page, the
// event store, the junk bursts, the moment engine, the shared notifier and the attack response.
// Made by the engine's parts on the engine loop; called on the threads FlowParts names.
#pragma once

#include <memory>

#include "core/engine/event_flow.h"
#include "core/flow/notifier.h"
#include "core/persist/event_store.h"
#include "core/trackers/dns/dns_block_words.h"
#include "core/trackers/lists/blocklist_manager.h"

namespace kiv::core {

class DefaultFlowParts final : public FlowParts {
public:
    // Any may be none (it could not be made); the flow then goes on without it.
    DefaultFlowParts(std::shared_ptr<flow::Notifier> notifier,
                     std::shared_ptr<persist::EventStore> store,
                     std::shared_ptr<trackers::BlocklistManager> blocklist);

    void word_block(flow::FlowEvent& event) override;
    void note_feed(const flow::FlowEvent& event) override;
    void offer_block_page(const std::string& host, const std::string& category) override;
    void store_event(const flow::FlowEvent& event) override;
    void count_unstored(const std::string& category, long long events) override;
    void count_junk(const flow::FlowEvent& event) override;
    void settle(bool stopping) override;
    void network_intake(const flow::FlowEvent& event, const std::string& category) override;
    void notify_high_severity(const flow::FlowEvent& event) override;
    void notify_visible_stop(const std::string& host, const std::string& category,
                             const flow::FlowDetails& details) override;
    void attack_response(const flow::FlowEvent& event) override;
    moment::PauseAnswer check_pause(const std::string& host, const moment::PauseWork& later,
                                    const moment::PauseJudged& judged) override;

private:
    std::shared_ptr<flow::Notifier> notifier_;
    std::shared_ptr<persist::EventStore> store_;
    std::shared_ptr<trackers::BlocklistManager> blocklist_;
    trackers::BlockWordsMemo words_;  // the flow thread's
};

}  // namespace kiv::core
