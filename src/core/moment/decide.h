// The moment decision's word on a trap result: the final decision for a host the trap looked
// at. Any thread.
// Not built yet: the moment decision, brought by the moment subsystem; it gives no verdict.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::moment {

// What the trap decided before the moment decision has its word.
struct TrapAsk {
    std::string host;
    std::string decision;  // walk, check, starve or could_not_see
    std::string act;
    std::string surface;
    std::vector<std::string> reasons;
    bool backed = false;
    std::string status;  // the quick look's status word
    bool stack = false;  // a rush stack is active or a remote-access tool is live
    bool safe = false;   // the host is eased or under a cool allowance
};

// The moment decision's answer on a trap result.
struct TrapVerdict {
    std::string decision;  // walk, check, starve or could_not_see; empty for no word
    bool backed = false;
    std::vector<std::string> reasons;
};

// None while the decision is absent: the trap's own result stands.
std::optional<TrapVerdict> from_trap(const TrapAsk& ask);

}  // namespace kiv::moment
