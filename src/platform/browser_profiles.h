// The Chromium-family browsers whose default profile may carry per-site camera and microphone
// exceptions, and where this user's profiles of them live. Any thread; the environment is read
// at each call.
//
// On this backend the profiles sit under the user's configuration folder ($XDG_CONFIG_HOME, or
// ~/.config): google-chrome, microsoft-edge, BraveSoftware/Brave-Browser and chromium, each
// with its Default profile; the process names are those the system lists for the running
// browser. On Windows they sit under LOCALAPPDATA (Google\Chrome, Microsoft\Edge,
// BraveSoftware\Brave-Browser, each with User Data\Default) and run as chrome.exe, msedge.exe
// and brave.exe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kiv::platform {

struct BrowserProfile {
    std::string name;                        // a short file-name-safe name, such as Chrome
    std::filesystem::path profile_folder;    // the Default profile's folder; need not exist
    std::vector<std::string> process_names;  // lower case, as running_program_names() gives them
};

// In the order they are written. Empty when the system cannot name the user's folder.
std::vector<BrowserProfile> browser_profiles();

}  // namespace kiv::platform
