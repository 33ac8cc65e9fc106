// The one line about a site that the Check card's site brief shows: the fixed line of a
// well-known site, else the page's own words, the reputation service's description, or an
// honest fallback. `about` may block for one reputation request (up to 8 s): worker threads.
// The rest is pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/sense/site/site_reputation.h"

namespace kiv::sense {

// What a Check result read from the page, as the summary takes it; fields may be raw HTML.
struct CheckPage {
    std::string description;  // the page's meta description
    std::string title;
    std::string site_name;  // og:site_name
};

inline constexpr std::size_t MIN_DESCRIPTION = 24;
inline constexpr std::size_t MIN_TITLE = 14;
inline constexpr std::size_t MIN_SITE_NAME = 4;
inline constexpr std::size_t LONGEST_SUMMARY = 200;

inline constexpr std::string_view NO_DESCRIPTION_LINE =
    "Kiv saw no strong public description for this address.";

// Page text made plain: character references read, tags become spaces, white space collapsed
// and trimmed; longer than LONGEST_SUMMARY characters, cut back to a word and "…" added.
std::string clean_summary_text(std::string_view text);

// A cleaned title long enough to say something, and not a bare "… | Home" page name.
bool usable_title(std::string_view cleaned_title);

// The line about the host; asks `reputation` only when neither a known line nor the page's
// description will do.
std::string about(std::string_view host, const std::optional<CheckPage>& check,
                  SiteReputation& reputation);
// The same with the program's reputation look.
std::string about(std::string_view host, const std::optional<CheckPage>& check = std::nullopt);

}  // namespace kiv::sense
