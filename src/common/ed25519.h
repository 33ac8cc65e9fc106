// Ed25519 with raw 32-byte keys, on OpenSSL. Byte strings in std::string. Pure; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// A fresh 32-byte private key (the RFC 8032 seed) from the secure random source.
std::optional<std::string> ed25519_new_seed();

// The 32-byte public key of a seed; nullopt when the seed is not 32 bytes.
std::optional<std::string> ed25519_public_of(std::string_view seed);

// The 64-byte signature of `message`; nullopt on a bad seed.
std::optional<std::string> ed25519_sign(std::string_view seed, std::string_view message);

// A private key opened once for many signatures: setting a key up from its seed costs far
// more than one signature. Immutable after construction; sign from any thread.
class Ed25519Signer {
public:
    // An empty signer (every sign fails) when the seed is not 32 bytes.
    explicit Ed25519Signer(std::string_view seed);
    bool valid() const { return key_ != nullptr; }
    std::optional<std::string> sign(std::string_view message) const;

private:
    friend class Ed25519SigningRun;
    std::shared_ptr<void> key_;  // an EVP_PKEY
};

// Many signatures in a row under one signer with one digest context made once and reused, for
// a writer that signs every row it stores. One thread at a time; keeps the signer's key alive.
class Ed25519SigningRun {
public:
    explicit Ed25519SigningRun(const Ed25519Signer& signer);
    std::optional<std::string> sign(std::string_view message);

private:
    std::shared_ptr<void> key_;      // an EVP_PKEY
    std::shared_ptr<void> context_;  // an EVP_MD_CTX
};

// True only for a valid 64-byte signature under a 32-byte public key.
bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature);

}  // namespace kiv
