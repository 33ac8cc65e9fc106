/*
 * Builds a throw-away P-256 root and a server certificate in memory, signs both with the root's
 * key and writes three PEM files. make_cert fills in the fields the two have in common;
 * make_test_tls then sets issuer, dates and extensions. Signing comes after those steps, because
 * the signature covers them. The root is finished first, since the server certificate takes its
 * issuer name and key identifier from it.
 */
#include "support/test_tls.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace kiv::test {
namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context is where "hash" finds the key of `cert` and "keyid" finds the identifier already
    // stored in `issuer`.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    // X509_add_ext stores a copy, so `ext` still has to be freed here; -1 appends it.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* common_name, long serial) {
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 v3, the version that may carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour back tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    // This name belongs to the certificate, so the entry is added in place and nothing is freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.string().c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    // A null `cert` selects the key, written without a passphrase. The result is kept so the file
    // is closed before the assertion can return.
    const int ok = cert != nullptr
                       ? PEM_write_X509(file, cert)
                       : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
    ASSERT_EQ(ok, 1) << path;
}

}  // namespace

TestTls make_test_tls(const std::filesystem::path& folder, bool expired) {
    std::filesystem::create_directories(folder);
    TestTls out{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    Key ca_key(EVP_EC_gen("P-256"));
    Key server_key(EVP_EC_gen("P-256"));
    EXPECT_TRUE(ca_key && server_key);
    if (!ca_key || !server_key) return out;

    Cert ca = make_cert(ca_key.get(), "Kiv test root", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    EXPECT_GT(X509_sign(ca.get(), ca_key.get(), EVP_sha256()), 0);

    Cert server = make_cert(server_key.get(), "localhost", 2);
    if (expired) {
        // The start moves too: the usual one, an hour ago, would fall after an end 24 hours ago.
        X509_gmtime_adj(X509_getm_notBefore(server.get()), -3 * 24 * 3600);
        X509_gmtime_adj(X509_getm_notAfter(server.get()), -24 * 3600);
    }
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_extension(server.get(), ca.get(), NID_subject_alt_name,
                  ("IP:127.0.0.1,IP:::1,DNS:localhost,DNS:" + std::string(TEST_TLS_NAME) +
                   ",DNS:*." + std::string(TEST_TLS_ZONE))
                      .c_str());
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    EXPECT_GT(X509_sign(server.get(), ca_key.get(), EVP_sha256()), 0);

    write_pem(out.ca_cert, ca.get(), nullptr);
    write_pem(out.server_cert, server.get(), nullptr);
    write_pem(out.server_key, nullptr, server_key.get());
    return out;
}

}  // namespace kiv::test
