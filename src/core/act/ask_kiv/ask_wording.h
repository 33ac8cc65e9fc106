// Ask Kiv's sentence tables and the rules that pick from them: the words a hold carries (its
// surface, reasons, rails, signals, script id) and the markers of a look at a page or the
// screen, turned into fixed sentences. Every rule on words is a substring test on one lower-case
// text of the values joined with spaces, so a word hits inside a longer one. Plain functions;
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/act/ask_kiv/hold_facts.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::act::ask_kiv {

inline constexpr std::string_view COULD_NOT_SEE_PUBLIC = voice::ASK_KIV_COULD_NOT_SEE_PUBLIC;
inline constexpr std::string_view COULD_NOT_SEE_SCREEN = voice::ASK_KIV_COULD_NOT_SEE_SCREEN;
using voice::REACH_NAME;
using voice::REACH_PUBLIC;
inline constexpr std::string_view NOTHING_PENDING = "You're good. Nothing needs you right now.";

inline constexpr std::size_t WHY_LINES_MAX = 4;
inline constexpr std::size_t MARKER_PHRASES_MAX = 4;

// The sentence of a check surface (link, pay, download, chain), else empty.
std::string_view surface_sentence(std::string_view surface);

// The why sentences: the surface's, the plain line, then each why check that hits, in table
// order; at most 4, none twice.
std::vector<std::string> why_lines_from(const HoldFacts& facts);

// The walk-through sentence the script id names, else the one the first of the ordered rules
// picks from the hold's words; none when no rule holds.
std::optional<std::string> match_script(const HoldFacts& facts);

// The phrases of the lit markers; none for a look that could not see. At most 4.
std::vector<std::string> marker_phrases(const std::optional<moment::PageMarkers>& markers);

enum class SawSource { public_page, screen };

// What a look saw, as one sentence; empty for a screen look that saw nothing of note.
std::string page_saw_line(SawSource source, const std::optional<moment::PageMarkers>& markers,
                          std::string_view reach_depth = DEPTH_NAME);

// How old the name is ("This name is 12 days old."), or that its date could not be seen; empty
// when nothing is known.
std::string name_date_line(const std::optional<sense::NameDate>& name_date);

}  // namespace kiv::act::ask_kiv
