// The sense parts, recorded: the fake-clock time of every connection scan tick is kept. The
// trap memory's seed is recorded with its pack, as "seed_trap_memory:<pack>".
#pragma once

#include <vector>

#include "common/clock.h"
#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingSense : public core::SenseParts, Recorder {
public:
    using Recorder::Recorder;

    std::vector<double> scan_times;  // written on a worker: read only after the run

    void configure_outside_looks(const core::EngineConfig&) override {
        hit("configure_outside_looks");
    }
    void seed_trap_memory(const std::string& pack) override { hit("seed_trap_memory:" + pack); }
    void bind_connection_scan(flow::EventSink) override { hit("bind_connection_scan"); }
    void connection_scan_tick() override {
        scan_times.push_back(kiv::now());
        hit("connection_scan_tick");
    }
    void start_message_pump() override { hit("start_message_pump"); }
    void stop_message_pump() override { hit("stop_message_pump"); }
    void start_clipboard_watcher() override { hit("start_clipboard_watcher"); }
    void stop_clipboard_watcher() override { hit("stop_clipboard_watcher"); }
};

}  // namespace kiv::test
