/*
 * Keeps one process-wide table of pending failures keyed by call name; inject replaces an entry
 * whole, and check counts it down under the same lock, so concurrent calls each use up one count.
 */
#include "platform/fault_injection.h"

#include <map>

#include "common/guarded.h"

namespace kiv::platform::faults {
namespace {

using Table = std::map<std::string, Fault, std::less<>>;

Guarded<Table>& table() {
    static Guarded<Table> instance;
    return instance;
}

}  // namespace

void inject(std::string_view call, Fault fault) {
    if (fault.code == ErrorCode::success) fault.code = ErrorCode::general_failure;
    table().with(
        [&](Table& faults) { faults.insert_or_assign(std::string(call), std::move(fault)); });
}

void clear(std::string_view call) {
    table().with([&](Table& faults) {
        if (auto it = faults.find(call); it != faults.end()) faults.erase(it);
    });
}

std::optional<Status> check(std::string_view call) {
    return table().with([&](Table& faults) -> std::optional<Status> {
        auto it = faults.find(call);
        if (it == faults.end()) return std::nullopt;
        Fault& fault = it->second;
        if (fault.skip > 0) {
            --fault.skip;
            return std::nullopt;
        }
        Status failure = Status::failure(fault.code, fault.detail);
        // With skip 1 and times 2, the first check passes, the next two fail and the entry goes. A
        // times of 0 is never counted down, so that entry stays until cleared or replaced.
        if (fault.times > 0 && --fault.times == 0) faults.erase(it);
        return failure;
    });
}

}  // namespace kiv::platform::faults
