/*
 * Keeps the clipboard's text in memory behind one mutex. While it is held, reads return nothing
 * but still count, and copies still replace the text.
 */
#include "platform/clipboard.h"

namespace kiv::platform {

std::optional<std::string> MemoryClipboard::read_text() {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (held_) return std::nullopt;
    return text_;
}

void MemoryClipboard::copy(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

void MemoryClipboard::hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
}

int MemoryClipboard::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace kiv::platform
