/*
 * Makes and checks Ed25519 signatures through OpenSSL's EVP interface. A seed becomes an EVP_PKEY,
 * which a signer holds and a signing run shares; both sign through sign_with and differ in whether
 * the digest context is new for each message or reused. Bad sizes and OpenSSL failures come back
 * as nullopt or false, not as exceptions.
 */
#include "common/ed25519.h"

#include <memory>

#include <openssl/evp.h>

#include "common/crypto.h"

namespace kiv {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A null Key stands for a bad seed or an OpenSSL failure, so callers must test it before use.
Key private_key(std::string_view seed) {
    if (seed.size() != 32) return Key(nullptr, &EVP_PKEY_free);
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed), seed.size()),
               &EVP_PKEY_free);
}

// Ed25519 signs in one shot, so the context is initialised again for every message.
std::optional<std::string> sign_with(EVP_MD_CTX* ctx, EVP_PKEY* key, std::string_view message) {
    // The null tests come first so that an empty signer or a failed context allocation ends here,
    // before OpenSSL is handed either pointer.
    if (key == nullptr || ctx == nullptr ||
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1)
        return std::nullopt;
    std::string out(64, '\0');
    // Goes in as the room available and comes back as the bytes written, hence the check for 64
    // afterwards.
    std::size_t length = out.size();
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length, bytes(message),
                       message.size()) != 1 ||
        length != 64) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<std::string> ed25519_new_seed() { return secure_random(32); }

std::optional<std::string> ed25519_public_of(std::string_view seed) {
    Key key = private_key(seed);
    if (!key) return std::nullopt;
    std::string out(32, '\0');
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()),
                                    &length) != 1 ||
        length != 32) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> ed25519_sign(std::string_view seed, std::string_view message) {
    // Sets up the key anew on each call; for repeated signing, keep an Ed25519Signer.
    return Ed25519Signer(seed).sign(message);
}

Ed25519Signer::Ed25519Signer(std::string_view seed) {
    // Ownership moves from the unique_ptr to the shared_ptr, whose deleter restores the type that
    // void hides. With a null Key, key_ stays empty and later signing yields nullopt.
    if (Key key = private_key(seed))
        key_ = std::shared_ptr<void>(key.release(),
                                     [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
}

std::optional<std::string> Ed25519Signer::sign(std::string_view message) const {
    // A context of its own for each call means that concurrent calls share just the key.
    DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return sign_with(ctx.get(), static_cast<EVP_PKEY*>(key_.get()), message);
}

// Copying the shared_ptr keeps the key alive even if the signer is destroyed first. The context is
// changed by each signature, which is why a run must stay on one thread at a time.
Ed25519SigningRun::Ed25519SigningRun(const Ed25519Signer& signer)
    : key_(signer.key_),
      context_(EVP_MD_CTX_new(), [](void* c) { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(c)); }) {}

std::optional<std::string> Ed25519SigningRun::sign(std::string_view message) {
    return sign_with(static_cast<EVP_MD_CTX*>(context_.get()), static_cast<EVP_PKEY*>(key_.get()),
                     message);
}

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(public_key),
                                        public_key.size()),
            &EVP_PKEY_free);
    DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative number for other
    // errors; comparing with 1 keeps a negative result from counting as true.
    return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message),
                            message.size()) == 1;
}

}  // namespace kiv
