// Recording fakes of the engine's parts: one recording group of each kind
// (support/engine_parts/), all writing into one call log, so a test reads the whole start and
// stop order. A named call can be told to fail by throwing; the answers the engine acts on are
// set on the group that gives them.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"
#include "support/engine_parts/recording_act.h"
#include "support/engine_parts/recording_api.h"
#include "support/engine_parts/recording_listeners.h"
#include "support/engine_parts/recording_lists.h"
#include "support/engine_parts/recording_moment.h"
#include "support/engine_parts/recording_process.h"
#include "support/engine_parts/recording_protection.h"
#include "support/engine_parts/recording_records.h"
#include "support/engine_parts/recording_sense.h"
#include "support/engine_parts/recording_tissue.h"
#include "support/fake_waits.h"

namespace kiv::test {

class RecordingParts {
public:
    const std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    const std::shared_ptr<RecordingProcess> process = std::make_shared<RecordingProcess>(log);
    const std::shared_ptr<RecordingProtection> protection =
        std::make_shared<RecordingProtection>(log);
    const std::shared_ptr<RecordingRecords> records = std::make_shared<RecordingRecords>(log);
    const std::shared_ptr<RecordingLists> lists = std::make_shared<RecordingLists>(log);
    const std::shared_ptr<RecordingListeners> listeners = std::make_shared<RecordingListeners>(log);
    const std::shared_ptr<RecordingMoment> moment = std::make_shared<RecordingMoment>(log);
    const std::shared_ptr<RecordingApi> api = std::make_shared<RecordingApi>(log);
    const std::shared_ptr<RecordingAct> act = std::make_shared<RecordingAct>(log);
    const std::shared_ptr<RecordingSense> sense = std::make_shared<RecordingSense>(log);
    const std::shared_ptr<RecordingTissue> tissue = std::make_shared<RecordingTissue>(log);

    // The groups, for EngineOptions.
    core::EngineParts engine_parts() const {
        return {process, protection, records, lists, listeners, moment, api, act, sense, tissue};
    }

    std::vector<std::string> calls() const { return log->calls(); }
    std::vector<std::string> calls_without(const std::set<std::string>& skip) const {
        return log->calls_without(skip);
    }
    bool called(const std::string& name) const { return log->called(name); }
    long position(const std::string& name) const { return log->position(name); }
    void fail(const std::string& name) { log->fail(name); }
    void during(const std::string& name, std::function<void()> work) {
        log->during(name, std::move(work));
    }
};

}  // namespace kiv::test
