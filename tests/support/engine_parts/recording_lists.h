// The list manager's group, recorded; its two jobs end at once.
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

// Stands in for the engine's list work: each method writes its own name to the shared CallLog and
// ignores its arguments. A test can make a call throw or run extra work through that log.
class RecordingLists : public core::ListsParts, Recorder {
public:
    using Recorder::Recorder;

    void make_blocklist(std::shared_ptr<const core::EngineConfig>) override {
        hit("make_blocklist");
    }
    void bind_fire_tails() override { hit("bind_fire_tails"); }
    void rebuild_pac(const std::string&, int) override { hit("rebuild_pac"); }
    // A coroutine body starts when awaited, so the job is logged then, not when it is created.
    awaitable<Status> list_job(asio::thread_pool&, LoopEvent&, Waits&) override {
        hit("list_job");
        co_return Status::success();
    }
    awaitable<Status> compile_job(LoopEvent&, Waits&) override {
        hit("compile_job");
        co_return Status::success();
    }
    void stop_lists() override { hit("stop_lists"); }
};

}  // namespace kiv::test
