// A program's entries in the current user's consent store, which Windows honours when one says
// "Deny": finding them by the program's file name, and writing "Deny" or "Allow" on them. The
// caller's thread; no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace kiv::tissue {

// A file name the walk accepts: a leaf (no path) ending ".exe" with at least one letter before
// it. Anything shorter would match programs the person never named.
bool is_consent_exe(std::string_view exe);

// The entry paths of the capability ("webcam", "microphone", "location") whose program is
// exactly this file name, in the store's order: a packaged entry named so, or a desktop entry
// under NonPackaged whose path ends in it. "chrome.exe" never takes "xchrome.exe". Empty for a
// file name `is_consent_exe` refuses or a missing capability.
std::vector<std::string> walk_exe_consent_paths(const platform::Registry& registry,
                                                std::string_view capability, std::string_view exe);

// Writes "Deny" (or "Allow") as each entry's Value, creating a missing entry; a path that fails
// is logged and the rest are still written. True when at least one was written.
bool set_consent_paths(platform::Registry& registry, const std::vector<std::string>& paths,
                       bool deny);

// What each entry's Value held, so that a passing change can put it back; none where it had
// none.
struct ConsentValue {
    std::string path;
    std::optional<std::string> value;
};
std::vector<ConsentValue> read_consent_values(const platform::Registry& registry,
                                              const std::vector<std::string>& paths);
// Puts every value back; one that was not there comes back as "Allow". Failures are logged.
void restore_consent_values(platform::Registry& registry, const std::vector<ConsentValue>& values);

}  // namespace kiv::tissue
