// The query part of a request target, read into ordered name/value pairs and written back, the
// way browsers send forms: "+" is a blank, "%XX" a byte, blank values are kept. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::dashboard {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of "a=1&b=&c" in the order they came ("c" reads as an empty value).
QueryPairs parse_query(std::string_view raw);

// "a=1&b=x+y": letters, digits and "_.-~" stay, a blank becomes "+", every other byte "%XX".
std::string encode_query(const QueryPairs& pairs);

}  // namespace kiv::dashboard
