// Covers a logged witness pack in the public transparency log at most once: a request goes out
// only when the person has turned the network include on and the pack's cover-log entry has no
// UUID yet, and the outcome is recorded on that entry. Blocking (the request, up to its
// time-out, and the cover-log rewrite): call from a worker, never the engine loop. Any thread.
#pragma once

#include <string>

#include "core/settings/settings.h"

namespace kiv::witness {

struct CoverIncludeRequest {
    std::string witness_id;  // of an entry already in the cover log
    std::string claim_hash;
    std::string sig;  // URL-safe base64 of the claim's signature, no padding
    std::string pub;  // URL-safe base64 of the installation's public key, no padding
};

struct CoverNetwork {
    bool ok = false;     // the cover log holds the outcome
    bool tried = false;  // the include was attempted (a malformed request is refused unsent)
    std::string network_status;
    std::string rekor_uuid;
    std::string error;  // why the include or the log write failed
};

CoverNetwork include_once(const CoverIncludeRequest& request, const core::WitnessSettings& settings,
                          double timeout_seconds = 8.0);

}  // namespace kiv::witness
