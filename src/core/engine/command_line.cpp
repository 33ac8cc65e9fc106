/*
 * Matches the first argument against one table of switches and builds the help from the same
 * table. A new row is therefore understood and listed at once, while a new Command value without a
 * row cannot be reached by a word.
 */
#include "core/engine/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text.h"

namespace kiv::core {
namespace {

struct Switch {
    Command command;
    std::array<std::string_view, 3> words;  // the first is the one the help shows; "" unused
    std::string_view does;
};

// The help prints the rows in this order. One Command may own several rows: "watch" and
// "clear-stale" both give protection_word, so the caller has to look at the word itself to tell
// them apart.
constexpr Switch SWITCHES[] = {
    {Command::safe_browse,
     {"--safe-browse", "safe-browse", "--safebrowse"},
     "watches the DNS server and the proxy every 30 s and restores normal browsing when "
     "neither answers twice; one at a time, and it ends once Kiv has stopped"},
    {Command::protection_word,
     {"watch", "guardian", ""},
     "waits on the running Kiv and restores normal browsing when it ends"},
    {Command::protection_word,
     {"clear-stale", "clear_stale", ""},
     "restores normal browsing when Kiv's settings are left on without Kiv"},
    {Command::off,
     {"off", "", ""},
     "restores normal browsing now; a running Kiv turns its protection off and leaves it off"},
    {Command::compile_lists,
     {"--compile-lists", "compile-lists", ""},
     "builds the compact host set from the block lists once and exits (0 also when another "
     "build holds the lock, 1 on failure)"},
    {Command::link,
     {"link", "", ""},
     "asks the running Kiv for a fresh one-use link that signs a browser into its dashboard"},
    {Command::version, {"--version", "version", ""}, "prints Kiv's version and exits"},
    {Command::help, {"--help", "-h", "help"}, "prints this help and exits"},
};

constexpr std::size_t SWITCH_COLUMN = 20;  // where the words on what a switch does begin

}  // namespace

Command command_for(const std::vector<std::string>& args) {
    if (args.empty()) return Command::engine;
    // The table's words are in lower case, so lowering the argument is enough for "--HELP" to
    // match. Arguments after the first are not looked at.
    const std::string word = to_lower_ascii(args.front());
    for (const Switch& known : SWITCHES) {
        for (const std::string_view spelling : known.words) {
            // Unused slots hold "", so without the empty test an empty argument would match the
            // "watch" row's third slot and give protection_word; with it, the answer is unknown.
            if (!spelling.empty() && word == spelling) return known.command;
        }
    }
    return Command::unknown;
}

std::string help_text() {
    std::string text =
        "Usage: kiv [SWITCH]\n"
        "Without a switch Kiv runs until Ctrl+C or SIGTERM; a word it does not know prints this\n"
        "help and exits with status 2.\n"
        "Switches (in any letter case):\n";
    for (const Switch& known : SWITCHES) {
        std::string line = "  " + std::string(known.words[0]);
        // Pads to column 20 but leaves at least one space: "  --compile-lists" is 17 characters
        // and gets three, while a line already 20 long would grow to 21.
        line.resize(std::max(line.size() + 1, SWITCH_COLUMN), ' ');
        line += known.does;
        std::string others;
        for (std::size_t i = 1; i < known.words.size(); ++i) {
            if (known.words[i].empty()) continue;
            // The first extra spelling opens the bracket and later ones add a comma, as in " (also
            // safe-browse, --safebrowse"; the bracket is closed below only if one was opened.
            others += (others.empty() ? " (also " : ", ") + std::string(known.words[i]);
        }
        if (!others.empty()) line += others + ")";
        text += line + "\n";
    }
    return text;
}

}  // namespace kiv::core
