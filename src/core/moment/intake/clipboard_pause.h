// What a copied text alone opens: a money pause when it has the shape of a money move, else the
// pause or heads-up of the link it holds. The text lives only for the call. Any thread but the
// engine loop: the Check on a copied link fetches the page on the caller's thread.
// Not built yet: the copied-text road; meanwhile it opens nothing.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "core/moment/intake/pasted_link.h"
#include "core/moment/pause/money_pause.h"

namespace kiv::moment {

// A pause of the copied text, or the pasted-link look's pause or heads-up.
using ClipboardHold = std::variant<MoneyPause, PastedHold, PastedWhisper>;

std::optional<ClipboardHold> maybe_pause_from_clipboard(std::string_view text);

}  // namespace kiv::moment
