/*
 * Opens, binds, flushes and closes the event store for the engine, and prepares the data folder it
 * shares with the install key. The store sits in the shared objects, so open_store has to come
 * before bind_learn_log, which hands over the pointer as it is at that moment. Flushing and
 * closing block until the store's future is ready, and do nothing while no store is set.
 */
#include "core/engine/engine_wiring_objects.h"

#include "core/persist/data_folder.h"
#include "core/persist/event_store.h"
#include "core/persist/learn_log.h"
#include "core/persist/witness_key.h"

namespace kiv::core {
namespace {

class DefaultRecordsParts final : public RecordsParts {
public:
    explicit DefaultRecordsParts(Objects objects) : objects_(std::move(objects)) {}

    void harden_data_folder() override {
        persist::harden_data_dir();
        persist::mend_install_key_copies();
    }
    bool open_store(const StoreSettings& settings) override {
        auto store =
            std::make_shared<persist::EventStore>(settings.retention_days, settings.flush_seconds,
                                                  static_cast<std::size_t>(settings.queue_max));
        const bool connected = store->connect().get();
        // Not waited for: the store's writer judges the whole log and warns when it reads broken.
        if (connected) store->check_whole_chain();
        // Kept even when connecting failed, so a later flush or close still reaches it; the caller
        // learns of the failure from the result alone.
        objects_->store = std::move(store);
        return connected;
    }
    void bind_learn_log() override { persist::bind(objects_->store); }
    void flush_store() override {
        if (objects_->store) objects_->store->flush().get();
    }
    void close_store() override {
        if (objects_->store) objects_->store->close().get();
    }

private:
    Objects objects_;
};

}  // namespace

std::shared_ptr<RecordsParts> wired_records_parts(Objects objects) {
    return std::make_shared<DefaultRecordsParts>(std::move(objects));
}

}  // namespace kiv::core
