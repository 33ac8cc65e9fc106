/*
 * Encrypts first and then signs everything in front of the MAC; opening a token runs the other
 * way, with size and version checks, then the MAC, and decryption last. Both directions share one
 * cipher routine and one HMAC routine and keep no state between calls. A refused input gives
 * nullopt, without saying which check refused it.
 */
#include "core/persist/fernet.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "common/base64.h"
#include "common/crypto.h"

namespace kiv::persist {
namespace {

constexpr unsigned char VERSION = 0x80;
constexpr std::size_t IV_SIZE = 16;
constexpr std::size_t MAC_SIZE = 32;
// Version byte, 8 time bytes and IV: 1 + 8 + 16 = 25, the offset where the ciphertext starts.
constexpr std::size_t HEADER_SIZE = 1 + 8 + IV_SIZE;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), out,
         &length);
    return std::string(reinterpret_cast<char*>(out), length);
}

std::optional<std::string> aes_cbc(bool encrypt, std::string_view key, std::string_view iv,
                                   std::string_view in) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key), bytes(iv),
                                  encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // Padding adds 1 to 16 bytes, so 16 bytes of plaintext become 32. The spare block makes room
    // for that, and the resize below trims what was not used.
    std::string out(in.size() + 16, '\0');
    int written = 0;
    int tail = 0;
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), dest, &written, bytes(in), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), dest + written, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

}  // namespace

std::optional<std::string> fernet_encrypt(std::string_view key, std::string_view plaintext,
                                          std::uint64_t timestamp, std::string_view iv) {
    if (key.size() != 32 || iv.size() != IV_SIZE) return std::nullopt;
    const std::optional<std::string> cipher = aes_cbc(true, key.substr(16), iv, plaintext);
    if (!cipher) return std::nullopt;
    std::string token;
    token += static_cast<char>(VERSION);
    for (int shift = 56; shift >= 0; shift -= 8)
        token += static_cast<char>((timestamp >> shift) & 0xFF);
    token += iv;
    token += *cipher;
    // The MAC covers version, time, IV and ciphertext, so it has to be appended last.
    token += hmac_sha256(key.substr(0, 16), token);
    return base64url_encode(token, true);
}

std::optional<std::string> fernet_decrypt(std::string_view key, std::string_view token) {
    if (key.size() != 32) return std::nullopt;
    const std::optional<std::string> raw = base64url_decode(token);
    // The smallest token is 25 + 16 + 32 = 73 bytes, because padding turns even an empty plaintext
    // into one full block.
    if (!raw || raw->size() < HEADER_SIZE + 16 + MAC_SIZE) return std::nullopt;
    if ((raw->size() - HEADER_SIZE - MAC_SIZE) % 16 != 0) return std::nullopt;
    if (static_cast<unsigned char>((*raw)[0]) != VERSION) return std::nullopt;
    const std::string_view body(raw->data(), raw->size() - MAC_SIZE);
    const std::string_view mac(raw->data() + body.size(), MAC_SIZE);
    // Checked before decrypting, so altered ciphertext is turned away here and never reaches the
    // padding check.
    if (!constant_time_equals(hmac_sha256(key.substr(0, 16), body), mac)) return std::nullopt;
    return aes_cbc(false, key.substr(16), body.substr(1 + 8, IV_SIZE), body.substr(HEADER_SIZE));
}

}  // namespace kiv::persist
