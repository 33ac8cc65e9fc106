// The words of Kiv's command line: which command the first argument names, and the help that
// lists every switch. One table gives both, so the help never misses a switch. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/act/release_info.h"

namespace kiv::core {

// protection_word: the words of the fail-open guards' own processes ("watch", "clear-stale");
// off: the person's own switch-off, from a terminal. unknown: a first argument that is none of
// the words, so a typo never starts an engine.
enum class Command {
    engine,
    safe_browse,
    protection_word,
    off,
    compile_lists,
    link,
    help,
    version,
    unknown
};

using act::KIV_VERSION;

// The first argument (without the program name) in lower case; no argument runs the engine.
Command command_for(const std::vector<std::string>& args);

// Exit status of an unknown word, after the help on standard error.
inline constexpr int USAGE_STATUS = 2;

// What `kiv --help` prints: a usage line, then one line for each switch with its other
// spellings.
std::string help_text();

}  // namespace kiv::core
