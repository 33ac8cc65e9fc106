// Name look-ups for addresses: the reverse (PTR) name of an address and the forward addresses of
// a name, so a caller can check the one against the other. Both block for as long as the
// system's resolver takes (seconds at worst): call them from a worker, never under a lock that
// others wait on. The system resolver is safe from any thread; fakes for tests implement the
// same interface.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::platform {

class ReverseResolver {
public:
    virtual ~ReverseResolver() = default;
    // The name the address's PTR record gives, as the resolver returned it; "" when none.
    virtual std::string name_of(std::string_view ip) = 0;
    // Every address the name resolves to, in text form; empty when none.
    virtual std::vector<std::string> addresses_of(std::string_view host) = 0;
};

std::shared_ptr<ReverseResolver> system_reverse_resolver();

}  // namespace kiv::platform
