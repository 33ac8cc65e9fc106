// Ed25519 with raw 32-byte keys, on OpenSSL. Byte strings in std::string. Pure; any thread.
#pragma once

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

// True only for a valid 64-byte signature under a 32-byte public key.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace kiv
