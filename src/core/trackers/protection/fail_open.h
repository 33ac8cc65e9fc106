// The guards that give browsing back when the engine cannot: the engine's id file, its exit
// hook and the detached watch (install_exit_hooks, from the engine's start and after each
// successful enable, any thread), and the command words the watch and sentinel processes run
// (run_protection_word, on the main thread of a process of its own).
#pragma once

#include <string>
#include <vector>

#include "core/trackers/protection/protection_calls.h"
#include "core/trackers/protection/safe_browse.h"

namespace kiv::trackers {

// Writes kiv_engine.pid, registers the exit restore once per process and starts the watch
// unless the one this process started still runs.
void install_exit_hooks();

// The words: "clear-stale" ("clear_stale", "safe") prints "cleared" or "ok"; "off" prints "ok"
// or "fail"; "watch" ("guardian", whose third to fifth arguments give the proxy host, proxy
// port and dashboard port) and "safe-browse" ("safebrowse", "--safe-browse") run their loops.
// These give 0; anything else prints the usage line and gives 2, and "guardian" with ports
// that are not whole numbers gives 1. Only the first argument chooses, in any letter case.
int run_protection_word(const std::vector<std::string>& args,
                        const ProtectionCalls& calls = default_protection_calls());

// The `--safe-browse` switch: the word "safe-browse" with the real calls.
int run_safe_browse();

}  // namespace kiv::trackers
