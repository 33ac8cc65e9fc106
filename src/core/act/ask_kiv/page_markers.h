// The markers of one look at a page or at the screen: which kinds of wording it holds (sign-in,
// payment, rush, gift cards, crypto, transfers, remote access, downloads), whether it claims a
// brand its host is not, and its title. Text read off the screen may show an account number or
// a one-time code, so the title and snippet of a screen look are masked before they leave here.
// Linear-time patterns built once; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/moment/pause/money_pause.h"

namespace kiv::act::ask_kiv {

inline constexpr std::size_t MARKER_TITLE_MAX = 120;
inline constexpr std::size_t MARKER_SNIPPET_MAX = 160;
inline constexpr std::string_view MASK = "••••••";

// The markers of a public page body for `host`; `title` stands in when the page has none.
moment::PageMarkers markers_from_html(std::string_view host, std::string_view body,
                                      std::optional<std::string_view> title = std::nullopt);

// The markers of text recognised on the screen in front of the person on `host`.
moment::PageMarkers markers_from_ocr(std::string_view host, std::string_view text);

// `text` with every run of six or more digits (single spaces or dashes between them count as
// one run, as a card number is written) and every code-like word (six or more letters and
// digits mixed) replaced by MASK.
std::string mask_secrets(std::string_view text);

}  // namespace kiv::act::ask_kiv
