// What a held lock's handle does the same on every system: it moves, and a lock moved over
// gives up the one it held first.
#include "platform/named_lock.h"

#include <utility>

namespace kiv::platform {

NamedLock::NamedLock(NamedLock&& other) noexcept : name_(std::move(other.name_)), fd_(other.fd_) {
    other.fd_ = -1;
}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
    if (this != &other) {
        release();
        name_ = std::move(other.name_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

}  // namespace kiv::platform
