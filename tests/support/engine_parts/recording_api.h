// The local API, recorded: whether it loads and whether it reports started are set; the
// shut-down callback and the join budget are kept.
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingApi : public core::ApiParts, Recorder {
public:
    using Recorder::Recorder;

    Status unavailable;  // load_api's answer
    bool up = true;      // api_started's answer
    bool bound = true;   // start_api_server's answer: false as for a taken port

    std::function<void()> shutdown;
    double join_seconds = 0;

    Status load_api() override {
        hit("load_api");
        return unavailable;
    }
    void init_api(std::shared_ptr<const core::EngineConfig>) override { hit("init_api"); }
    void set_api_shutdown(std::function<void()> request_stop) override {
        shutdown = std::move(request_stop);
        hit("set_api_shutdown");
    }
    bool start_api_server(const std::string&, int, std::function<void(std::string)>) override {
        hit("start_api_server");
        return bound;
    }
    void offer_boot_link() override { hit("offer_boot_link"); }
    bool api_started() override {
        hit("api_started");
        return up;
    }
    void stop_api_server() override { hit("stop_api_server"); }
    void join_api_server(double seconds) override {
        join_seconds = seconds;
        hit("join_api_server");
    }
};

}  // namespace kiv::test
