#include "platform/trusted_roots.h"

#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "support/test_os.h"

namespace kiv::platform {
namespace {

TEST(TrustedRoots, EachIsOneWholeDerCertificate) {
    const auto roots = trusted_root_certificates();
    ASSERT_TRUE(roots.ok()) << roots.status.text();
    for (std::size_t i = 0; i < roots.value.size(); ++i) {
        SCOPED_TRACE("root " + std::to_string(i));
        const std::string& der = roots.value[i];
        const auto* start = reinterpret_cast<const unsigned char*>(der.data());
        const unsigned char* end = start;
        X509* certificate = d2i_X509(nullptr, &end, static_cast<long>(der.size()));
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(static_cast<std::size_t>(end - start), der.size())
            << "bytes after the certificate";
        X509_free(certificate);
    }
}

// Where curl reads the system's bundle itself the platform adds nothing; on Windows, where it
// has none, the system's store must give roots or no HTTPS server verifies.
TEST(TrustedRoots, TheSystemStoreGivesRootsWhereCurlHasNoBundle) {
    const auto roots = trusted_root_certificates();
    ASSERT_TRUE(roots.ok()) << roots.status.text();
    EXPECT_EQ(!roots.value.empty(), test::windows_backend()) << roots.value.size() << " roots";
}

}  // namespace
}  // namespace kiv::platform
