// The two named locks of Kiv: "Local\Kiv" keeps one engine per session, "Global\Kiv-compile"
// one compact-host-set build at a time. On the platform layer's flock locks the kernel drops
// a lock when its owner dies, so a lock left by a killed engine is simply taken over.
// Any thread; the single-instance lock is one module-level holder behind a mutex.
#pragma once

#include <optional>
#include <string_view>

#include "platform/named_lock.h"

namespace kiv::trackers {

inline constexpr std::string_view LOCAL_NAME = "Local\\Kiv";
inline constexpr std::string_view GLOBAL_LISTEN = "Global\\Kiv-listen";  // a name nothing takes
inline constexpr std::string_view GLOBAL_COMPILE = "Global\\Kiv-compile";

// True when this process now holds the single-instance lock (or already held it). A lock that
// cannot be made logs the backend's lock_failure_line and gives true: Kiv runs rather than
// refuse.
bool acquire_local(std::string_view name = LOCAL_NAME);
// True while this process holds the single-instance lock.
bool holds_local();
// Gives the single-instance lock up; nothing when it is not held.
void release_local();

// Takes a named lock, trying for at most `timeout_ms` (0: one try). None when another owner
// holds it or it cannot be made.
std::optional<platform::NamedLock> try_global(std::string_view name, int timeout_ms = 0);
// Releases a lock from try_global; none is ignored.
void release_global(std::optional<platform::NamedLock>& handle);

std::string_view listen_name();
std::string_view compile_name();

}  // namespace kiv::trackers
