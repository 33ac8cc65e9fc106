// The PC-clear access snapshot, as the body record reads it. Any thread. Until the sense
// subsystem builds the signals, no remote-access tool is ever live.
#pragma once

#include "common/json.h"

namespace kiv::sense {

// An AccessSnapshot: `remote_tools` (a list of names), `remote_live` (bool), ...
using AccessSnapshot = Json;

AccessSnapshot access_snapshot();

}  // namespace kiv::sense
