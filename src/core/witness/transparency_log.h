// The public half of covering a witness pack: the claim hash, its signature and the
// installation's public key written as a `hashedrekord` entry of a transparency log that speaks
// the Rekor entries API, and an entry read back by its UUID. Nothing else about the moment is
// sent. Blocking for the whole exchange (8 s at most by default): call from a worker, never the
// engine loop. Any thread; calls share nothing.
//
// HTTPS is verified against the system's roots; plain http is accepted only to a loopback
// address literal. No proxy from the environment, no redirects.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::witness {

// The entries endpoint under the log's base address.
inline constexpr std::string_view REKOR_V1 = "/api/v1/log/entries";

struct TransparencyLogOptions {
    std::string base_url;  // the `witness.transparency_log_url` setting
    double timeout_seconds = 8.0;
};

struct IncludeRequest {
    std::string claim_hash;  // 64 hex characters; upper case is sent in lower case
    std::string sig;         // URL-safe base64 of the 64-byte Ed25519 signature, no padding
    std::string pub;         // URL-safe base64 of the 32-byte public key, no padding
};

struct IncludeResult {
    bool ok = false;
    bool included = false;
    std::string status;      // "network" or "could_not_include"
    std::string rekor_uuid;  // lower-case hex; empty unless included
    std::string error;       // empty on success
    std::string lookup;      // the entry's address, on success
};

// Posts the entry. A 2xx answer names the entry's UUID as its first key; a 409 answer (the log
// holds this entry already) counts as included, its Location naming the UUID. A UUID that is
// not 64 or 80 hex characters is refused.
IncludeResult include_claim_hash(const IncludeRequest& request,
                                 const TransparencyLogOptions& options);

struct RekorLookup {
    bool ok = false;
    Json entry;  // the log's own JSON answer, as it came
    std::string url;
    std::string error;
};

RekorLookup lookup_rekor(std::string_view uuid, const TransparencyLogOptions& options);

// 64 or 80 hexadecimal characters, the only UUID forms a Rekor log gives.
bool is_rekor_uuid(std::string_view uuid);

// The PEM text of a raw 32-byte Ed25519 public key (RFC 8410 SubjectPublicKeyInfo, RFC 7468
// framing, each line ending in a line feed).
std::string ed25519_public_pem(std::string_view raw_key);

}  // namespace kiv::witness
