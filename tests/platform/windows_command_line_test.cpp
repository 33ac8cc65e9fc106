// The quoting of a Windows command line, checked against the rules the child's C runtime splits
// it by: each row is what CommandLineToArgvW reads back as the same vector.
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

using Argv = std::vector<std::string>;

TEST(WindowsCommandLine, QuotesEachArgumentSoItIsReadBackUnchanged) {
    struct Case {
        Argv argv;
        std::string line;
    };
    const Case cases[] = {
        {{"prog"}, "prog"},
        {{"C:\\Program Files\\Kiv\\kiv.exe", "--compile-lists"},
         "\"C:\\Program Files\\Kiv\\kiv.exe\" --compile-lists"},
        {{"p", ""}, "p \"\""},
        {{"p", "a b"}, "p \"a b\""},
        {{"p", "tab\there"}, "p \"tab\there\""},
        {{"p", "\"quoted\""}, "p \"\\\"quoted\\\"\""},
        // Backslashes stay single unless a quote follows them.
        {{"p", "back\\slash", "end\\"}, "p back\\slash end\\"},
        {{"p", "a b\\"}, "p \"a b\\\\\""},
        {{"p", "\\\"mixed\\"}, "p \"\\\\\\\"mixed\\\\\""},
        {{"p", "%PATH%", "$HOME", "*", "it's"}, "p %PATH% $HOME * it's"},
        {{"p", "caf\xC3\xA9"}, "p caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(windows_command_line(c.argv), c.line);
    }
}

TEST(WindowsCommandLine, RefusesWhatALineCannotCarry) {
    const Argv refused[] = {
        {},
        {""},
        {"a\"b.exe"},  // the program name has no escape for a quote
        {"p", std::string("a\0b", 3)},
    };
    for (const Argv& argv : refused) EXPECT_EQ(windows_command_line(argv), std::nullopt);
}

}  // namespace
}  // namespace kiv::platform
