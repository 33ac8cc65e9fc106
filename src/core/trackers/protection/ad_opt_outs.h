// The advertising opt-outs applied after browser protection is on. Any thread (a worker in
// the engine).
// Not built yet: the advertising opt-outs, brought by the network guard. Meanwhile they only log.
#pragma once

namespace kiv::trackers {

void apply_ad_opt_outs();

}  // namespace kiv::trackers
