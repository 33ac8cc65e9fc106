// The page facts of a host from its name alone, without the page: what the name and this PC's
// memories say of it, for the page-face rules. Any thread; reads no page.
#pragma once

#include <optional>
#include <string_view>

#include "core/moment/face/page_facts.h"

namespace kiv::moment::page_face {

// `source` is the moment's source word; `ease` when the host holds a go-on allowance. None for
// an empty host and for a block event's host (dns_block, proxy_block, feeder_map).
std::optional<Facts> hot_facts(std::string_view host, std::string_view source, bool ease);

}  // namespace kiv::moment::page_face
