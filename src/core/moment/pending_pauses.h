// The pending money pauses as readers outside the moment engine list them. Any thread.
// Not built yet: the pending store, brought by the money pause.
#pragma once

#include <vector>

#include "core/moment/money_pause.h"

namespace kiv::moment {

// Newest first; pauses older than an hour are dropped on the way. Until the store is built, none.
std::vector<MoneyPause> list_pending();

}  // namespace kiv::moment
