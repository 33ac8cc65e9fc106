// Registrable names (eTLD+1) and public suffixes from the Public Suffix List (libpsl's built-in
// copy). Pure and safe from any thread. The look-ups cost a few hundred nanoseconds each, so
// keep them off paths that run for every name.
#pragma once

#include <string_view>

namespace kiv {

enum class SuffixRules {
    icann,  // the suffixes that registries run (co.uk, com); what "the site" means to a person
    all,    // also the private ones shared hosts run (github.io, cloudfront.net)
};

// True when `host` (normal form: lower case, no end dots) is itself a public suffix.
bool is_public_suffix(std::string_view host, SuffixRules rules = SuffixRules::all);

// The registrable name of `host` (normal form) as a view into it: its public suffix with one
// more label. Empty when the host is a public suffix itself or is empty. An IPv4 literal is its
// own registrable name. The two-label suffixes co.uk, com.au, co.nz, com.br, co.jp, co.za,
// com.mx and org.uk always count, even should the list lack them.
std::string_view registrable_domain(std::string_view host, SuffixRules rules = SuffixRules::all);

}  // namespace kiv
