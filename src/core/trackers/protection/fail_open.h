// The guards that give browsing back when the engine dies: exit hooks, the log-off watch, the
// detached watch process and the `--safe-browse` sentinel. install from the engine loop; the
// sentinel runs on the main thread of its own process. Until the network guard builds them,
// they only log.
#pragma once

namespace kiv::trackers {

// Engine process id file, exit clean-up, log-off handler, detached watch process.
void install_exit_hooks();

// The browsing-safety sentinel: probes the DNS server and the proxy every 30 s and turns
// protection off after two failed probes. Gives the process's exit status.
int run_safe_browse();

}  // namespace kiv::trackers
