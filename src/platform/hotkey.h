// The one global key, Alt+K, from any application. It is registered on a thread of its own
// ("kiv-alt-k") that runs `press` once per press: holding the keys down is one press. Any
// thread; start and stop serialise with each other.
//
// On this backend the key is grabbed on the X11 root window (with the NumLock and CapsLock
// variants, so either lock leaves it working) when a display answers; on Windows it is a
// registered hotkey without repeat.
//
// Fault name: hotkey.register (start fails as when another program holds the key).
#pragma once

#include <functional>

#include "common/result.h"

namespace kiv::platform {

using HotkeyPress = std::function<void()>;

// Registers the key and returns once it is registered or refused; a second start while one
// runs changes nothing and succeeds. Fails when another program holds the key or no display
// answers; the key then stays unregistered until the next start.
Status start_alt_k(HotkeyPress press);

// Ends the thread and gives the key up; does not wait. Nothing happens without one.
void stop_alt_k();

}  // namespace kiv::platform
