/*
 * Runs compose() from a stored row to a finished BankNote and checks the texts, the signature
 * state and the network status. Rows go into the app state through stored_row() first, because
 * compose() leaves what it learned on the stored row, and a later call is handed that row again by
 * its id. Composer counts address lookups and its FakeRekor records posts, so a test can show that
 * a repeat or a read does no outside work. The cover log is the other shared state: it holds the
 * one entry per moment that stops a second append or post.
 */
#include "core/witness/bank_note.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "core/check/feed_highlights.h"
#include "core/persist/app_state.h"
#include "core/persist/secret_box.h"
#include "core/witness/cover_log.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/fake_rekor.h"
#include "support/witness_fixture.h"

namespace kiv::witness {
namespace {

// 16 + 48 = 64 characters, one of the two lengths accepted for an entry UUID.
const std::string UUID_64 = "108e9186e8c5677a" + std::string(48, 'c');

// Stands in for the outside world of one test. The pair callback captures this, so a Composer has
// to outlive the ComposeSources it hands out and must stay at the same address.
struct Composer {
    test::FakeRekor rekor;
    int lookups = 0;

    ComposeSources sources(bool include = true) {
        return {.niche = [](std::string_view) { return std::string("bankish"); },
                .pair =
                    [this](const sense::PairAsk& ask) {
                        // Counts calls, not hosts: a value that stays at 1 after a second
                        // compose() shows that the address came from the row.
                        ++lookups;
                        return sense::WirePair{.site_ip = "203.0.113.7", .host = ask.host};
                    },
                .include = {.network_include = include, .transparency_log_url = rekor.base_url()}};
    }
};

// Puts the fixture row on hold in the app state and returns the row as it was before any
// compose(). Tests that need what compose() added must fetch the row again with find_hold_row().
// The write is checked with EXPECT, since ASSERT cannot be used in a function that returns a
// value.
Json stored_row() {
    const Json row = test::witness_row();
    EXPECT_TRUE(persist::update_state([&](const Json& document) {
                    return check::with_hold_row(document, row).json();
                }).ok);
    return row;
}

// The golden comparison needs every input pinned: the fake clock, the fixture key, the fixed
// lookup answer and the fixed log answer. Ed25519 signatures are deterministic, so the same key
// and claim give the same bytes.
TEST(BankNote, APackIsByteEqualToItsGoldenAndComposingAgainChangesNothing) {
    test::FakeClock clock;
    test::use_witness_fixture_key();
    Composer composer;
    composer.rekor.answer({201, "{\"" + UUID_64 + "\": {}}"});
    const Json row = stored_row();

    const BankNote first = compose(row, composer.sources());
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.is_signed);
    EXPECT_EQ(first.copy_text, test::witness_fixture("note.pack.golden"));
    EXPECT_EQ(first.network_status, "network");
    EXPECT_EQ(first.rekor_uuid, UUID_64);
    EXPECT_EQ(composer.lookups, 1);

    // The looked-up address is on the stored row now, so the moment keeps its WID.
    const BankNote again =
        compose(*check::find_hold_row(row["id"].get<std::string>()), composer.sources());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(composer.lookups, 1);
    EXPECT_EQ(again.witness_id, first.witness_id);
    EXPECT_EQ(again.claim_hash, first.claim_hash);
    EXPECT_EQ(again.copy_text, first.copy_text);
    EXPECT_EQ(again.log_index, 0);
    EXPECT_EQ(composer.rekor.requests().size(), 1u) << "an included entry is not sent again";
    EXPECT_TRUE(witness_log::find(first.witness_id));
    // Appending an unrelated pack shows how long the chain is: index 1 means that the two
    // compose() calls together left only the entry at index 0.
    const CoverLogWrite next = witness_log::append(
        {.witness_id = std::string(64, 'e'), .claim_hash = std::string(64, 'f')});
    ASSERT_TRUE(next.ok && next.entry) << next.error;
    EXPECT_EQ(next.entry->log_index, 1) << "one entry for the moment";
}

TEST(BankNote, ReadingBackMakesNothingAndFindsOnlyComposedNotes) {
    test::FakeClock clock;
    test::use_witness_fixture_key();
    Composer composer;
    const Json row = stored_row();
    // Nothing was composed for this row yet, so read mode has to answer NOT_COMPOSED instead of
    // making a note, and must not ask for the address either.
    const BankNote before = compose(row, composer.sources(), ComposeMode::read);
    EXPECT_FALSE(before.ok);
    EXPECT_EQ(before.error, NOT_COMPOSED);
    EXPECT_EQ(composer.lookups, 0);

    // A 409 with an empty body; the UUID can only come from the Location, the third field of the
    // answer.
    composer.rekor.answer({409, "", "/api/v1/log/entries/" + UUID_64});
    const BankNote written = compose(row, composer.sources());
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.rekor_uuid, UUID_64) << "a 409 counts as included";
    const BankNote read = compose(*check::find_hold_row(row["id"].get<std::string>()),
                                  composer.sources(), ComposeMode::read);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.copy_text, written.copy_text);
    EXPECT_EQ(composer.rekor.requests().size(), 1u);
    EXPECT_EQ(composer.lookups, 1);
    // Reading back never signs: without the kept signature the note reads unsigned.
    Json bare = *check::find_hold_row(row["id"].get<std::string>());
    // Only the copy in memory loses its signature; the stored row keeps it. The WID must still
    // match, so it does not depend on the signature.
    bare.erase("witness_sig");
    const BankNote unsigned_read = compose(bare, composer.sources(), ComposeMode::read);
    ASSERT_TRUE(unsigned_read.ok) << unsigned_read.error;
    EXPECT_FALSE(unsigned_read.is_signed);
    EXPECT_EQ(unsigned_read.witness_id, written.witness_id);
}

// No fixture key is set here, since none of these notes is checked for a signature.
TEST(BankNote, RefusalsAndTheSmallestNote) {
    test::FakeClock clock;
    Composer composer;
    Json practice = test::witness_row();
    practice["kind"] = "fire_drill";
    Json drill = test::witness_row();
    drill["fire_drill"] = true;
    struct Case {
        Json row;
        std::string_view error;
    };
    // Either mark of a drill is enough for a refusal: the kind or the flag. The last row has an
    // outcome but no sign of a rush, which is not worth a note.
    const Case cases[] = {
        {Json("a text"), NOT_A_ROW},
        {practice, PRACTICE_REFUSED},
        {drill, PRACTICE_REFUSED},
        {Json{{"id", "x"}, {"outcome", "Keep me safe"}}, NOTHING_TO_NOTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.dump());
        const BankNote note = compose(c.row, composer.sources());
        EXPECT_FALSE(note.ok);
        EXPECT_EQ(note.error, c.error);
        // A refusal still serialises copy_text and lines, as empty values, so a reader of the JSON
        // finds the same keys without checking ok first.
        EXPECT_EQ(note.to_json(), (Json{{"ok", false},
                                        {"error", std::string(c.error)},
                                        {"copy_text", ""},
                                        {"lines", Json::array()}}));
    }
    EXPECT_TRUE(composer.rekor.requests().empty());

    // A live remote tool alone is worth a note; it names no host and no bank.
    const BankNote remote = compose(Json{{"id", "r"}, {"remote_live", true}, {"at", 1766345712.5}},
                                    composer.sources(false));
    ASSERT_TRUE(remote.ok) << remote.error;
    EXPECT_EQ(remote.script_key, "remote_coach");
    EXPECT_FALSE(remote.reveal.by_code("HST"));
    EXPECT_EQ(remote.reveal.by_code("RMT"), "LIVE");
    // find() returning 0 means that the step starts with this text, not merely that it contains
    // it.
    EXPECT_EQ(remote.raise_steps[1].find("1. Open your bank's"), 0u);
    EXPECT_EQ(remote.human_text.find("Bank / PSP surface"), std::string::npos);
    EXPECT_NE(remote.human_text.find("\nNET  local only\n"), std::string::npos);
    // The row's at of 1766345712.5 is 19:35:12.5 UTC on that day; the half second is dropped, not
    // rounded up.
    EXPECT_NE(remote.human_text.find("- Kiv Check time: 2025-12-21 19:35:12 UTC"),
              std::string::npos);
    EXPECT_NE(remote.copy_text.find("\nnetwork_status:local\n"), std::string::npos);
    EXPECT_TRUE(composer.rekor.requests().empty()) << "the include is off";
}

TEST(BankNote, AFailedIncludeLeavesTheLocalCover) {
    test::FakeClock clock;
    test::use_witness_fixture_key();
    Composer composer;
    // The body of a failed answer becomes include_error, as checked below.
    composer.rekor.answer({500, "log is down"});
    const BankNote note = compose(stored_row(), composer.sources());
    // ok stays true: the note and its log entry are local and do not depend on the public log
    // being up.
    ASSERT_TRUE(note.ok) << note.error;
    EXPECT_EQ(note.network_status, "could_not_include");
    EXPECT_EQ(note.include_error, "log is down");
    EXPECT_NE(note.human_text.find("\nNET  could not include (local Cover still stands)\n"),
              std::string::npos);
    EXPECT_EQ(note.to_json()["cover"]["include_error"], "log is down");
    // The error goes to the JSON for the local reader, but must not leak into the text that is
    // pasted to the bank.
    EXPECT_EQ(note.copy_text.find("log is down"), std::string::npos);
}

}  // namespace
}  // namespace kiv::witness
