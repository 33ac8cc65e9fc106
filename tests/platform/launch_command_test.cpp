/*
 * Checks how a launch command line is divided into a program and the rest, and that quoting a
 * program path and splitting it again gives the same path. Both tests use plain strings, so
 * Windows and POSIX paths are covered on any platform.
 */
#include "platform/launch_command.h"

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

struct SplitCase {
    const char* command;
    const char* program;
    const char* arguments;
};

TEST(LaunchCommand, SplitsHonouringTheLeadingQuotes) {
    // Blanks around the parts are dropped, so a quoted program followed by spaces and a tab has
    // empty arguments. An opening quote without a partner takes everything after it as the
    // program, and an empty command gives two empty parts.
    const SplitCase cases[] = {
        {R"("C:\Program Files\Kiv\kiv.exe")", R"(C:\Program Files\Kiv\kiv.exe)", ""},
        // A launcher and its start script, each quoted: the script loses its quotes.
        {R"("C:\Py\python.exe" "C:\dev\kiv\start.py")", R"(C:\Py\python.exe)",
         R"(C:\dev\kiv\start.py)"},
        {"kiv.exe --tray", "kiv.exe", "--tray"},
        {"  \"/opt/kiv dir/kiv\"   \t", "/opt/kiv dir/kiv", ""},
        // Quotes that do not surround the whole rest stay.
        {R"("/opt/kiv" --name "a b")", "/opt/kiv", R"(--name "a b")"},
        {R"("/opt/kiv"   "only one")", "/opt/kiv", "only one"},
        {"\"never closed", "never closed", ""},
        {"/usr/bin/kiv", "/usr/bin/kiv", ""},
        {"", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.command);
        const LaunchParts parts = split_launch_command(c.command);
        EXPECT_EQ(parts.program, c.program);
        EXPECT_EQ(parts.arguments, c.arguments);
    }
}

TEST(LaunchCommand, AQuotedProgramSplitsBackWhole) {
    // Spaces, parentheses, an apostrophe and an ampersand must all come back unchanged, with
    // nothing spilling into the arguments.
    for (const char* program : {"/opt/kiv/kiv", R"(C:\Program Files (x86)\Kiv\kiv.exe)", "a'b&c"}) {
        SCOPED_TRACE(program);
        const LaunchParts parts = split_launch_command(quoted_launch_command(program));
        EXPECT_EQ(parts.program, program);
        EXPECT_EQ(parts.arguments, "");
    }
}

}  // namespace
}  // namespace kiv::platform
