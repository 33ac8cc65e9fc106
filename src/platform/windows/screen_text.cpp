#include "platform/screen_text.h"

namespace kiv::platform {

// No text recogniser is built into the Windows program, so the screen is never captured there.
std::optional<ScreenText> front_window_text(const std::string&) { return std::nullopt; }

}  // namespace kiv::platform
