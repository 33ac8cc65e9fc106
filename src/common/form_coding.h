// Form coding of query parts ("application/x-www-form-urlencoded"): "+" is a space and "%XX" a
// byte; and plain percent coding. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// A broken escape stays as written.
std::string form_decode(std::string_view text);
// Only "%XX" escapes; "+" stays "+". A broken escape stays as written.
std::string percent_decode(std::string_view text);
// Unreserved bytes kept, space as "+", every other byte "%XX".
std::string form_encode(std::string_view text);
// Unreserved bytes kept, every other byte (space too) "%XX": for a path segment or a query value.
std::string percent_encode(std::string_view text);

}  // namespace kiv
