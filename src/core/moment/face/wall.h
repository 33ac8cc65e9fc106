// The page wall: whether one public page's face is a scam (a sign-in or payment page on a host
// that is not the brand's, a fake browser download, a prize, investment, romance, tech-support,
// delivery-fee, wallet-drain, job-fee, quiz, subscription, paid-watching or extension-sideload
// page), and the tracker hosts the page hides (wall_links.h). RE2 patterns over at most the
// first 48000 bytes of the page. Pure apart from the site guard's name look; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/moment/face/wall_links.h"
#include "core/sense/brands/deception_hit.h"

namespace kiv::moment {

// The brand a text names: the first brand word, longest label first, that stands in the
// lower-cased text as a whole word (its label or its display name); empty when none. Whole
// words, so "purchase" names no Chase and "otherwise" no Wise.
std::string brand_in_text(std::string_view text);

// The second-to-last label of the host in its compared form, else its only label.
std::string registered_label(std::string_view host);

// The page's face: a strong "W1" deception hit (kind "deception", `why`, `surface`, `functions`,
// `foresee`, the site niche) when the text or title of the page at `host`, landed on
// `final_host`, is built to take a sign-in, money or a download it should not; none otherwise,
// also for a host that is no page host (page_host) and for a page without text or title.
std::optional<sense::DeceptionHit> face(std::string_view host, std::string_view text,
                                        std::string_view title = {},
                                        std::string_view final_host = {});

}  // namespace kiv::moment
