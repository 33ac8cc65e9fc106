/*
 * Connects the engine to its sensing modules: the looks at outside sites, the trap memory, the
 * connection scan, the message pump and the clipboard watcher. Nearly all of it forwards straight
 * to module functions; the connection scan also needs a blocklist verdict and a sink for its
 * events, both given when it is bound.
 */
#include "core/engine/engine_wiring_objects.h"
#include "core/engine/page_network.h"

#include "core/moment/intake/clipboard_watch.h"
#include "core/sense/pc/connection_scan.h"
#include "core/sense/site/outside_looks.h"
#include "core/sense/trap/trap_memory.h"
#include "core/trackers/lists/blocklist_manager.h"

namespace kiv::core {
namespace {

class DefaultSenseParts final : public SenseParts {
public:
    explicit DefaultSenseParts(Objects objects) : objects_(std::move(objects)) {}

    void configure_outside_looks(const EngineConfig& config) override {
        sense::configure_outside_looks(config.settings.outside);
        widen_page_network(config.document);
    }
    void seed_trap_memory(const std::string& pack) override { sense::seed_fire_drill(pack); }
    void bind_connection_scan(flow::EventSink sink) override {
        // The weak pointer is taken at binding, so the blocklist must be set by then and a list
        // put in later is not followed. Each verdict locks it afresh: the scan never keeps the
        // list alive, and a host passes once the list is gone.
        auto verdict = [weak = std::weak_ptr<trackers::BlocklistManager>(objects_->blocklist)](
                           std::string_view host) {
            const auto lists = weak.lock();
            return lists ? lists->is_blocked(host) : trackers::BlockVerdict::pass();
        };
        sense::bind_connection_scan(std::move(verdict), std::move(sink));
    }
    void connection_scan_tick() override { sense::connection_scan_tick(); }
    void start_message_pump() override { moment::start_message_pump(); }
    void stop_message_pump() override { moment::stop_message_pump(); }
    void start_clipboard_watcher() override { moment::start_clipboard_watcher(); }
    void stop_clipboard_watcher() override { moment::stop_clipboard_watcher(); }

private:
    Objects objects_;
};

}  // namespace

std::shared_ptr<SenseParts> wired_sense_parts(Objects objects) {
    return std::make_shared<DefaultSenseParts>(std::move(objects));
}

}  // namespace kiv::core
