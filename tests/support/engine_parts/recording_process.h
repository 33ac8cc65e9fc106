// The process group, recorded: the answer of the single-instance lock is set, the signal
// callback is kept.
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingProcess : public core::ProcessParts, Recorder {
public:
    using Recorder::Recorder;

    bool lock_free = true;
    std::function<void(int)> signal;  // handed over by install_signal_handlers

    bool take_instance_lock() override {
        hit("take_instance_lock");
        return lock_free;
    }
    void release_instance_lock() override { hit("release_instance_lock"); }
    void install_exit_hooks() override { hit("install_exit_hooks"); }
    void apply_log_levels(const core::EngineConfig&) override { hit("apply_log_levels"); }
    void install_signal_handlers(asio::io_context&, std::function<void(int)> on_signal) override {
        signal = std::move(on_signal);
        hit("install_signal_handlers");
    }
    std::shared_ptr<core::FlowParts> flow_parts() override {
        hit("flow_parts");
        return nullptr;
    }
    void loop_ended() override { hit("loop_ended"); }
};

}  // namespace kiv::test
