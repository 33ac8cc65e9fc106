// Failure injection for the platform stand-ins: a test names a call ("registry.set_value",
// "named_lock.acquire", "process.run", ...) and the next calls of it fail with the given error,
// so the callers' failure branches run. Any thread; one process-wide table behind a mutex.
// Each stand-in's header lists the call names it checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kiv::platform::faults {

struct Fault {
    ErrorCode code = ErrorCode::general_failure;  // success counts as general_failure
    std::string detail = "injected failure";
    int times = 1;  // how many calls fail; 0 or less: every call from then on
    int skip = 0;   // how many calls succeed before the first failure
};

void inject(std::string_view call, Fault fault);
inline void fail_once(std::string_view call, ErrorCode code) { inject(call, {.code = code}); }
inline void fail_always(std::string_view call, ErrorCode code) {
    inject(call, {.code = code, .times = 0});
}

// Stops failing `call`.
void clear(std::string_view call);

// For the stand-ins: counts one call of `call` and gives the failure it must report, if any.
std::optional<Status> check(std::string_view call);

}  // namespace kiv::platform::faults
