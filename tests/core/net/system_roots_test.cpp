/*
 * Compares the roots the platform lists with those that add_system_roots puts into an OpenSSL
 * store. Both sides become sets of DER bytes, so certificates are matched by content and their
 * order does not matter.
 */
#include "core/net/system_roots.h"

#include <openssl/x509.h>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/trusted_roots.h"

namespace kiv::net {
namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

std::set<std::string> certificates_in(X509_STORE* store) {
    std::set<std::string> found;
    // The get0 calls only lend their pointers: the store keeps the objects and certificates, so
    // nothing but the DER buffer is freed here.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        // A store can also hold revocation lists, for which this getter gives null.
        if (certificate == nullptr) continue;
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_X509 allocates the buffer itself, and the caller must free it.
        const int length = i2d_X509(certificate, &der);
        if (length <= 0) continue;
        found.emplace(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
    }
    return found;
}

// Every root the system gives lands in the store, once, and twice adding changes nothing.
TEST(SystemRoots, TheStoreHoldsEachOfTheSystemsRoots) {
    const auto roots = platform::trusted_root_certificates();
    ASSERT_TRUE(roots.ok()) << roots.status.text();
    const std::set<std::string> expected(roots.value.begin(), roots.value.end());
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    ASSERT_NE(store, nullptr);
    add_system_roots(store.get());
    EXPECT_EQ(certificates_in(store.get()), expected);
    add_system_roots(store.get());
    EXPECT_EQ(certificates_in(store.get()), expected);
}

}  // namespace
}  // namespace kiv::net
