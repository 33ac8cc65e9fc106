// The site-hide list as camera and microphone exceptions in the default profile's Preferences
// file of each Chromium-family browser (profile.content_settings.exceptions.media_stream_camera
// and media_stream_mic): every other key of the file is carried through in its order. The
// person's own file is copied aside once, before Kiv first writes it, and that copy is never
// replaced. A running browser rewrites its file when it closes, so its file is left alone and
// the step says it waits. The exceptions of hosts Kiv wrote before and that left the list go.
// The caller's thread; applies are serialised by their caller.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/tissue/device_hide.h"
#include "platform/browser_profiles.h"

namespace kiv::tissue {

// The eight exception keys of a host: "https://[*.]host", "https://host", "http://[*.]host" and
// "http://host", each followed by ",*" and then ":443,*". None for an empty host.
std::vector<std::string> content_setting_keys(std::string_view host);

struct PrefsStep {
    bool ok = true;             // no profile that was to be written failed
    bool browser_open = false;  // one of the browsers runs
    bool wrote = false;         // at least one file was written
    bool deferred = false;      // a profile was left for its running browser to close
};

struct PrefsTargets {
    std::vector<platform::BrowserProfile> profiles;
    std::set<std::string> running;  // lower-case process names
    std::filesystem::path backup_folder;
};

PrefsStep write_preferences(const PrefsTargets& targets, const std::vector<SiteHide>& rows);

}  // namespace kiv::tissue
