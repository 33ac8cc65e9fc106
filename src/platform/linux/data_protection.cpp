/*
 * Reports per-user data protection as unavailable here: both operations ignore their input and
 * fail with not_supported, unless an injected fault is returned first, so callers get an empty
 * string with a failed status.
 */
#include "platform/data_protection.h"

#include "platform/fault_injection.h"

namespace kiv::platform::data_protection {
namespace {

Status unavailable() {
    return Status::failure(ErrorCode::not_supported, "no per-user data protection service on this system");
}

}  // namespace

bool available() { return false; }

Result<std::string> protect(std::string_view, std::string_view) {
    if (auto fault = faults::check("data_protection.protect")) return {*fault, {}};
    return {unavailable(), {}};
}

Result<std::string> unprotect(std::string_view, std::string_view) {
    if (auto fault = faults::check("data_protection.unprotect")) return {*fault, {}};
    return {unavailable(), {}};
}

}  // namespace kiv::platform::data_protection
