// The page wall's door from copied text to the landing hold: text whose web address leads to a
// page that deceives opens a forced pause of reason "deception", else nothing. Blocks for the page
// look and the hold's Check: any thread but the engine loop.
#pragma once

#include <optional>
#include <string_view>

#include "core/moment/face/page_look.h"
#include "core/moment/pause/money_pause.h"

namespace kiv::moment {

// The hold for the first page hit of the text's web addresses (page_look's look_from_text),
// opened with `source` and handed the page the look read.
std::optional<MoneyPause> notice_from_text(std::string_view text,
                                           std::string_view source = "clipboard",
                                           page_look::PageLooks& looks = page_look::page_looks());

}  // namespace kiv::moment
