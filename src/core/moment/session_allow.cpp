#include "core/moment/session_allow.h"

namespace kiv::moment {

// Answers no for now.
bool is_allowed(std::string_view) { return false; }

}  // namespace kiv::moment
