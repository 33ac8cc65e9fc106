#include "core/trackers/hostset/short_blake2s.h"

#include <algorithm>
#include <cstring>

#include "common/target_clones.h"

namespace kiv::trackers {
namespace {

// Eight 32-bit lanes; without AVX2 the compiler splits each operation into two SSE2 ones.
typedef std::uint32_t Lanes __attribute__((vector_size(32)));

constexpr std::uint32_t IV[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr std::uint8_t SIGMA[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// Vectors move only by reference: passing 32-byte vectors by value is ABI-sensitive.
#define KIV_SPLAT(x) \
    Lanes { (x), (x), (x), (x), (x), (x), (x), (x) }

typedef std::uint8_t LaneBytes __attribute__((vector_size(32)));

// x = (x ^ y) rotated right by Bits. Rotations by whole bytes are byte shuffles (one
// instruction with AVX2); the others are two shifts.
template <int Bits>
inline __attribute__((always_inline)) void xor_rotr(Lanes& x, const Lanes& y) {
    x ^= y;
    if constexpr (Bits == 16 || Bits == 8) {
        constexpr int s = Bits / 8;
        const LaneBytes mask = {
#define KIV_WORD(w) \
    (w) * 4 + (0 + s) % 4, (w)*4 + (1 + s) % 4, (w)*4 + (2 + s) % 4, (w)*4 + (3 + s) % 4
            KIV_WORD(0), KIV_WORD(1), KIV_WORD(2), KIV_WORD(3), KIV_WORD(4),
            KIV_WORD(5), KIV_WORD(6), KIV_WORD(7)
#undef KIV_WORD
        };
        x = reinterpret_cast<Lanes>(__builtin_shuffle(reinterpret_cast<LaneBytes>(x), mask));
    } else {
        x = (x >> Bits) | (x << (32 - Bits));
    }
}

inline __attribute__((always_inline)) void mix(Lanes& a, Lanes& b, Lanes& c, Lanes& d,
                                               const Lanes& x, const Lanes& y) {
    a += b + x;
    xor_rotr<16>(d, a);
    c += d;
    xor_rotr<12>(b, c);
    a += b + y;
    xor_rotr<8>(d, a);
    c += d;
    xor_rotr<7>(b, c);
}

// One final-block compression per lane: m holds the 16 little-endian message words of every
// lane, size the byte count of every lane's input. Gives the first two chaining words.
KIV_TARGET_CLONES("avx2", "default")
void compress(const Lanes (&m)[16], const Lanes& size, Lanes& h0, Lanes& h1) {
    // Parameter block: digest length 8, key length 0, fan-out 1, depth 1.
    constexpr std::uint32_t H0 = IV[0] ^ 0x01010008u;
    // Counter: the input size (high word 0); the last-block flag set.
    Lanes v[16] = {KIV_SPLAT(H0),           KIV_SPLAT(IV[1]), KIV_SPLAT(IV[2]),  KIV_SPLAT(IV[3]),
                   KIV_SPLAT(IV[4]),        KIV_SPLAT(IV[5]), KIV_SPLAT(IV[6]),  KIV_SPLAT(IV[7]),
                   KIV_SPLAT(IV[0]),        KIV_SPLAT(IV[1]), KIV_SPLAT(IV[2]),  KIV_SPLAT(IV[3]),
                   KIV_SPLAT(IV[4]) ^ size, KIV_SPLAT(IV[5]), KIV_SPLAT(~IV[6]), KIV_SPLAT(IV[7])};
    for (const auto& s : SIGMA) {
        mix(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
        mix(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
        mix(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
        mix(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
        mix(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
        mix(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
        mix(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
        mix(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
    }
    h0 = KIV_SPLAT(H0) ^ v[0] ^ v[8];
    h1 = KIV_SPLAT(IV[1]) ^ v[1] ^ v[9];
}

}  // namespace

void short_blake2s(const std::string_view* inputs, std::size_t count, std::uint64_t* out) {
    if (count == 0) return;
    if (count > SHORT_BLAKE2S_LANES) count = SHORT_BLAKE2S_LANES;
    alignas(32) std::uint32_t words[16][SHORT_BLAKE2S_LANES] = {};
    alignas(32) std::uint32_t sizes[SHORT_BLAKE2S_LANES] = {};
    for (std::size_t lane = 0; lane < count; ++lane) {
        unsigned char block[SHORT_BLAKE2S_MAX_SIZE] = {};
        const std::size_t size = std::min(inputs[lane].size(), SHORT_BLAKE2S_MAX_SIZE);
        std::memcpy(block, inputs[lane].data(), size);
        sizes[lane] = static_cast<std::uint32_t>(size);
        for (std::size_t w = 0; w < 16; ++w) {
            const unsigned char* p = block + 4 * w;
            words[w][lane] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                             std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        }
    }
    Lanes m[16];
    for (std::size_t w = 0; w < 16; ++w) std::memcpy(&m[w], words[w], sizeof(Lanes));
    Lanes size;
    std::memcpy(&size, sizes, sizeof size);
    Lanes h0;
    Lanes h1;
    compress(m, size, h0, h1);
    for (std::size_t lane = 0; lane < count; ++lane)
        out[lane] = std::uint64_t(h0[lane]) | std::uint64_t(h1[lane]) << 32;
}

}  // namespace kiv::trackers
