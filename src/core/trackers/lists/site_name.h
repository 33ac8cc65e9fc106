// The vetting of the names a person makes rules and approvals for, on every path that takes
// one: the rule and approval routes, the block page's buttons and the lines of the rule files.
// Pure; any thread. The look-up of public suffixes costs a few hundred nanoseconds, so this is
// for names a person gives, never for every query.
#pragma once

#include <string>
#include <string_view>

namespace kiv::trackers {

struct SiteName {
    std::string host;     // normal form; empty when refused
    std::string refusal;  // why it is no site, in the person's words; empty when it is one
    bool ok() const { return refusal.empty(); }
};

// `name`, in normal form, as a site: a valid host name (host_form.h) whose labels are 1 to 63
// characters, not an address (its last label is a number), and not a public suffix, private
// ones included. A rule on "com" would starve every .com name; libpsl reads any unlisted single
// label as a suffix too, so "localhost" is refused as well.
SiteName vet_site_name(std::string_view name);

// What a person typed or pasted: a URL gives its host, other text is brought to normal form;
// then vet_site_name.
SiteName read_site_name(std::string_view given);

}  // namespace kiv::trackers
