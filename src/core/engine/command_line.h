// The words of Kiv's command line: which command the first argument names, and the help that
// lists every switch. One table gives both, so the help never misses a switch. Pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace kiv::core {

// protection_word: the words of the fail-open guards' own processes ("watch", "clear-stale",
// "off").
enum class Command { engine, safe_browse, protection_word, compile_lists, help };

// The first argument (without the program name) in lower case; anything else runs the engine.
Command command_for(const std::vector<std::string>& args);

// What `kiv --help` prints: a usage line, then one line for each switch with its other
// spellings.
std::string help_text();

}  // namespace kiv::core
