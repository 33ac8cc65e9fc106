// The name rules of the remote-access tools: detection, labels and installer shapes.
#include "core/sense/pc/remote_tools.h"

#include <gtest/gtest.h>

namespace kiv::sense {
namespace {

using Strings = std::vector<std::string>;

TEST(RemoteTools, DetectsExactNamesAndNamePartsOfExecutablesOnly) {
    // A tool matches by its whole name or by a part, as rustdesk does inside my-rustdesk-x.exe.
    // The result is lower-case, sorted and without duplicates: AnyDesk.exe and anydesk.exe give
    // one entry. mstsc.exe is not detected, although app_label has a name for it.
    EXPECT_EQ(detect_remote_tools({"AnyDesk.exe", "my-rustdesk-x.exe", "rustdesk", "logmein2.exe",
                                   "msra.exe", "mstsc.exe", "anydesk.exe"}),
              (Strings{"anydesk.exe", "msra.exe", "my-rustdesk-x.exe"}));
}

TEST(RemoteTools, Labels) {
    // A name without a label of its own is built from the file name: folder and extension go, _
    // and - become spaces, and a letter after a space or a digit becomes a capital, so x2go gives
    // X2Go.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"anydesk.exe", "AnyDesk"},
        {"TeamViewer_Service.exe", "TeamViewer"},
        {"mstsc.exe", "Remote Desktop"},
        {"my_remote-tool.EXE", "My Remote Tool"},
        {"C:\\Tools\\x2go client.exe", "X2Go Client"},
        {"", "an app"},
        {".exe", "an app"},
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(app_label(name), label) << name;
}

TEST(RemoteTools, InstallerShapes) {
    // {lower-case name, counts without rush, counts with rush}
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        {"anydesk.exe", true, true}, {"chrome-remote.zip", true, true},
        {"setup.exe", false, true},  {"bank_update.ps1", false, true},
        {"setup.txt", false, false}, {"photo.exe", false, false},
    };
    // Rush lifts setup.exe but neither setup.txt, which differs only in extension, nor photo.exe,
    // which differs only in name: both parts must fit.
    for (const auto& [name, calm, rush] : cases) {
        EXPECT_EQ(installer_shaped(name, false), calm) << name;
        EXPECT_EQ(installer_shaped(name, true), rush) << name;
    }
}

TEST(RemoteTools, BuiltInHelp) {
    EXPECT_TRUE(only_built_in_help({"msra.exe", "quickassist.exe"}));
    EXPECT_FALSE(only_built_in_help({"anydesk.exe", "msra.exe"}));
    // No tools at all is not "only built-in help", so a true answer means at least one is open.
    EXPECT_FALSE(only_built_in_help({}));
    EXPECT_TRUE(is_whisper_only_label("QuickAssist.exe"));
    EXPECT_FALSE(is_whisper_only_label("anydesk.exe"));
}

}  // namespace
}  // namespace kiv::sense
