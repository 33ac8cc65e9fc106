// The face seal: one page-face decision per host, layout and source kept for 600 s, whether a
// look at the public page could still change the answer, and the per-minute budget of such
// looks. Any thread: the cache and the look times each sit behind their own mutex, and a
// decision is made outside both.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/moment/face/page_facts.h"
#include "core/moment/face/page_rules.h"

namespace kiv::moment::page_face {

inline constexpr double SEAL_TTL_SECONDS = 600;
// Keys come from outside (DNS names, pages): the bound keeps a flood of names from filling
// memory; the oldest entry goes first.
inline constexpr std::size_t SEAL_ENTRIES_MAX = 4000;
inline constexpr int LOOK_CAP_FALLBACK = 12;  // when the setting is missing or unreadable
inline constexpr int LOOK_CAP_FLOOR = 4;
inline constexpr double LOOK_WINDOW_SECONDS = 60;

// "host|layout hash|source".
std::string seal_key(const Facts& facts);

// The live cached decision. A stale walk gives way when the facts now carry a warn reason; a
// cached warn gives way when the facts carry a go-on allowance or an ease, so the person's
// answer takes effect at once.
std::optional<Decision> cache_get(const Facts& facts);
// Stores the decision; a warn first clears the host's cached walks of other layouts and sources.
void cache_put(const Facts& facts, const Decision& decision);
// The cached decision, else a fresh one, stored.
Decision seal(const Facts& facts);

// A look at the public page could change the answer.
bool deepen_needed(const Facts& facts);

// A deeper look fits in this minute: fewer than max(4, performance.look_cap_per_min) in the last
// 60 s. Does not count the look.
bool look_budget_ok();
void note_look();

}  // namespace kiv::moment::page_face
