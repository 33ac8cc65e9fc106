/*
 * Follows a signed pack from composing to checking, and the stored cover from composing to lookup.
 * composed stores a row and builds a real note from it; the tests then bend, re-sign or strip that
 * text and hand it to verify_witness_text, or look the cover up by its codes. Verification rests
 * on the claim bytes and signature inside the paste, while this PC's stored state decides only
 * whether the pack is its own and what extra detail is shown. The last test covers the line format
 * by itself.
 */
#include "core/witness/witness_pack.h"

#include <string>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/ed25519.h"
#include "common/text.h"
#include "core/check/feed_highlights.h"
#include "core/persist/app_state.h"
#include "core/witness/bank_note.h"
#include "core/witness/bank_note_text.h"
#include "core/witness/witness_id.h"
#include "support/fake_clock.h"
#include "support/witness_fixture.h"

namespace kiv::witness {
namespace {

// A pack composed on this PC, with the include off.
BankNote composed() {
    test::use_witness_fixture_key();
    const Json row = test::witness_row();
    // The row goes into the saved state before compose runs, and a failed save is reported here
    // rather than as a puzzling note later.
    EXPECT_TRUE(persist::update_state([&](const Json& document) {
                    return check::with_hold_row(document, row).json();
                }).ok);
    // Both lookups are replaced by fixed answers, so the claim does not depend on the network or
    // on the machine running the test.
    return compose(
        row,
        {.niche = [](std::string_view) { return std::string("bankish"); },
         .pair = [](const sense::PairAsk&) { return sense::WirePair{.site_ip = "203.0.113.7"}; }});
}

// Changes the first match only. A text that is not found fails the test, since an unchanged pack
// would otherwise be judged as if it had been edited.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The claim line's value in a pack.
std::string claim_value(const std::string& pack) {
    // The search text is seven characters long, and its leading line break ties the match to the
    // start of a line. The value runs up to the next line break.
    const std::size_t from = pack.find("\nclaim:") + 7;
    return pack.substr(from, pack.find('\n', from) - from);
}

// A pack of the same claim signed by another installation's key.
std::string signed_elsewhere(const BankNote& note) {
    // A new key signs the very same claim bytes, so claim hash and witness id stay equal to the
    // note's while pub, install and signature differ. The result has no cover trailer.
    const std::string seed = *ed25519_new_seed();
    const std::string pub = base64url_encode(*ed25519_public_of(seed), false);
    const std::string bytes = *base64url_decode(claim_value(note.copy_text));
    return witness_block({.install_id = "0123456789abcdef",
                          .pub = pub,
                          .claim_bytes = bytes,
                          .sig = base64url_encode(*ed25519_sign(seed, bytes), false)});
}

TEST(WitnessPack, PastedPacksAreJudgedByTheirOwnBytes) {
    test::FakeClock clock;
    const BankNote note = composed();
    ASSERT_TRUE(note.ok) << note.error;
    const std::string pack = note.copy_text;
    const std::string claim = claim_value(pack);
    std::string bent_claim = claim;
    // Picks a letter that is sure to differ from the present one: an A becomes B, anything else
    // becomes A.
    bent_claim[10] = bent_claim[10] == 'A' ? 'B' : 'A';
    const std::string begin(WITNESS_BEGIN);
    const std::string end(WITNESS_END);

    struct Case {
        std::string name;
        std::string text;
        // True when a block was found and its claim could be read, even if the signature then
        // fails.
        bool ok;
        // True when the signature matches the claim bytes under the key named in the block itself.
        bool valid;
        // Separate from valid: a pack signed by another installation is valid but not from this
        // PC.
        bool from_this_pc;
        // Compares the trailer with the claim. An edited trailer sets this flag without making the
        // signature invalid, because the trailer is not part of the signed bytes.
        bool trailer_mismatch;
        std::string error;
    };
    // The two deep inputs must come back as plain errors. The first is brackets with no block
    // around them; the second hides 30000 of them in the encoded claim, so depth has to be judged
    // after decoding.
    const Case cases[] = {
        {"as composed", pack, true, true, true, false, ""},
        // The trailer still names the claim as it was, which the check flags.
        {"one claim character changed", replaced(pack, claim, bent_claim), true, false, false, true,
         "Signature does not match this claim"},
        {"trailer edited",
         replaced(pack, "claim_hash:" + note.claim_hash, "claim_hash:" + std::string(64, 'a')),
         true, true, true, true, ""},
        {"markers lost", replaced(replaced(pack, begin, "KIV WITNESS"), end, ""), true, true, true,
         false, ""},
        {"signed by another install", signed_elsewhere(note), true, true, false, false, ""},
        {"no block", "hello", false, false, false, false, "No KIV WITNESS block found"},
        {"a deep paste", std::string(40000, '['), false, false, false, false,
         "No KIV WITNESS block found"},
        {"a deep claim",
         begin + "\npub:x\nsig:y\nclaim:" + base64url_encode(std::string(30000, '['), false) +
             "\n" + end,
         false, false, false, false, "Claim is nested too deeply"},
        {"a claim that is no object",
         begin + "\npub:x\nsig:y\nclaim:" + base64url_encode("[1]", false) + "\n" + end, false,
         false, false, false, "Claim is not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WitnessVerifyResult result = verify_witness_text(c.text, false);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.valid, c.valid);
        EXPECT_EQ(result.from_this_pc, c.from_this_pc);
        EXPECT_EQ(result.trailer_mismatch, c.trailer_mismatch);
        EXPECT_EQ(result.error, c.error);
        // Only a valid pack has a claim to compare. With the second argument false, reveal holds
        // the codes from the claim and nothing kept locally.
        if (c.ok && c.valid) {
            EXPECT_EQ(result.claim_hash, note.claim_hash) << "recomputed, never the trailer's";
            EXPECT_EQ(result.witness_id, note.witness_id);
            EXPECT_EQ(canonical_bytes(result.claim), canonical_bytes(note.claim));
            EXPECT_FALSE(result.local_cover);
            EXPECT_EQ(result.reveal, (Json{{"codes", note.claim["reveal_codes"]}}));
            EXPECT_EQ(result.to_json()["integrity_only"], !c.from_this_pc);
        }
    }
}

TEST(WitnessPack, LocalCoverNeedsTheCallerToBeThisPcsPerson) {
    test::FakeClock clock;
    const BankNote note = composed();
    ASSERT_TRUE(note.ok) << note.error;
    const WitnessVerifyResult open = verify_witness_text(note.copy_text, false);
    EXPECT_FALSE(open.local_cover);
    // The same text gives more when the caller is known to be this PC's person: the stored cover
    // is attached and reveal gains the triage, which comes from local data.
    const WitnessVerifyResult own = verify_witness_text(note.copy_text, true);
    EXPECT_TRUE(own.local_cover);
    EXPECT_EQ(own.reveal["triage"], note.desk_value.triage);
    // Checking a pack never makes a key.
    persist::patch(persist::state::WITNESS_PUB, std::string());
    // With the stored public key blanked, the pack can no longer be matched to this PC, and the
    // check must leave the key empty.
    EXPECT_FALSE(verify_witness_text(note.copy_text, false).from_this_pc);
    EXPECT_EQ(persist::get(persist::state::WITNESS_PUB), "");
}

TEST(WitnessPack, CoversAreFoundByEitherCodeInAnyCase) {
    test::FakeClock clock;
    const BankNote note = composed();
    ASSERT_TRUE(note.ok) << note.error;
    // Codes are typed or pasted by people, so upper case and outer blanks must not matter for
    // either kind.
    for (const std::string& code :
         {to_upper_ascii(note.witness_id), " " + to_upper_ascii(note.claim_hash) + " "}) {
        SCOPED_TRACE(code);
        const Json found = lookup_cover(code);
        EXPECT_EQ(found["ok"], true);
        EXPECT_EQ(found["witness_id"], note.witness_id);
        // The first cover in the log has index 0; the trailer test below shows -1 where no index
        // was given.
        EXPECT_EQ(found["log_index"], 0);
        EXPECT_EQ(found["network_status"], "local");
        EXPECT_EQ(found["host"], "secure-chase-login.example");
        EXPECT_EQ(found["remote_live"], false);
    }
    EXPECT_EQ(lookup_cover(" "), (Json{{"ok", false}, {"error", "Missing witness_id"}}));
    // A well-formed code that is not stored gets a different message from a blank one.
    EXPECT_EQ(lookup_cover(std::string(64, 'f'))["error"],
              "No Witness Cover for that code on this PC");
}

TEST(WitnessPack, BlockAndTrailerLinesAreReadBack) {
    const std::string block = witness_block(
        {.install_id = "e3cacd5c2d931295", .pub = "P", .claim_bytes = "{}", .sig = "S"});
    // The claim is written as base64url without padding: the two bytes "{}" become "e30", not
    // "e30=".
    EXPECT_EQ(block, std::string(WITNESS_BEGIN) +
                         "\nv:1\nalg:Ed25519\ninstall:e3cacd5c2d931295\npub:P\nclaim:e30\nsig:S\n" +
                         std::string(WITNESS_END));
    const std::string trailer = cover_trailer({.witness_id = "W", .claim_hash = "C"});
    EXPECT_EQ(trailer,
              std::string(COVER_BEGIN) +
                  "\nwitness_id:W\nclaim_hash:C\nlog_index:-1\nnetwork_status:\nrekor_uuid:\n" +
                  std::string(COVER_END));
    // The stray line after the trailer spells the claim key with other case and blanks. It must
    // not replace the value from inside the block.
    const std::optional<PackFields> fields =
        parse_witness_block("note\n" + block + "\n\n" + trailer + "\n  Claim : again \n");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("claim"), "e30");
    EXPECT_EQ(fields->at("install"), "e3cacd5c2d931295");
    // Trailer values stay text, so the index is compared with "-1" and not with a number.
    EXPECT_EQ(parse_cover_trailer(trailer).at("log_index"), "-1");
    EXPECT_TRUE(parse_cover_trailer(block).empty());
    EXPECT_FALSE(parse_witness_block(std::string(WITNESS_BEGIN) + "\nclaim:x\nsig:y\n" +
                                     std::string(WITNESS_END)))
        << "no pub";
    // Three open brackets exceed a limit of two even though none is closed. In the next line four
    // of the brackets are inside a string and do not count, which leaves a depth of one.
    EXPECT_TRUE(nests_deeper_than("[[[", 2));
    EXPECT_FALSE(nests_deeper_than("[\"[[[[\"]", 2));
}

}  // namespace
}  // namespace kiv::witness
