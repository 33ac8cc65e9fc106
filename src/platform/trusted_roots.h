// The certificates this system trusts as roots of TLS server chains, for an HTTPS client whose
// TLS library does not read the system's store by itself. Any thread; each call reads the store
// afresh.
//
// On Windows the current user's "ROOT" store (the machine's roots and those the person added),
// which OpenSSL cannot read. On this backend none: curl and OpenSSL read the system's bundle
// themselves, where the distribution keeps it.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace kiv::platform {

// Each root's DER bytes, in the store's order. A store that cannot be opened is a failure.
Result<std::vector<std::string>> trusted_root_certificates();

}  // namespace kiv::platform
