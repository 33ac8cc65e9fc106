// The page facts of a host from its name alone, without the page: what the name and this PC's
// memories say of it, for the page-face rules. Any thread; reads no page.
// Not built yet: the facts from the name, brought by the moment subsystem; meanwhile none.
#pragma once

#include <optional>
#include <string_view>

#include "core/moment/face/page_facts.h"

namespace kiv::moment::page_face {

// `source` is the moment's source word; `ease` when the host holds a go-on allowance. None when
// the name gives no facts.
std::optional<Facts> hot_facts(std::string_view host, std::string_view source, bool ease);

}  // namespace kiv::moment::page_face
