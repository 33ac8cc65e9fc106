// Flow collaborators that do nothing: the flow of a start whose real ones could not be made, and
// the base of a part that gives only some of them (the pause question alone, in tests and
// benchmarks), so a new step of the flow is added here once.
#pragma once

#include <string>

#include "core/engine/event_flow.h"

namespace kiv::core {

class IdleFlowParts : public FlowParts {
public:
    void word_block(flow::FlowEvent&) override {}
    void note_feed(const flow::FlowEvent&) override {}
    void offer_block_page(const std::string&, const std::string&) override {}
    void store_event(const flow::FlowEvent&) override {}
    void count_unstored(const std::string&, long long) override {}
    void count_junk(const flow::FlowEvent&) override {}
    void settle(bool) override {}
    void network_intake(const flow::FlowEvent&, const std::string&) override {}
    void notify_high_severity(const flow::FlowEvent&) override {}
    void notify_visible_stop(const std::string&, const std::string&,
                             const flow::FlowDetails&) override {}
    void attack_response(const flow::FlowEvent&) override {}
    moment::PauseAnswer check_pause(const std::string&, const moment::PauseWork&,
                                    const moment::PauseJudged&) override {
        return {};
    }
};

}  // namespace kiv::core
