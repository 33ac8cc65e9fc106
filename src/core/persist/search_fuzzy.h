// Fuzzy search over events: misspelt and loose words still find what the person means.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::persist {

// Lower-case pieces of a to z, 0 to 9 and "." (so a host name is one token), with the known
// misspellings and their plurals mapped to their word.
std::vector<std::string> tokens(std::string_view text);

// Levenshtein distance; 99 without computing when the lengths differ by more than 3.
int edit_distance(std::string_view a, std::string_view b);
// Edits allowed for a query token: 1 up to 3 characters, 2 up to 7, else 3.
int max_edits(std::string_view query_token);

// Whether the event text (type, domain, category, wording and details joined) matches the query;
// the event's category adds its own words. An empty query matches everything.
bool matches(std::string_view text, std::string_view query, std::string_view category);

}  // namespace kiv::persist
