// The shared desktop notifier, as the engine and the event flow use it. Any thread; the
// engine makes one at start and shares it through set_default/get_notifier.
// Not built yet: the desktop notices, brought by the act subsystem. Meanwhile these only decide
// whether a notice is due and log at debug.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/settings/settings.h"

namespace kiv::flow {

// The categories a high-severity notice speaks for: malware, miner, and anomaly (an anomaly
// would otherwise reach no one, though the flow routes it here for a notice).
bool is_high_severity(std::string_view category);

// A short desktop notice; a second one with the same key waits out its cooldown.
struct Toast {
    std::string title;
    std::string line;
    std::string key;
    std::string category;
    double seconds = 6.0;
};

class Notifier {
public:
    explicit Notifier(const core::EngineConfig& config);

    // Sends the high-severity notice for the event; nothing for any category but the above.
    // Gives whether a notice was due.
    bool notify_high_severity(std::string_view event_type, std::string_view host,
                              std::string_view category, const Json& details);
    // The visible-stop notice; nothing for an empty host or a tracker or ad category.
    bool notify_visible_stop(std::string_view host, std::string_view category, const Json& details);
    // Not built yet: logs the toast's key at debug and gives false (nothing was shown).
    bool show_toast(const Toast& toast);

private:
    bool desktop_ = true;  // notifications.desktop
};

void set_default(std::shared_ptr<Notifier> notifier);
// The shared notifier; none before the engine has made one.
std::shared_ptr<Notifier> get_notifier();

}  // namespace kiv::flow
