// The running list manager's verdict for one name, for the parts that judge a name away from
// the DNS and proxy roads (the trap's hide test, the page face's attack-host test). The engine
// binds it once the lists exist. Any thread.
#pragma once

#include <string_view>

#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::trackers {

// An empty function unbinds: every name then passes.
void bind_running_verdict(CheckFn verdict);

// The bound lists' verdict; a pass while none is bound and when the call fails.
BlockVerdict running_verdict(std::string_view host);

}  // namespace kiv::trackers
