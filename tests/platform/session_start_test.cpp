// This backend's start at log-on: the autostart entry in $XDG_CONFIG_HOME (else ~/.config),
// written whole and owner-only, removed when turned off, and `applied` telling whether the
// folder now matches the choice.
#include "platform/session_start.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/autostart_entry.h"
#include "support/file_mode.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view COMMAND = "\"/opt/kiv tree/kiv\"";

TEST(SessionStart, TheAutostartEntryIsWrittenAndRemovedInTheConfigFolder) {
    const fs::path config = test::scratch_dir() / "config";
    test::set_env("XDG_CONFIG_HOME", config.string());
    const fs::path entry = config / "autostart" / "kiv.desktop";

    const SessionStartResult on = session_start().apply(true, COMMAND);
    EXPECT_TRUE(on.applied) << on.error;
    EXPECT_EQ(read_file(entry), autostart_entry(COMMAND));
    EXPECT_EQ(test::mode_of(entry), 0600u);
    // A second apply replaces the entry whole.
    std::ofstream(entry, std::ios::trunc) << "[Desktop Entry]\nExec=/elsewhere\n";
    EXPECT_TRUE(session_start().apply(true, COMMAND).applied);
    EXPECT_EQ(read_file(entry), autostart_entry(COMMAND));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "off" : "off again, with nothing there");
        const SessionStartResult off = session_start().apply(false, COMMAND);
        EXPECT_TRUE(off.applied) << off.error;
        EXPECT_FALSE(fs::exists(entry));
    }
    EXPECT_TRUE(fs::exists(config / "autostart"));
}

TEST(SessionStart, ARelativeConfigFolderCountsAsUnset) {
    const fs::path home = test::scratch_dir() / "home";
    test::set_env("HOME", home.string());
    test::set_env("XDG_CONFIG_HOME", "relative/config");
    EXPECT_TRUE(session_start().apply(true, COMMAND).applied);
    EXPECT_EQ(read_file(home / ".config" / "autostart" / "kiv.desktop"), autostart_entry(COMMAND));
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(SessionStart, AnEntryThatCannotBeWrittenOrRemovedIsNotApplied) {
    const fs::path config = test::scratch_dir() / "config";
    test::set_env("XDG_CONFIG_HOME", config.string());
    // A folder that holds a file stands where the entry goes.
    const fs::path in_the_way = config / "autostart" / "kiv.desktop";
    fs::create_directories(in_the_way);
    std::ofstream(in_the_way / "keep") << "x";
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        const SessionStartResult result = session_start().apply(on, COMMAND);
        EXPECT_FALSE(result.applied);
        EXPECT_FALSE(result.error.empty());
        EXPECT_TRUE(fs::exists(in_the_way / "keep"));
    }
    // No folder to be found at all.
    test::unset_env("XDG_CONFIG_HOME");
    test::unset_env("HOME");
    EXPECT_FALSE(session_start().apply(true, COMMAND).applied);
}

}  // namespace
}  // namespace kiv::platform
