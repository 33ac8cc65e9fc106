/*
 * Gives every text the same answer: it holds no link.
 */
#include "core/sense/pasted_link.h"

namespace kiv::sense {

std::optional<std::string> url_from_text(std::string_view) { return std::nullopt; }

}  // namespace kiv::sense
