#include "platform/fault_injection.h"

#include <map>
#include <mutex>

namespace kiv::platform::faults {
namespace {

struct Table {
    std::mutex mutex;
    std::map<std::string, Fault, std::less<>> faults;  // guarded by mutex
};

Table& table() {
    static Table instance;
    return instance;
}

}  // namespace

void inject(std::string_view call, Fault fault) {
    if (fault.code == ErrorCode::success) fault.code = ErrorCode::general_failure;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.faults.insert_or_assign(std::string(call), std::move(fault));
}

void clear(std::string_view call) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.faults.find(call); it != t.faults.end()) t.faults.erase(it);
}

std::optional<Status> check(std::string_view call) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.faults.find(call);
    if (it == t.faults.end()) return std::nullopt;
    Fault& fault = it->second;
    if (fault.skip > 0) {
        --fault.skip;
        return std::nullopt;
    }
    Status failure = Status::failure(fault.code, fault.detail);
    if (fault.times > 0 && --fault.times == 0) t.faults.erase(it);
    return failure;
}

}  // namespace kiv::platform::faults
