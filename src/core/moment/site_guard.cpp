#include "core/moment/site_guard.h"

namespace kiv::moment {

// Answers no for now.
bool under_safe_tail(std::string_view) { return false; }

}  // namespace kiv::moment
