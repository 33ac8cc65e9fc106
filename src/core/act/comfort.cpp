#include "core/act/comfort.h"

namespace kiv::act {

// These answer no for now.
bool is_never_starved(std::string_view) { return false; }
bool has_live_ease(std::string_view) { return false; }
bool is_host_eased(std::string_view) { return false; }

}  // namespace kiv::act
