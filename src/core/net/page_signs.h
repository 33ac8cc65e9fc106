// What a fetched page's own bytes say: a bot check standing in front of the page, a packed
// phishing kit (a near-empty page that unpacks itself in script), and a page-level redirect (a
// meta refresh or a script that sets the location). Linear-time matching over hostile bytes.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::net {

// How much of a body the bot-check test reads.
inline constexpr std::size_t CLOAK_SAMPLE_BYTES = 12000;

// The first CLOAK_SAMPLE_BYTES bytes, ASCII lower-cased, carry a CAPTCHA or challenge marker.
bool looks_cloaked(std::string_view body);

// A page of at least 1200 bytes whose visible text is under 14 words and whose inline script
// is large and carries unpacking calls or many quoted encoded blobs. Bytes; UTF-8 text works
// the same.
bool looks_packed_kit(std::string_view page);

// The target of a meta refresh, else of a script location assignment, resolved against
// `current_url`, when it is an absolute http or https URL; else empty.
std::string html_next_url(std::string_view body, std::string_view current_url);

}  // namespace kiv::net
