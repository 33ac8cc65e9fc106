// The shared desktop notifier as every layer reaches it: the record of one notice and the
// operations of the one sender. The act subsystem builds the sender; the engine makes one at
// start and shares it through set_default/get_notifier. Any thread: the operations only decide
// whether a notice is due and hand it to the sender's own delivery thread, so a caller never
// waits for the desktop.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::flow {

// A short desktop notice; a second one with the same key waits out its category's cooldown. An
// empty key stands for "category:title:first 48 characters of the line".
struct Toast {
    std::string title;
    std::string line;
    std::string key;
    std::string category;
    double seconds = 10.0;
};

class Notifier {
public:
    virtual ~Notifier() = default;

    // True when the notice passed the settings, the toast contract and the cooldown and went
    // to delivery; false when refused.
    virtual bool show_toast(const Toast& toast) = 0;
    // The malware or miner notice for the event; false for any other category (anomalies are
    // stored and shown in the inbox, never toasted).
    virtual bool notify_high_severity(std::string_view event_type, std::string_view host,
                                      std::string_view category, const Json& details) = 0;
    // The visible-stop notice; false for an empty host, a tracker or ad category, or a host
    // that is no page.
    virtual bool notify_visible_stop(std::string_view host, std::string_view category,
                                     const Json& details) = 0;
    // The notice of a new money pause.
    virtual bool notify_money_pause(std::string_view domain, std::string_view headline,
                                    std::string_view plain) = 0;
    // The notice of a site worth a look (the quiet-site ask among them).
    virtual bool notify_site_tip(std::string_view domain, std::string_view headline,
                                 std::string_view plain) = 0;
};

void set_default(std::shared_ptr<Notifier> notifier);
// The shared notifier; none before the engine has made one.
std::shared_ptr<Notifier> get_notifier();

}  // namespace kiv::flow
