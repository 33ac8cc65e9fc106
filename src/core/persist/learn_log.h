// Learn notes: a `kiv_learn` row whenever Kiv learns something on this PC, so the activity list
// can say so. `note` may be called from any thread and never waits: it only queues the row on the
// bound event store. The module holds a weak reference; the engine owns the store.
#pragma once

#include <memory>
#include <string_view>

#include "common/json.h"

namespace kiv::persist {

class EventStore;

inline constexpr std::string_view EVENT_TYPE = "kiv_learn";
inline constexpr std::string_view CATEGORY = "learn";

// Sets the store notes go to (nullptr unbinds). Call it as persist::bind: unqualified, a
// shared_ptr argument also brings std::bind into the lookup.
void bind(const std::shared_ptr<EventStore>& store);

// Writes one note: `kind` trimmed and cut to 40 characters (empty writes nothing), the host or
// "this-pc", and `extra` (an object, in its order) with each key cut to 24 characters and each
// value as text cut to 80; null and empty values are left out. Never fails.
void note(std::string_view kind, std::string_view host = {}, const Json& extra = Json());

}  // namespace kiv::persist
