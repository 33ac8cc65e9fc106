// The site-reputation client's key, as the engine hands it over at start. Any thread.
// Not built yet: the site-reputation look, brought by the sense subsystem. Meanwhile the key is
// only kept.
#pragma once

#include <string>
#include <string_view>

namespace kiv::sense {

// Sets the key of the site-reputation service; empty means no reputation look.
void set_reputation_key(std::string_view key);
bool has_reputation_key();

}  // namespace kiv::sense
