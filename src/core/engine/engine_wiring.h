// The engine's real parts: each group reaches its subsystems through their public headers. The
// groups share the objects the start makes (notifier, store, list manager, DNS server, proxy);
// every stop step tolerates an object that was never made. Thread rules are those of
// engine_parts.h; the calls marked "any thread" there are guarded here.
#pragma once

#include <memory>

#include "core/engine/engine_parts.h"

namespace kiv::core {

// One real group of each kind, over one set of shared objects.
EngineParts default_engine_parts();

// Browser protection alone, for restoring browsing when no engine was made.
std::shared_ptr<ProtectionParts> default_protection_parts();

}  // namespace kiv::core
