// The guards that give browsing back when the engine dies: exit hooks, the log-off watch, the
// detached watch process and the `--safe-browse` sentinel. install from the engine loop; the
// sentinel runs on the main thread of its own process.
// Not built yet: the exit hooks and the safe-browse sentinel, brought by the network guard.
// Meanwhile the hooks only log and the sentinel says it is not built and fails.
#pragma once

namespace kiv::trackers {

// Engine process id file, exit clean-up, log-off handler, detached watch process.
void install_exit_hooks();

// The browsing-safety sentinel: probes the DNS server and the proxy every 30 s and turns
// protection off after two failed probes. Gives the process's exit status; until it is built,
// it says so on standard error and gives 1.
int run_safe_browse();

}  // namespace kiv::trackers
