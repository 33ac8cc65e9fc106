#include "core/moment/face/name_facts.h"

namespace kiv::moment::page_face {

std::optional<Facts> hot_facts(std::string_view, std::string_view, bool) { return std::nullopt; }

}  // namespace kiv::moment::page_face
