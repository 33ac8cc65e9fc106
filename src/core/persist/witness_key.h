// The installation key: one Ed25519 key pair per installation that signs witness packs and the
// event log. The pair is opened once and kept in memory; safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/ed25519.h"
#include "common/result.h"

namespace kiv::persist {

struct KeyPair {
    std::string private_text;  // URL-safe base64 of the 32-byte seed, no padding
    std::string public_text;   // URL-safe base64 of the 32-byte public key, no padding
};
// Fails with persist::protect_failed() when a new key cannot be sealed, or could be kept in
// neither of its two homes (such a key would sign what no later start could check).
Result<KeyPair> ensure_keys();

// Copies the installation key from whichever of its two homes (the state file, its own
// owner-only file) holds it into the one that lacks it, unchecked, so that a damaged state file
// never takes the PC's identity with it. Two different keys are left for ensure_keys to judge.
// Run at start.
void mend_install_key_copies();

// The stored public half without checking it; mints a key only when none is stored.
std::optional<std::string> public_key();

// First 16 lower-case hex characters of SHA-256 of the public text; of `public_key()` when
// `public_text` is empty. Empty when there is no key.
std::string install_id(std::string_view public_text = {});

struct Signature {
    std::string sig;  // URL-safe base64, no padding (86 characters)
    std::string public_text;
    std::string install_id;
};
// Fails as ensure_keys() does, or with "sign_failed".
Result<Signature> sign(std::string_view message);

// The installation key opened once for signing, for a writer that signs many messages; fails as
// ensure_keys() does when there is no key. The signer is never null when it is ok.
struct InstallSigner {
    std::shared_ptr<const Ed25519Signer> signer;
    std::string public_text;
};
Result<InstallSigner> install_signer();

// True only when `sig` is a valid signature of `message` under `public_text` (either base64
// padding form accepted). Never fails.
bool verify(std::string_view message, std::string_view sig, std::string_view public_text);

inline constexpr std::string_view alg() { return "Ed25519"; }

}  // namespace kiv::persist
