// The screen glance: the window in front of the person (never Kiv's own) read into markers, its
// text masked before anything keeps it. The picture and the text stay in memory. Blocks while
// the text is recognised: call it on a worker, never on the engine loop or the API's threads.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/moment/pause/money_pause.h"
#include "platform/screen_text.h"

namespace kiv::act::ask_kiv {

using ScreenReader = std::function<std::optional<platform::ScreenText>()>;

// The markers of what the screen shows on `host`; `could_not_see` when nothing could be read.
// `read` empty: the platform's reader of the session's display.
moment::PageMarkers look_screen(std::string_view host, const ScreenReader& read = {});

}  // namespace kiv::act::ask_kiv
