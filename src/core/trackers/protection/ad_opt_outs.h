// The advertising opt-outs for ad tracking that never passes through the network: the Windows
// advertising ID off for the current user, and the Privacy Sandbox advertising policies of Edge
// and Chrome removed. The ID's earlier value is kept once in the state file
// ("windows_adid_prev") and the removed policies in policy_backup.h, so that clearing puts both
// back. Any thread; calls block on the registry and the state file, so keep them off the engine
// loop.
#pragma once

#include <string>

namespace kiv::trackers {

struct AdIdStatus {
    bool ad_id_off = false;  // the advertising ID switch reads 0
    std::string plain;
};

// Keeps the ID's value, turns the ID off and removes the Privacy Sandbox values. Reports the ID as
// off only when it was written off; otherwise the switch as it reads. Nothing whose earlier value
// cannot be kept is changed.
AdIdStatus apply_ad_opt_outs();

// Puts the kept ID value and the removed Privacy Sandbox values back and forgets them.
AdIdStatus clear_ad_opt_outs();

// Reads the advertising ID switch.
AdIdStatus ad_id_status();

}  // namespace kiv::trackers
