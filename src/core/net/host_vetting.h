// Resolving a host for a connection Kiv opens on outside input, and refusing it when any of its
// addresses is on the deny list (denied_address in common/address_class.h): the answer names the
// vetted addresses so that the connection is pinned to them and the name is never resolved again
// behind the check. Blocking (the system resolver); for worker threads, any of them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kiv::net {

// The vetted addresses: distinct, in the resolver's order, in plain form; none on a failure,
// whose word is "need_dns_name", "demo_host", "resolve_failed", "private_or_local_ip" or
// "no_public_ip" (the resolver's own failure in the detail of "resolve_failed").
using HostVetting = Result<std::vector<std::string>>;

// A host's addresses as texts. Empty stands for the system resolver; tests give names any
// address without a resolver on the network.
using HostResolver = std::function<Result<std::vector<std::string>>(const std::string& host)>;

// `admitted` names local addresses that pass anyway (a loopback server under test); texts that
// are not addresses admit nothing. The host may be a name or an address; an address is its own
// only answer and is never handed to the resolver.
HostVetting host_resolves_public(std::string_view host,
                                 const std::vector<std::string>& admitted = {},
                                 const HostResolver& resolve = {});

}  // namespace kiv::net
