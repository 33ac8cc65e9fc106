/*
 * Tests the client for the public transparency log against a local FakeRekor. include_claim_hash()
 * checks the hash, key, signature and address, posts a hashedrekord entry, and turns the answer
 * into a UUID or an error text; lookup_rekor() fetches an entry by its UUID. Malformed input is
 * refused before a connection is made, which the tests prove by counting the requests that
 * arrived. Whatever the log answers, the UUID must pass the same form check, since it later
 * becomes part of a lookup address.
 */
#include "core/witness/transparency_log.h"

#include <string>

#include <gtest/gtest.h>

#include "common/asio.h"
#include "common/base64.h"
#include "common/ed25519.h"
#include "common/text.h"
#include "support/fake_rekor.h"
#include "support/test_data.h"

#include <boost/asio/ip/tcp.hpp>

namespace kiv::witness {
namespace {

// 64 lower-case hex digits, the form in which the hash has to be sent.
const std::string CLH = "658ceff649a9758e59baeb09a57e0d8c2542a256c982305cbc8f23f516d1b3aa";
const std::string UUID_64 = "108e9186e8c5677a" + std::string(48, 'c');
// 16 + 64 = 80 characters, the longer of the two accepted forms.
const std::string UUID_80 = "24296fb24b8ad77a" + UUID_64;

// A real key and a real signature over some claim bytes.
struct Signed {
    // Members are initialised in the order they are declared, so seed has to stay first: the
    // public key and the signature are made from it. The raw bytes are kept next to the encoded
    // forms because the log expects another encoding than the request brings.
    std::string seed = *ed25519_new_seed();
    std::string pub_raw = *ed25519_public_of(seed);
    std::string sig_raw = *ed25519_sign(seed, "{\"v\":1}");
    std::string pub = base64url_encode(pub_raw, false);
    std::string sig = base64url_encode(sig_raw, false);
};

// A timeout generous enough for a local server; the test for a silent log sets its own.
TransparencyLogOptions at(const std::string& base_url) {
    return {.base_url = base_url, .timeout_seconds = 8.0};
}

// Checks both directions of one successful include: the result given to the caller and the exact
// request that the log received.
TEST(TransparencyLog, PostsTheHashedEntryAndTakesTheUuidOfA201) {
    test::FakeRekor rekor;
    rekor.answer({201, "{\"" + UUID_64 + "\": {\"logIndex\": 7, \"body\": \"...\"}}"});
    const Signed key;
    // The hash goes in as upper case and the address ends in a slash. The body must carry the
    // lower-case hash, and the path and lookup address must not contain a double slash.
    const IncludeResult result =
        include_claim_hash({.claim_hash = to_upper_ascii(CLH), .sig = key.sig, .pub = key.pub},
                           at(rekor.base_url() + "/"));
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.included);
    EXPECT_EQ(result.status, "network");
    EXPECT_EQ(result.rekor_uuid, UUID_64);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.lookup, rekor.base_url() + "/api/v1/log/entries/" + UUID_64);

    const std::vector<test::RekorRequest> sent = rekor.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/api/v1/log/entries");
    EXPECT_EQ(sent[0].content_type, "application/json");
    EXPECT_EQ(sent[0].accept, "application/json");
    // The length of 12 is given because the prefix ends in a zero byte; without it the string
    // would stop there and the key would be one byte off.
    const std::string pem =
        "-----BEGIN PUBLIC KEY-----\n" +
        base64_encode(std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) +
                      key.pub_raw) +
        "\n-----END PUBLIC KEY-----\n";
    // The key and signature change form on the way: the request carries them as base64url, the log
    // gets the signature in standard base64 and the key as PEM text that is itself base64-encoded
    // once more.
    const Json expected = {
        {"apiVersion", "0.0.1"},
        {"kind", "hashedrekord"},
        {"spec",
         {{"data", {{"hash", {{"algorithm", "sha256"}, {"value", CLH}}}}},
          {"signature",
           {{"content", base64_encode(key.sig_raw)},
            {"publicKey", {{"content", base64_encode(pem)}}}}}}},
    };
    EXPECT_EQ(parse_json(sent[0].body), expected);
    EXPECT_EQ(ed25519_public_pem(key.pub_raw), pem);
    // 12 + 32 = 44 bytes make 15 groups of 4 characters, 60 in all, so the key fits on one PEM
    // line of at most 64.
    EXPECT_EQ(base64_encode(std::string(12, '\0') + key.pub_raw).size(), 60u);
    // 64 bytes need 22 groups of 4, or 88 characters.
    EXPECT_EQ(base64_encode(key.sig_raw).size(), 88u);  // padded
}

// One table for every kind of answer. A result counts as included only with a well-formed UUID, so
// a 2xx alone is not enough, while a 409 is enough if its Location names the entry.
TEST(TransparencyLog, EachAnswerOfTheLog) {
    // Longer than the error text may be: 300 characters go in and 200 are expected back.
    const std::string long_body(300, 'x');
    struct Case {
        const char* what;
        test::RekorAnswer answer;
        bool included;
        // Read as the UUID when included is true, and as the error text otherwise.
        std::string uuid_or_error;
    };
    // For an error status the body itself is the message, cut to 200 characters, and an empty body
    // falls back to the status, as in HTTP 500. The bad byte 0xff is replaced by U+FFFD, so the
    // error stays valid UTF-8. In the absolute Location only the UUID counts; the host and the
    // query ?x=1 are dropped. The answer with the key ../../admin shows why the form is checked:
    // it would otherwise end up in a path.
    const Case cases[] = {
        {"an 80-character UUID", {201, "{\"" + UUID_80 + "\": {}}"}, true, UUID_80},
        {"a UUID in upper case", {201, "{\"" + to_upper_ascii(UUID_64) + "\": {}}"}, true, UUID_64},
        {"the first key names the entry",
         {200, "{\"" + UUID_64 + "\": {}, \"other\": 1}"},
         true,
         UUID_64},
        {"a 2xx with an empty body", {201, ""}, false, "No UUID in Rekor response"},
        {"a 2xx with an empty object", {200, "{}"}, false, "No UUID in Rekor response"},
        {"a 2xx with a list", {200, "[\"" + UUID_64 + "\"]"}, false, "No UUID in Rekor response"},
        {"a 2xx that is not JSON", {201, "<html>"}, false, "Rekor answer is not JSON"},
        {"a UUID that is not hex",
         {201, "{\"../../admin\": {}}"},
         false,
         "Rekor UUID is not 64 or 80 hex characters"},
        {"a UUID of 63 characters",
         {201, "{\"" + UUID_64.substr(1) + "\": {}}"},
         false,
         "Rekor UUID is not 64 or 80 hex characters"},
        {"a 400 with a body",
         {400, "{\"code\":400,\"message\":\"bad entry\"}"},
         false,
         "{\"code\":400,\"message\":\"bad entry\"}"},
        {"a long error body", {400, long_body}, false, std::string(200, 'x')},
        {"an error body with bad bytes", {500, "bad \xff byte"}, false, "bad \xef\xbf\xbd byte"},
        {"an error with an empty body", {500, ""}, false, "HTTP 500"},
        {"a 409 with the entry's Location",
         {409, "{\"message\":\"an equivalent entry already exists\"}",
          "/api/v1/log/entries/" + UUID_64},
         true,
         UUID_64},
        {"a 409 with an absolute Location",
         {409, "", "https://rekor.example/api/v1/log/entries/" + UUID_80 + "?x=1"},
         true,
         UUID_80},
        {"a 409 without a Location", {409, ""}, false, "HTTP 409"},
        {"a 409 naming something else", {409, "exists", "/api/v1/log/entries/zz"}, false, "exists"},
    };
    test::FakeRekor rekor;
    const Signed key;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rekor.answer(c.answer);
        const IncludeResult result =
            include_claim_hash({CLH, key.sig, key.pub}, at(rekor.base_url()));
        EXPECT_EQ(result.ok, c.included);
        EXPECT_EQ(result.included, c.included);
        EXPECT_EQ(result.status, c.included ? "network" : "could_not_include");
        if (c.included) {
            EXPECT_EQ(result.rekor_uuid, c.uuid_or_error);
            EXPECT_EQ(result.error, "");
        } else {
            EXPECT_EQ(result.rekor_uuid, "");
            EXPECT_EQ(result.error, c.uuid_or_error);
            // No entry, so no lookup address either; a caller must not be able to offer a link
            // that leads nowhere.
            EXPECT_EQ(result.lookup, "");
        }
    }
    // Exactly one request per case: no answer, not even a 500, leads to a retry within the call.
    EXPECT_EQ(rekor.requests().size(), std::size(cases));
}

// The error has to come from the check of the input, so the request count at the end must be zero
// although the fake log is running.
TEST(TransparencyLog, MalformedRequestsAreRefusedUnsent) {
    const Signed key;
    // One byte short and one byte long, both valid base64url, so only the length of 32 can be what
    // refuses them.
    const std::string pub_31 = base64url_encode(key.pub_raw.substr(0, 31), false);
    const std::string pub_33 = base64url_encode(key.pub_raw + "x", false);
    struct Case {
        const char* what;
        IncludeRequest request;
        std::string base_url;  // empty: the fake's
        const char* error;
    };
    // The short signature is 40 valid base64url characters, which decode to 30 bytes instead of
    // 64. It gets the same error as text that does not decode. Plain http is accepted for a
    // loopback address only: localhost is a name, which has to be resolved first, and is refused.
    const Case cases[] = {
        {"a hash of 63 characters",
         {CLH.substr(1), key.sig, key.pub},
         "",
         "claim_hash must be sha256 hex"},
        {"a hash with a letter past f",
         {CLH.substr(1) + "g", key.sig, key.pub},
         "",
         "claim_hash must be sha256 hex"},
        {"no hash", {"", key.sig, key.pub}, "", "claim_hash must be sha256 hex"},
        {"a 31-byte key", {CLH, key.sig, pub_31}, "", "Ed25519 public key must be 32 bytes"},
        {"a 33-byte key", {CLH, key.sig, pub_33}, "", "Ed25519 public key must be 32 bytes"},
        {"a key that is not base64", {CLH, key.sig, "not base64!"}, "", "bad key or signature"},
        {"a signature that is not base64", {CLH, "***", key.pub}, "", "bad key or signature"},
        {"a short signature", {CLH, key.sig.substr(0, 40), key.pub}, "", "bad key or signature"},
        {"plain http beyond this PC",
         {CLH, key.sig, key.pub},
         "http://rekor.example",
         "Transparency log address must be https (plain http only to loopback)"},
        {"plain http to a name",
         {CLH, key.sig, key.pub},
         "http://localhost:1",
         "Transparency log address must be https (plain http only to loopback)"},
        {"another scheme",
         {CLH, key.sig, key.pub},
         "ftp://127.0.0.1",
         "Transparency log address must be https (plain http only to loopback)"},
        {"no address",
         {CLH, key.sig, key.pub},
         " ",
         "Transparency log address must be https (plain http only to loopback)"},
    };
    test::FakeRekor rekor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty base_url in the table means the fake's address. The case for a missing address
        // therefore uses a single space, which is not empty and reaches the check as it is.
        const IncludeResult result =
            include_claim_hash(c.request, at(c.base_url.empty() ? rekor.base_url() : c.base_url));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, "could_not_include");
        EXPECT_EQ(result.error, c.error);
    }
    EXPECT_TRUE(rekor.requests().empty());
}

TEST(TransparencyLog, ASilentLogTimesOut) {
    // A listener that never accepts: the connection opens, the answer never comes.
    asio::io_context io;
    // Port 0 lets the system pick a free port, read back below. The system completes the
    // connection from the listen queue without an accept(), so the client gets as far as waiting
    // for an answer.
    asio::ip::tcp::acceptor silent(io,
                                   asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const Signed key;
    // A short limit of 0.2 seconds keeps the test quick. The limit has to cover the wait for the
    // answer and not just the connecting.
    const IncludeResult result = include_claim_hash(
        {CLH, key.sig, key.pub},
        {.base_url = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()),
         .timeout_seconds = 0.2});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, "could_not_include");
    EXPECT_NE(result.error.find("timed out"), std::string::npos) << result.error;
}

TEST(TransparencyLog, HttpsIsVerified) {
    // A log whose certificate chains to a CA this PC does not trust.
    test::FakeRekor rekor(test::make_test_tls(test::scratch_dir() / "tls"));
    rekor.answer({201, "{\"" + UUID_64 + "\": {}}"});
    const Signed key;
    const IncludeResult result = include_claim_hash({CLH, key.sig, key.pub}, at(rekor.base_url()));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, "could_not_include");
    // Only some error text is required, as the wording comes from the TLS library and the system.
    EXPECT_NE(result.error, "");
    // The handshake fails before the request is written, so the log never sees the hash or the
    // key.
    EXPECT_TRUE(rekor.requests().empty());
}

// The GET counterpart of the include, with the same rule for the UUID and the same form of
// address.
TEST(TransparencyLog, LookupReadsTheEntryBack) {
    test::FakeRekor rekor;
    rekor.answer({200, "{\"" + UUID_64 + "\": {\"logIndex\": 7}}"});
    // The UUID is trimmed and turned to lower case before it goes into the path, as the recorded
    // request shows.
    const RekorLookup found =
        lookup_rekor(" " + to_upper_ascii(UUID_64) + " ", at(rekor.base_url()));
    EXPECT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.url, rekor.base_url() + "/api/v1/log/entries/" + UUID_64);
    EXPECT_EQ(found.entry.at(UUID_64).at("logIndex"), 7);
    ASSERT_EQ(rekor.requests().size(), 1u);
    EXPECT_EQ(rekor.requests()[0].method, "GET");
    EXPECT_EQ(rekor.requests()[0].path, "/api/v1/log/entries/" + UUID_64);

    rekor.answer({404, ""});
    EXPECT_EQ(lookup_rekor(UUID_64, at(rekor.base_url())).error, "HTTP 404");
    // A 200 whose body is not JSON is a failed lookup, not an empty entry.
    rekor.answer({200, "not json"});
    EXPECT_EQ(lookup_rekor(UUID_64, at(rekor.base_url())).error, "lookup failed");
    EXPECT_EQ(lookup_rekor("  ", at(rekor.base_url())).error, "Missing UUID");
    // Refused by its form, so the dots and the slash never become part of a request path.
    EXPECT_EQ(lookup_rekor("../x", at(rekor.base_url())).error,
              "Rekor UUID is not 64 or 80 hex characters");
    // The first lookup, the 404 and the answer that is not JSON make three; the blank and the
    // malformed UUID were not sent.
    EXPECT_EQ(rekor.requests().size(), 3u);
}

// The form is hex digits in either case and a length of exactly 64 or 80; the refused ones have
// 63, 65 and 0 characters, or the right length with a dash in it.
TEST(TransparencyLog, UuidForms) {
    EXPECT_TRUE(is_rekor_uuid(UUID_64));
    EXPECT_TRUE(is_rekor_uuid(UUID_80));
    EXPECT_TRUE(is_rekor_uuid(to_upper_ascii(UUID_64)));
    EXPECT_FALSE(is_rekor_uuid(UUID_64.substr(1)));
    EXPECT_FALSE(is_rekor_uuid(UUID_64 + "0"));
    EXPECT_FALSE(is_rekor_uuid(std::string(63, 'a') + "-"));
    EXPECT_FALSE(is_rekor_uuid(""));
}

}  // namespace
}  // namespace kiv::witness
