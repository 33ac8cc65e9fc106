#include "core/moment/intake/clipboard_pause.h"

namespace kiv::moment {

std::optional<ClipboardHold> maybe_pause_from_clipboard(std::string_view) { return std::nullopt; }

}  // namespace kiv::moment
