// The optional host-knowledge package: outside knowledge of content-delivery, tracker and
// game-kit hosts, of tracker addresses, and a see-through look that names the party behind a
// page. It is not part of Kiv and nothing needs it. Callers ask `host_knowledge()` at each use;
// without a package that is a null object whose every answer is the absent one, so each
// caller takes its own fallback. An installed package is asked through a guard that turns a
// throw into the absent answer. Any thread: a package must be safe from any thread, and the
// one in use is shared, so a caller that holds it keeps it alive while another is installed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::sense {

// The see-through look at a page address.
struct PageSee {
    bool scam = false;
    std::string who;     // the host behind the page; empty when the package names none
    bool glass = false;  // the page fronts another party
};

class HostKnowledge {
public:
    virtual ~HostKnowledge() = default;
    // nullopt: no look at this address.
    virtual std::optional<PageSee> see(std::string_view address) const = 0;
    virtual bool cdn(std::string_view host) const = 0;
    virtual bool tracker(std::string_view host) const = 0;
    // The host of an address; nullopt leaves the caller to parse it.
    virtual std::optional<std::string> host(std::string_view address) const = 0;
    // Whether the address is a tracker's; nullopt leaves the caller to its own test.
    virtual std::optional<bool> track_url(std::string_view address) const = 0;
    // The host is a game-cheat kit site.
    virtual bool game(std::string_view host) const = 0;
};

// The package in use; never null.
std::shared_ptr<const HostKnowledge> host_knowledge();

// Puts `package` in use; nullptr brings the null object back.
void use_host_knowledge(std::shared_ptr<const HostKnowledge> package);

}  // namespace kiv::sense
