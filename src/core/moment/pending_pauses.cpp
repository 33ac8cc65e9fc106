/*
 * Gives every caller an empty list; no state is read.
 */
#include "core/moment/pending_pauses.h"

namespace kiv::moment {

std::vector<MoneyPause> list_pending() { return {}; }

}  // namespace kiv::moment
