// BLAKE2s at an 8-byte digest length (no key, salt or personalisation) of up to eight short
// inputs at once, each in its own vector lane: the look-up path hashes all suffixes of a name
// in about the time one call of the library takes. Gives exactly what libb2's
// blake2s(out, in, nullptr, 8, size, 0) gives, read little-endian. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv::trackers {

inline constexpr std::size_t SHORT_BLAKE2S_LANES = 8;
inline constexpr std::size_t SHORT_BLAKE2S_MAX_SIZE = 64;  // one compression block

// Hashes inputs[0..count) into out[0..count). count is at most SHORT_BLAKE2S_LANES and every
// input at most SHORT_BLAKE2S_MAX_SIZE bytes (a longer input gives a value of no use: the
// caller hashes it otherwise).
void short_blake2s(const std::string_view* inputs, std::size_t count, std::uint64_t* out);

}  // namespace kiv::trackers
