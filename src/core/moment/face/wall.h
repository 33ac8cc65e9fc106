// The page wall: what a public page's text loads and what it is built to do. Pure; any thread.
// Not built yet: the page wall, brought by the moment subsystem; it finds nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/moment/pause/money_pause.h"
#include "core/sense/brands/deception_hit.h"

namespace kiv::moment {

// The tracker hosts the page text loads (the page's own host left out), at most `limit`.
std::vector<std::string> hidden_trackers(std::string_view host, std::string_view text,
                                         std::size_t limit = 8);

// The page's face: a strong "W1" deception hit (kind "deception", `why`, `surface`, `functions`,
// `foresee`, `brand` when one is claimed) when the text or title of the page at `host`, landed
// on `final_host`, is a sign-in, payment or bait page that is not the brand's; none otherwise.
std::optional<sense::DeceptionHit> face(std::string_view host, std::string_view text,
                                        std::string_view title = {},
                                        std::string_view final_host = {});

// The landing hold for text the person copied that holds no link: a pause when the text reads
// like a page built to take money, opened with `source`; none otherwise. Blocks while the hold's
// Check looks (never the engine loop).
// Not built yet: the landing hold; meanwhile no text opens one.
std::optional<MoneyPause> notice_from_text(std::string_view text,
                                           std::string_view source = "clipboard");

}  // namespace kiv::moment
