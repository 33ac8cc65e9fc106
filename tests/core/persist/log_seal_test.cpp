/*
 * Exercises the two signed records of the event log: the seal on a single event and the head kept
 * in a file of its own. The canonical bytes are pinned to a golden example first; then an event is
 * sealed and verified again with one input changed at a time; last, a head is saved and copies of
 * it are edited or signed anew. Genuine signatures come from the install's key, forged ones from a
 * seed made on the spot.
 */
#include "core/persist/log_seal.h"

#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/ed25519.h"
#include "common/json_writer.h"
#include "core/persist/witness_key.h"
#include "platform/atomic_file.h"
#include "support/test_os.h"

namespace kiv::persist {
namespace {

// As long as a SHA-256 hash in hex, so it can stand for the hash of an earlier event.
const std::string PREV(64, 'f');

TEST(LogSeal, CanonicalBytesMatchTheGoldenExample) {
    // Details {b: 1, a: "é"}, a whole-second timestamp: sorted members, é escaped, ts with ".0".
    const Json details = parse_json("{\"b\": 1, \"a\": \"\xc3\xa9\"}").value();
    std::string prev;
    for (int i = 0; i < 32; ++i) prev += "0f";
    const std::string bytes =
        canonical(1700000000.0, "dns_block", "example.com", "tracker", "local", details, prev);
    EXPECT_EQ(
        bytes,
        read_file(std::string(KIV_FIXTURES) + "/events/canonical_example.golden").value_or("?"));
    EXPECT_EQ(digest(bytes), "770b31066d400324af6c080b8f3f822216fa4d75e9b81849f759ffe4d728c102");
    // Details that are not an object count as an empty one.
    EXPECT_NE(canonical(1.5, "t", "d", "c", "i", Json::array({1}), "p").find("\"details\":{}"),
              std::string::npos);
}

TEST(LogSeal, SealedEventVerifiesAndEveryFieldIsCovered) {
    const Json details{{"reason", "clone"}, {"n", 2}};
    const EventSeal seal =
        seal_event(1766345678.25, "hold_pause", "pay.example", "money", "local", details, PREV);
    ASSERT_FALSE(seal.sig.empty());
    EXPECT_EQ(seal.prev, PREV);
    EXPECT_EQ(seal.pub, persist::public_key().value());
    EXPECT_TRUE(verify_event(1766345678.25, "hold_pause", "pay.example", "money", "local", details,
                             PREV, seal.hash, seal.sig));

    const Json other{{"reason", "clone"}, {"n", 3}};
    // From here each call differs from the sealed event in one input: .25 becomes .5, the domain
    // gains a character, n goes from 2 to 3, the previous hash is another, and then the signature
    // is empty.
    EXPECT_FALSE(verify_event(1766345678.5, "hold_pause", "pay.example", "money", "local", details,
                              PREV, seal.hash, seal.sig));
    EXPECT_FALSE(verify_event(1766345678.25, "hold_pause", "pay2.example", "money", "local",
                              details, PREV, seal.hash, seal.sig));
    EXPECT_FALSE(verify_event(1766345678.25, "hold_pause", "pay.example", "money", "local", other,
                              PREV, seal.hash, seal.sig));
    EXPECT_FALSE(verify_event(1766345678.25, "hold_pause", "pay.example", "money", "local", details,
                              "x", seal.hash, seal.sig));
    EXPECT_FALSE(verify_event(1766345678.25, "hold_pause", "pay.example", "money", "local", details,
                              PREV, seal.hash, ""));
    // The seal itself is intact here; it must fail because it is checked under the public key of
    // an unrelated pair.
    const std::string stranger = base64url_encode(*ed25519_public_of(*ed25519_new_seed()), false);
    EXPECT_FALSE(verify_event(1766345678.25, "hold_pause", "pay.example", "money", "local", details,
                              PREV, seal.hash, seal.sig, stranger));
}

TEST(LogSeal, HeadIsWrittenOwnerOnlyAndTrustedOnlyUnderTheInstallKey) {
    // Before the first save there is no head: loading gives an empty value and verifying gives
    // false.
    EXPECT_TRUE(load_head().empty());
    EXPECT_FALSE(verify_head());

    // No base is passed, so the head starts from sequence 0 and the genesis, as base_seq and
    // base_hash show in the text below.
    const LogHead head = save_head(3, "aa", "gg");
    const std::string text = read_file(head_path()).value();
    // Comparing the whole text also fixes the member order, the indentation and the lack of a
    // final newline.
    EXPECT_EQ(text,
              "{\n  \"v\": 2,\n  \"seq\": 3,\n  \"hash\": \"aa\",\n  \"genesis\": \"gg\",\n  "
              "\"base_seq\": 0,\n  \"base_hash\": \"gg\",\n  \"pub\": \"" +
                  head.pub + "\",\n  \"sig\": \"" + head.sig + "\"\n}");
    EXPECT_TRUE(test::owner_only(head_path()));
    EXPECT_TRUE(verify_head());

    // Every signed member counts, the base and the version too (an older head signs no base).
    for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
             {"seq", 4}, {"base_seq", 1}, {"base_hash", "aa"}, {"v", 1}}) {
        SCOPED_TRACE(key);
        // Loaded afresh on each pass, so edits do not add up and a failure belongs to one member.
        Json edited = load_head();
        edited[key] = value;
        EXPECT_FALSE(verify_head(edited));
    }

    // A head re-signed with another key is refused, whichever key it names.
    const std::string seed = *ed25519_new_seed();
    const std::string stranger = base64url_encode(*ed25519_public_of(seed), false);
    Json forged = load_head();
    // The signed message is the one the genuine head stands for, with sequence 3 and base 0, so
    // only the key is wrong.
    forged["sig"] = base64url_encode(
        *ed25519_sign(seed, head_message(3, "aa", "gg", HeadBase{0, "gg"})), false);
    forged["pub"] = stranger;
    EXPECT_FALSE(verify_head(forged));
    // Now the named key is the right one again, but the signature was still made with the other.
    forged["pub"] = head.pub;
    EXPECT_FALSE(verify_head(forged));

    save_head(9, "bb", "gg", {4, "cc"});
    EXPECT_TRUE(verify_head());
    // The base passed to save_head() comes back from the file: sequence 4 under a head that stands
    // at 9.
    EXPECT_EQ(head_base(load_head()), (HeadBase{4, "cc"}));

    const LogHead fresh = reset_head();
    EXPECT_EQ(fresh.seq, 0);
    // After a reset there are no events to hash, so the genesis itself serves as the head's hash.
    EXPECT_EQ(fresh.hash, fresh.genesis);
    EXPECT_EQ(fresh.genesis.size(), 64u);
    EXPECT_NE(new_genesis(), new_genesis());
    EXPECT_TRUE(verify_head());
}

}  // namespace
}  // namespace kiv::persist
