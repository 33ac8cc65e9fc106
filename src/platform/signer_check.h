// Whether a file carries a code signature the system trusts, and whose it is. Any thread.
// This backend has no signature check: every answer is "unknown" (`ok` false), so no file is
// ever called unsigned or given a publisher here.
#pragma once

#include <filesystem>
#include <string>

namespace kiv::platform {

struct SignerCheck {
    bool ok = false;       // the check ran
    bool trusted = false;  // the signature verifies up a trusted chain, revocation checked
    // The signer named by the verified certificate chain, at most 120 characters; empty unless
    // trusted. Never the company name the file writes about itself.
    std::string publisher;
    bool mismatch = false;  // the check ran and trust did not succeed
    std::string error;      // "no_path", "no_wintrust", "trust_" and the status, or empty
};

SignerCheck check_signer(const std::filesystem::path& file);

}  // namespace kiv::platform
