/*
 * Answers with a default-built snapshot, so `downloads` is unset, not empty.
 */
#include "core/sense/pc_clear.h"

namespace kiv::sense {

AccessSnapshot access_snapshot() { return {}; }

}  // namespace kiv::sense
