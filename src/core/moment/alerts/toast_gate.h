// The toast contract as the desktop notifier applies it before every toast: a category that
// may not toast is refused, and a toast whose key was sent within its category's cooldown is
// refused; the rest are let through and their time kept. The notifier owns one gate and asks
// it after its own on/off switch, right before it sends. Any thread (the gate keeps its own
// lock); time comes from Kiv's clock.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/moment/decide/interrupt_policy.h"

namespace kiv::moment {

// What the notifier is asked to show; an empty key stands for the default key
// "category:title:first 48 characters of the message".
struct ToastAsk {
    std::string_view category;
    std::string_view title;
    std::string_view message;
    std::string_view key;
};

enum class ToastAnswer { send, denied, rate_limited };

class ToastGate {
public:
    // Send times of at most this many keys are kept; a new key drops the oldest time.
    static constexpr std::size_t MAX_KEYS = 200;

    // Answers `send` and keeps the key's time, or says why the toast is refused.
    ToastAnswer admit(const ToastAsk& ask);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, double> sent_at_;  // guarded by mutex_
};

}  // namespace kiv::moment
