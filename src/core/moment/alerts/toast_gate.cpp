/*
 * Judges a toast in two stages: the category must be allowed to toast at all, then the key's last
 * send time is weighed against the category's cooldown. Only a `send` answer writes a time, so
 * refused toasts do not prolong the silence. The map is read and changed under one lock, so two
 * threads asking with the same new key cannot both be let through within the cooldown.
 */
#include "core/moment/alerts/toast_gate.h"

#include <algorithm>

#include "common/clock.h"
#include "common/logging.h"
#include "common/text.h"

namespace kiv::moment {
namespace {

// The lines are the notifier's, so they go to its logger.
auto log() { return kiv::log::get("notifier"); }

constexpr std::size_t KEY_MESSAGE_CHARS = 48;

std::string toast_key(const ToastAsk& ask, const std::string& category) {
    // A caller's key is used as given, without the category, so categories that share a key share
    // one send time.
    if (!ask.key.empty()) return std::string(ask.key);
    std::string key = category;
    key += ':';
    key += ask.title;
    key += ':';
    key += utf8_prefix(ask.message, KEY_MESSAGE_CHARS);
    return key;
}

}  // namespace

ToastAnswer ToastGate::admit(const ToastAsk& ask) {
    const std::string category = normalize_category(ask.category);
    if (!can_toast(category)) {
        log()->debug("Notification denied (toast contract): {}", category);
        return ToastAnswer::denied;
    }
    const std::string key = toast_key(ask, category);
    const double cooldown = cooldown_seconds(category);
    const double at = now();

    std::lock_guard lock(mutex_);
    if (const auto kept = sent_at_.find(key); kept != sent_at_.end()) {
        const double elapsed = at - kept->second;
        // A time ahead of the clock (the wall clock was set back) silences nothing.
        if (elapsed >= 0 && elapsed < cooldown) {
            log()->debug("Notification suppressed (rate limited): {}", key);
            return ToastAnswer::rate_limited;
        }
        kept->second = at;
        return ToastAnswer::send;
    }
    // Only a new key gets here; a known one was updated in place, so the map stays at 200 entries
    // at most.
    if (sent_at_.size() >= MAX_KEYS) {
        sent_at_.erase(
            std::min_element(sent_at_.begin(), sent_at_.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    sent_at_.emplace(key, at);
    return ToastAnswer::send;
}

}  // namespace kiv::moment
