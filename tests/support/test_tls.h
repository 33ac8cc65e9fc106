// A throw-away certificate authority and a server certificate for 127.0.0.1, ::1, localhost,
// TEST_TLS_NAME and every name one label below TEST_TLS_ZONE, made at run time so no key ever sits
// in the tree. For loopback HTTPS fakes.
#pragma once

#include <filesystem>
#include <string_view>

namespace kiv::test {

// A dotted name under the reserved .test domain, for fakes reached through a test resolver.
inline constexpr std::string_view TEST_TLS_NAME = "feeds.kiv.test";
inline constexpr std::string_view TEST_TLS_ZONE = "kiv.test";

struct TestTls {
    std::filesystem::path ca_cert;      // PEM; what the client is told to trust
    std::filesystem::path server_cert;  // PEM, signed by the CA
    std::filesystem::path server_key;   // PEM
};

// Writes the three files into `folder` (created when missing). Aborts the test on failure.
// `expired`: the server certificate ran out a day ago.
TestTls make_test_tls(const std::filesystem::path& folder, bool expired = false);

}  // namespace kiv::test
