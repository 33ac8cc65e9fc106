#include "core/flow/notifier.h"

#include <mutex>

#include "common/logging.h"

namespace kiv::flow {
namespace {

auto log() { return kiv::log::get("notifier"); }

struct Shared {
    std::mutex mutex;
    std::shared_ptr<Notifier> notifier;
};
Shared& shared() {
    static Shared instance;
    return instance;
}

}  // namespace

bool is_high_severity(std::string_view category) {
    return category == "malware" || category == "miner" || category == "anomaly";
}

Notifier::Notifier(const core::EngineConfig& config)
    : desktop_(config.settings.notifications_desktop) {}

bool Notifier::notify_high_severity(std::string_view event_type, std::string_view host,
                                    std::string_view category, const Json&) {
    if (!is_high_severity(category)) return false;
    log()->debug("high-severity notice not built yet: {} {} {} (desktop {})", event_type, host,
                 category, desktop_);
    return true;
}

bool Notifier::notify_visible_stop(std::string_view host, std::string_view category, const Json&) {
    if (host.empty() || category == "tracker" || category == "ad" || category == "ads")
        return false;
    log()->debug("visible-stop notice not built yet: {} {}", host, category);
    return true;
}

bool Notifier::show_toast(const Toast& toast) {
    log()->debug("toast not built yet: {} {}", toast.key, toast.category);
    return false;
}

void set_default(std::shared_ptr<Notifier> notifier) {
    std::lock_guard lock(shared().mutex);
    shared().notifier = std::move(notifier);
}

std::shared_ptr<Notifier> get_notifier() {
    std::lock_guard lock(shared().mutex);
    return shared().notifier;
}

}  // namespace kiv::flow
