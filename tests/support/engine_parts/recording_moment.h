// The moment engine's group, recorded: the rush answer is set, the quiet mode applied is kept.
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingMoment : public core::MomentParts, Recorder {
public:
    using Recorder::Recorder;

    bool rush = false;
    std::string quiet_mode;

    void sync_familiar_hosts() override { hit("sync_familiar_hosts"); }
    void write_ring_on(Post post) override {
        hit(post ? "write_ring_on:pool" : "write_ring_on:caller");
    }
    void set_quiet_mode(const std::string& mode) override {
        quiet_mode = mode;
        hit("set_quiet_mode");
    }
    void set_start_with_windows(bool) override { hit("set_start_with_windows"); }
    bool rush_stack_active() override {
        hit("rush_stack_active");
        return rush;
    }
};

}  // namespace kiv::test
