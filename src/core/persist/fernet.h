// The published Fernet token format on OpenSSL primitives: version 0x80, 64-bit big-endian
// time, 16-byte IV, AES-128-CBC with PKCS7 padding, HMAC-SHA256; URL-safe base64 with padding.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::persist {

// `key` is the 32 raw key bytes: the first 16 sign, the last 16 encrypt.
std::optional<std::string> fernet_encrypt(std::string_view key, std::string_view plaintext,
                                          std::uint64_t timestamp, std::string_view iv);

// The plaintext, or nullopt when the token is malformed or was not made under `key`.
// Tokens carry no expiry here.
std::optional<std::string> fernet_decrypt(std::string_view key, std::string_view token);

}  // namespace kiv::persist
