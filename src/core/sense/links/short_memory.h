// The short links seen in copied text, so that a shortener host met later can be followed to
// where the person's own link lands. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::sense::short_memory {

// The newest short link (full text with a path) copied within the last 300 s whose host is this
// host, else the newest one of a host above or below it; empty when there is none.
// Not built yet: the memory of copied short links; meanwhile none is remembered.
inline std::string latest_for_host(std::string_view) { return {}; }

}  // namespace kiv::sense::short_memory
