/*
 * Checks include_once(), which takes a signed pack that is already in the cover log, posts it to
 * the transparency log when the setting allows, and writes the outcome back to the entry. The
 * order matters: witness_log::append() comes first, then include_once(), which reads the entry to
 * decide whether a post is still needed. Each test watches both ends, the requests that reached
 * the FakeRekor and the entry found by its WID.
 */
#include "core/witness/cover_include.h"

#include <string>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/ed25519.h"
#include "core/witness/cover_log.h"
#include "support/fake_rekor.h"

namespace kiv::witness {
namespace {

const std::string WID = "ba486c61b1410f37265287486c2a140cfbdfe3fcffc79dbf97b3a9a74d6fd990";
const std::string CLH = "658ceff649a9758e59baeb09a57e0d8c2542a256c982305cbc8f23f516d1b3aa";
const std::string UUID_64 = "108e9186e8c5677a" + std::string(48, 'c');

// Makes a new key pair on each call, so two requests for the same pack differ in signature and
// key. What ties them together is the WID, which is why a second call can still find the first
// one's entry.
CoverIncludeRequest signed_request() {
    const std::string seed = *ed25519_new_seed();
    return {WID, CLH, base64url_encode(*ed25519_sign(seed, "claim"), false),
            base64url_encode(*ed25519_public_of(seed), false)};
}

core::WitnessSettings on(const test::FakeRekor& rekor) {
    return {.network_include = true, .transparency_log_url = rekor.base_url()};
}

TEST(CoverInclude, NothingLeavesThePcWhileTheIncludeIsOff) {
    test::FakeRekor rekor;
    ASSERT_TRUE(witness_log::append({.witness_id = WID, .claim_hash = CLH}).ok);
    // The address is valid and the pack is logged, so the switch alone is what keeps the request
    // from being sent.
    const CoverNetwork network = include_once(
        signed_request(), {.network_include = false, .transparency_log_url = rekor.base_url()});
    EXPECT_TRUE(network.ok);
    EXPECT_FALSE(network.tried);
    EXPECT_EQ(network.network_status, "local");
    EXPECT_TRUE(rekor.requests().empty());
    // The include is opt-in: default settings leave it off.
    EXPECT_FALSE(core::WitnessSettings{}.network_include);
}

TEST(CoverInclude, AnIncludedEntryIsNeverPostedAgain) {
    test::FakeRekor rekor;
    rekor.answer({201, "{\"" + UUID_64 + "\": {}}"});
    ASSERT_TRUE(witness_log::append({.witness_id = WID, .claim_hash = CLH}).ok);
    const CoverNetwork first = include_once(signed_request(), on(rekor));
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.tried);
    EXPECT_EQ(first.network_status, "network");
    EXPECT_EQ(first.rekor_uuid, UUID_64);
    EXPECT_EQ(witness_log::find(WID)->rekor_uuid, UUID_64);

    // If the entry were posted again, this answer would turn the result into a failure, so the
    // success below has to come from the stored UUID.
    rekor.answer({500, "down"});
    const CoverNetwork again = include_once(signed_request(), on(rekor));
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.tried);
    EXPECT_EQ(again.rekor_uuid, UUID_64);
    EXPECT_EQ(rekor.requests().size(), 1u);
}

TEST(CoverInclude, AFailureIsRecordedAndTriedAgainLater) {
    test::FakeRekor rekor;
    rekor.answer({400, "bad entry"});
    ASSERT_TRUE(witness_log::append({.witness_id = WID, .claim_hash = CLH}).ok);
    const CoverNetwork failed = include_once(signed_request(), on(rekor));
    // ok says that the step was handled and recorded; whether the entry is public is told by
    // network_status. An unreachable or refusing log is therefore not an error of the call.
    EXPECT_TRUE(failed.ok);
    EXPECT_EQ(failed.network_status, "could_not_include");
    EXPECT_EQ(failed.error, "bad entry");
    EXPECT_EQ(witness_log::find(WID)->network_status, "could_not_include");

    // The log already holds it: a 409 fills the UUID from its Location.
    rekor.answer({409, "", "/api/v1/log/entries/" + UUID_64});
    const CoverNetwork later = include_once(signed_request(), on(rekor));
    EXPECT_EQ(later.network_status, "network");
    EXPECT_EQ(witness_log::find(WID)->rekor_uuid, UUID_64);
    // Unlike an included entry, one marked could_not_include is posted again: one request for the
    // 400 and one for the 409.
    EXPECT_EQ(rekor.requests().size(), 2u);
}

TEST(CoverInclude, OnlyALoggedPackIsIncluded) {
    test::FakeRekor rekor;
    // No append() before this call, so there is no entry to record an outcome on, and the request
    // is refused before it is sent.
    const CoverNetwork network = include_once(signed_request(), on(rekor));
    EXPECT_FALSE(network.ok);
    EXPECT_EQ(network.error, "Pack is not in the cover log");
    EXPECT_TRUE(rekor.requests().empty());
}

}  // namespace
}  // namespace kiv::witness
