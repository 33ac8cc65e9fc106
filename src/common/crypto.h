// Hashing and the secure random source, on OpenSSL. Byte strings in std::string.
// Pure apart from the random source; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

std::string sha256(std::string_view bytes);      // 32 raw bytes
std::string sha256_hex(std::string_view bytes);  // 64 lower-case hex characters
std::string hex_encode(std::string_view bytes);  // lower-case

// `count` bytes from the operating system's secure random source; nullopt when it fails,
// so no caller ever goes on with weak bytes.
std::optional<std::string> secure_random(std::size_t count);

// A random version-4 UUID in its 8-4-4-4-12 lower-case text form; none when the random source
// fails.
std::optional<std::string> random_uuid();

// Compares two byte strings in time that depends only on their lengths.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace kiv
