#include "platform/autostart_entry.h"

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

TEST(AutostartEntry, EachExecArgumentIsQuotedAndEscapedForTheExecKey) {
    struct Case {
        const char* argument;
        const char* exec;
    };
    // A reader undoes the string escapes first, then the quoting, then the field codes: so a
    // backslash is four, a reserved character two backslashes and itself, "%" two.
    const Case cases[] = {
        {"/opt/kiv/kiv", R"("/opt/kiv/kiv")"},
        {"/home/a b/kiv", R"("/home/a b/kiv")"},
        {"/x/$HOME/kiv", R"("/x/\\$HOME/kiv")"},
        {"/x/a\"b", R"("/x/a\\"b")"},
        {"/x/`id`", R"("/x/\\`id\\`")"},
        {"/x/a\\b", R"("/x/a\\\\b")"},
        {"/x/100%", R"("/x/100%%")"},
        {"/x/line\nbreak\ttab", R"("/x/line\nbreak\ttab")"},
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(exec_argument(c.argument), c.exec);
    }
}

TEST(AutostartEntry, TheEntryRunsTheSplitLaunchCommand) {
    EXPECT_EQ(autostart_entry("\"/home/a b/kiv/kiv\""),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Kiv\n"
              "Exec=\"/home/a b/kiv/kiv\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-Delay=12\n");
    const std::string launcher = autostart_entry(R"("/usr/bin/python3" "/dev tree/start.py")");
    EXPECT_NE(launcher.find("\nExec=\"/usr/bin/python3\" \"/dev tree/start.py\"\n"),
              std::string::npos)
        << launcher;
}

}  // namespace
}  // namespace kiv::platform
