#include "core/moment/money_trust.h"

namespace kiv::moment {

// Each answers that nothing is allowed, trusted or granted for now.
bool grant_cool_allow(std::string_view, double) { return false; }

bool is_cool_allowed(std::string_view) { return false; }

bool trust_money_host(std::string_view) { return false; }

bool habit_dampen_host(std::string_view) { return false; }

}  // namespace kiv::moment
