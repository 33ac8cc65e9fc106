// The person's per-app cover as the connection scan reads it: how far Kiv reaches into one
// program's connections. Any thread.
#pragma once

#include <string_view>

namespace kiv::tissue {

// The reach word of an app's cover. `none` is no cover, or a word Kiv does not know.
enum class AppReach { none, both, scams, trackers, allow };

// The reach of the first cover whose program is this process's executable.
// Not built yet: the per-app cover list, brought by the tissue subsystem; meanwhile no app has one.
AppReach reach_for_process(std::string_view process_name);

}  // namespace kiv::tissue
