// The records, recorded: the store settings the engine opened the store with are kept.
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingRecords : public core::RecordsParts, Recorder {
public:
    using Recorder::Recorder;

    core::StoreSettings store_settings;

    void harden_data_folder() override { hit("harden_data_folder"); }
    bool open_store(const core::StoreSettings& settings) override {
        store_settings = settings;
        hit("open_store");
        return true;
    }
    void bind_learn_log() override { hit("bind_learn_log"); }
    void flush_store() override { hit("flush_store"); }
    void close_store() override { hit("close_store"); }
};

}  // namespace kiv::test
