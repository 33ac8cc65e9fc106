/*
 * Tests the cover log, a JSON file in the data folder whose entries form a hash chain: each
 * entry_hash covers the previous hash, the WID, the claim hash and the time of inclusion. append()
 * adds an entry or returns the one that already has the WID, update_network() records how the
 * public include went, and the find functions only read. The UUID and the network status lie
 * outside the hash, so they can be filled in later without breaking the chain. The tests look at
 * the returned entries and also at the file itself, since that is what the next run has to work
 * from.
 */
#include "core/witness/cover_log.h"

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::witness {
namespace {
namespace fs = std::filesystem;

// The pack of the reference run in fixtures/witness/README.md.
const std::string WID = "ba486c61b1410f37265287486c2a140cfbdfe3fcffc79dbf97b3a9a74d6fd990";
const std::string CLH = "658ceff649a9758e59baeb09a57e0d8c2542a256c982305cbc8f23f516d1b3aa";
const std::string ENTRY_HASH = "23e35ded5f66d5a44d55f9e8ae0714d0b1ac2f96ccfd438e1e1f370922adc49c";
// The two accepted UUID lengths: 64 characters, and 16 + 64 = 80.
const std::string UUID_64(64, 'a');
const std::string UUID_80 = "24296fb24b8ad77a" + std::string(64, 'b');

fs::path log_file() { return core::data_dir() / "witness_cover_log.json"; }

// Reads the file directly and not through witness_log, so a fault in the log's own reader cannot
// hide a fault in what it wrote. A missing or broken file gives a null Json, on which at() throws
// and fails the test.
Json stored_log() { return parse_json(read_file(log_file()).value_or("")).value_or(Json()); }

// Pads a number with zeros to 64 characters, giving distinct ids in the shape of a hash:
// hex_of(12) is 62 zeros and then 12. Decimal digits are also hex digits, so no conversion is
// needed. n must not be negative.
std::string hex_of(int n) {
    std::string id = std::to_string(n);
    return std::string(64 - id.size(), '0') + id;
}

TEST(CoverLog, EntriesChainAndEachHashRecomputesFromItsFields) {
    // The time is part of the hashed fields, so ENTRY_HASH is only reached with exactly this clock
    // value.
    test::FakeClock clock(1766345678.25);
    const CoverReveal reveal{.codes = {{"RMT", "LIVE"}, {"OUT", "Keep me safe"}},
                             .desk_now = {"Match outbound payments and new payees to the match "
                                          "window."},
                             .triage = "lookalike walk-through before money moved",
                             .host = "b\u00fccher-bank.example",
                             .outcome = "Keep me safe",
                             .remote_live = true};
    // The spaces around the WID have to be trimmed before hashing as well as before storing, or
    // the entry hash would differ from the reference.
    const CoverLogWrite first =
        witness_log::append({.witness_id = " " + WID + " ", .claim_hash = CLH, .reveal = reveal});
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_FALSE(first.deduped);
    EXPECT_EQ(first.entry->log_index, 0);
    EXPECT_EQ(first.entry->prev_hash, COVER_GENESIS);
    EXPECT_EQ(first.entry->witness_id, WID);
    EXPECT_EQ(first.entry->entry_hash, ENTRY_HASH);  // the reference run's
    EXPECT_EQ(first.entry->network_status, "local");

    // The odd microsecond makes the second time 1766345680.250001. If the file kept fewer digits,
    // the hash recomputed from the stored number would no longer match.
    clock.advance(2.000001);
    const CoverLogWrite second = witness_log::append({.witness_id = hex_of(2), .claim_hash = CLH});
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.entry->log_index, 1);
    EXPECT_EQ(second.entry->prev_hash, first.entry->entry_hash);

    // The file as written: the chain recomputes from what is stored, to the microsecond.
    const Json doc = stored_log();
    EXPECT_EQ(doc.at("v"), 1);
    ASSERT_EQ(doc.at("entries").size(), 2u);
    for (const Json& stored : doc.at("entries")) {
        // The time must stay a float in the file, as the hash is recomputed below from the stored
        // value read as a double.
        EXPECT_TRUE(stored.at("included_at").is_number_float());
        // Uses only stored fields, as someone checking the file later would have to do.
        EXPECT_EQ(stored.at("entry_hash"),
                  cover_entry_hash(stored.at("prev_hash").get<std::string>(),
                                   stored.at("witness_id").get<std::string>(),
                                   stored.at("claim_hash").get<std::string>(),
                                   stored.at("included_at").get<double>()));
    }
    EXPECT_EQ(doc.at("entries").at(0).at("reveal"), reveal.to_json());
    EXPECT_EQ(doc.at("entries").at(0).at("reveal").at("by_code"),
              (Json{{"RMT", "LIVE"}, {"OUT", "Keep me safe"}}));
    // The second pack came without a reveal; it is stored as an empty object and not as null, so
    // the key is there in both entries.
    EXPECT_EQ(doc.at("entries").at(1).at("reveal"), Json::object());
    // Written as an escape in the file, the host must come back as the same UTF-8 text.
    EXPECT_EQ(witness_log::find(WID)->reveal->host, "b\u00fccher-bank.example");

    // Two-space indent, non-ASCII escaped, owner-only.
    const std::string text = read_file(log_file()).value();
    // The prefix also fixes the key order, with v before entries and log_index first in an entry.
    EXPECT_TRUE(
        text.starts_with("{\n  \"v\": 1,\n  \"entries\": [\n    {\n      \"log_index\": 0,"))
        << text.substr(0, 80);
    // The doubled backslash looks for the six literal characters of the escape in the file, not
    // for the letter itself.
    EXPECT_NE(text.find("b\\u00fccher-bank.example"), std::string::npos);
    EXPECT_TRUE(test::owner_only(log_file()));
}

// The WID is the key of the log. A repeat returns the existing entry, and the only thing it may
// still add is a public UUID that the entry lacks.
TEST(CoverLog, SameWidIsDedupedAndTakesAMissingUuidOnce) {
    test::FakeClock clock;
    const CoverLogWrite first = witness_log::append({.witness_id = WID, .claim_hash = CLH});
    ASSERT_TRUE(first.ok);
    clock.advance(60);

    // A different claim hash and a later clock are both ignored: the whole entry must equal the
    // first one, so a repeat cannot rewrite what was logged.
    const CoverLogWrite again = witness_log::append({.witness_id = WID, .claim_hash = hex_of(9)});
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(again.deduped);
    EXPECT_EQ(again.entry->to_json(), first.entry->to_json());

    const CoverLogWrite filled = witness_log::append(
        {.witness_id = WID, .claim_hash = CLH, .rekor_uuid = UUID_64, .network_status = "network"});
    EXPECT_TRUE(filled.deduped);
    EXPECT_EQ(filled.entry->rekor_uuid, UUID_64);
    EXPECT_EQ(filled.entry->network_status, "network");
    // The hash and the time stay as they were, although the UUID and status changed. If either
    // moved, the prev_hash of any following entry would stop matching.
    EXPECT_EQ(filled.entry->entry_hash, first.entry->entry_hash);
    EXPECT_EQ(filled.entry->included_at, first.entry->included_at);

    // The first UUID wins; a second one, though well formed, does not replace it.
    const CoverLogWrite later = witness_log::append(
        {.witness_id = WID, .claim_hash = CLH, .rekor_uuid = UUID_80, .network_status = "network"});
    EXPECT_EQ(later.entry->rekor_uuid, UUID_64);
    EXPECT_EQ(stored_log().at("entries").size(), 1u);

    // A WID that differs in case is another pack to the log, but not to a lookup.
    EXPECT_FALSE(
        witness_log::append({.witness_id = to_upper_ascii(WID), .claim_hash = CLH}).deduped);
}

TEST(CoverLog, FindIgnoresCaseAndSpaces) {
    ASSERT_TRUE(witness_log::append({.witness_id = WID, .claim_hash = CLH}).ok);
    ASSERT_TRUE(witness_log::append({.witness_id = hex_of(7), .claim_hash = hex_of(8)}).ok);
    EXPECT_EQ(witness_log::find(to_upper_ascii(WID))->claim_hash, CLH);
    EXPECT_EQ(witness_log::find(" " + WID + "\n")->claim_hash, CLH);
    EXPECT_EQ(witness_log::find_by_claim_hash(to_upper_ascii(CLH))->witness_id, WID);
    EXPECT_EQ(witness_log::find_by_claim_hash(hex_of(8))->witness_id, hex_of(7));
    // hex_of(8) is in the log, but as a claim hash. The two lookups must not search each other's
    // field.
    EXPECT_FALSE(witness_log::find(hex_of(8)));
    // An empty or blank key finds nothing, even though the log has entries.
    EXPECT_FALSE(witness_log::find(""));
    EXPECT_FALSE(witness_log::find_by_claim_hash("  "));
}

// Each refusal has to come before the file is touched, which the last check proves: the log file
// does not even exist afterwards.
TEST(CoverLog, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        CoverAppend pack;
        const char* error;
    };
    // The blank WID shows that the check for a missing value runs after trimming. The first UUID
    // has a valid length of 64 with one letter past f, the second has only hex digits but 65 of
    // them, so length and alphabet are tested apart.
    const Case cases[] = {
        {"no WID", {.witness_id = "  ", .claim_hash = CLH}, "Missing witness_id or claim_hash"},
        {"no CLH", {.witness_id = WID}, "Missing witness_id or claim_hash"},
        {"a UUID that is not hex",
         {.witness_id = WID, .claim_hash = CLH, .rekor_uuid = std::string(63, 'a') + "g"},
         "Rekor UUID must be 64 or 80 hex characters"},
        {"a UUID of another length",
         {.witness_id = WID, .claim_hash = CLH, .rekor_uuid = std::string(65, 'a')},
         "Rekor UUID must be 64 or 80 hex characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CoverLogWrite refused = witness_log::append(c.pack);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, c.error);
        EXPECT_FALSE(refused.entry);
    }
    // Updating a pack that was never logged is not an error, but ok without an entry. A caller has
    // to look at entry to learn whether something was recorded.
    const CoverLogWrite unknown = witness_log::update_network(WID, UUID_64, "network");
    EXPECT_TRUE(unknown.ok);
    EXPECT_FALSE(unknown.entry);
    EXPECT_TRUE(witness_log::update_network("").ok);
    EXPECT_FALSE(fs::exists(log_file()));
}

TEST(CoverLog, UpdateNetworkRecordsAnOutcomeButNeverLosesAUuid) {
    ASSERT_TRUE(witness_log::append({.witness_id = WID, .claim_hash = CLH}).ok);
    // With the default arguments the call records a failed include: an empty UUID and
    // could_not_include.
    const CoverLogWrite failed = witness_log::update_network(WID);
    ASSERT_TRUE(failed.entry);
    EXPECT_EQ(failed.entry->network_status, "could_not_include");
    EXPECT_EQ(failed.entry->rekor_uuid, "");

    // The UUID is passed in upper case and must be stored in lower case, so later comparisons can
    // be exact.
    const CoverLogWrite included =
        witness_log::update_network(WID, to_upper_ascii(UUID_80), "network");
    EXPECT_EQ(included.entry->rekor_uuid, to_lower_ascii(UUID_80));
    EXPECT_EQ(included.entry->network_status, "network");

    // A later failure, or another UUID, leaves the public inclusion as it was.
    for (const auto& [uuid, status] :
         {std::pair<std::string, std::string>{"", "could_not_include"}, {UUID_64, "network"}}) {
        SCOPED_TRACE(uuid);
        const CoverLogWrite after = witness_log::update_network(WID, uuid, status);
        EXPECT_EQ(after.entry->rekor_uuid, to_lower_ascii(UUID_80));
        EXPECT_EQ(after.entry->network_status, "network");
    }
    EXPECT_EQ(witness_log::find(WID)->rekor_uuid, to_lower_ascii(UUID_80));
    // A malformed UUID is refused outright, even though the entry already has one and would not
    // have changed.
    EXPECT_FALSE(witness_log::update_network(WID, "not-a-uuid", "network").ok);
}

// The damaged file may be the only record of earlier packs, so append() moves it aside and starts
// a new chain at index 0. A lookup treats the same file as empty and leaves it alone.
TEST(CoverLog, AnUnreadableLogIsSetAsideNotOverwritten) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Three levels of damage: text that does not parse, JSON of the wrong type, and an object
    // whose entries are of the wrong type.
    const Case cases[] = {
        {"not JSON", "{\"v\": 1, \"entries\": [{\"witness_id\": \"" + WID + "\""},
        {"not an object", "[1, 2]"},
        {"entries that are not a list", "{\"v\": 1, \"entries\": {\"0\": {}}}"},
    };
    test::FakeClock clock(1766345678.25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name of the kept file ends in whole seconds, so each case needs its own second. The
        // first case runs at 1766345679.25 and its file ends in 1766345679.
        clock.advance(1);
        ASSERT_TRUE(make_private_dirs(core::data_dir()));
        ASSERT_TRUE(write_file_atomic(log_file(), c.text).ok());
        EXPECT_FALSE(witness_log::find(WID));
        // Compared before the append, as that is the call that is allowed to move the file.
        EXPECT_EQ(read_file(log_file()), c.text);  // a look-up changes nothing

        test::LogCapture capture;
        const CoverLogWrite added = witness_log::append({.witness_id = WID, .claim_hash = CLH});
        ASSERT_TRUE(added.ok) << added.error;
        EXPECT_EQ(added.entry->log_index, 0);
        const fs::path aside = core::data_dir() / ("witness_cover_log.json.corrupt-" +
                                                   std::to_string(static_cast<long>(now())));
        EXPECT_EQ(read_file(aside), c.text);
        EXPECT_TRUE(capture.contains("[WARNING] witness_log: Cover log unreadable; kept as " +
                                     aside.string() + " and started anew"));
        EXPECT_EQ(stored_log().at("entries").size(), 1u);
        // Removes the fresh log so that the next case starts from its own damaged text; the files
        // set aside stay.
        fs::remove(log_file());
    }
    // A second fault within the same second takes the next free name.
    ASSERT_TRUE(write_file_atomic(log_file(), "broken").ok());
    ASSERT_TRUE(witness_log::append({.witness_id = WID, .claim_hash = CLH}).ok);
    const std::string stem = (core::data_dir() / "witness_cover_log.json.corrupt-").string() +
                             std::to_string(static_cast<long>(now()));
    EXPECT_EQ(read_file(stem + "-1"), "broken");
}

// A file may hold fields that this code does not know. Both an update and an append rewrite the
// whole file, so each has to carry those fields along.
TEST(CoverLog, KeysOfTheFileAndUnknownEntryFieldsAreKept) {
    ASSERT_TRUE(make_private_dirs(core::data_dir()));
    // Written without going through the log, as a file from elsewhere would be. Its entry_hash is
    // the reference one, which the next entry must take as its prev_hash.
    const Json doc = {{"v", 1},
                      {"note", "kept"},
                      {"entries",
                       {{{"log_index", 0},
                         {"prev_hash", std::string(COVER_GENESIS)},
                         {"witness_id", WID},
                         {"claim_hash", CLH},
                         {"included_at", 1766345678.25},
                         {"entry_hash", ENTRY_HASH},
                         {"rekor_uuid", ""},
                         {"network_status", "local"},
                         {"reveal", Json::object()},
                         {"extra", 5}}}}};
    ASSERT_TRUE(write_file_atomic(log_file(), doc.dump()).ok());
    ASSERT_TRUE(witness_log::update_network(WID, UUID_64, "network").ok);
    const CoverLogWrite next = witness_log::append({.witness_id = hex_of(3), .claim_hash = CLH});
    // The new entry continues the chain that was read from the file and does not start from the
    // genesis value.
    EXPECT_EQ(next.entry->log_index, 1);
    EXPECT_EQ(next.entry->prev_hash, ENTRY_HASH);
    const Json stored = stored_log();
    EXPECT_EQ(stored.at("note"), "kept");
    EXPECT_EQ(stored.at("entries").at(0).at("extra"), 5);
    EXPECT_EQ(stored.at("entries").at(0).at("rekor_uuid"), UUID_64);
}

TEST(CoverLog, AWriteFailureIsAnError) {
    // The data folder is a file, so nothing can be written under it.
    ASSERT_TRUE(write_file_atomic(test::data_dir(), "not a folder").ok());
    // The error is returned as a result and not thrown, and the lookup that follows simply finds
    // nothing.
    const CoverLogWrite added = witness_log::append({.witness_id = WID, .claim_hash = CLH});
    EXPECT_FALSE(added.ok);
    EXPECT_EQ(added.error, "Could not create the data folder");
    EXPECT_FALSE(witness_log::find(WID));
}

// append() reads the file, adds an entry and writes it back. Without a lock around all three
// steps, two threads could read the same last entry, and one would then overwrite the other's.
TEST(CoverLog, ConcurrentAppendsKeepOneUnbrokenChain) {
    constexpr int THREADS = 6;
    constexpr int EACH = 8;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([t] {
            // Ids are t * 100 + i, so thread 2 writes 200 to 207. As EACH is below 100 the ranges
            // never meet, and no append is deduped.
            for (int i = 0; i < EACH; ++i) {
                EXPECT_TRUE(
                    witness_log::append({.witness_id = hex_of(t * 100 + i), .claim_hash = CLH}).ok);
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    // Read only after all the threads are joined, so the file is in its final state.
    const Json entries = stored_log().at("entries");
    // 6 * 8 = 48 entries; a smaller number would mean that a write was lost.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(THREADS * EACH));
    std::string prev(COVER_GENESIS);
    std::set<std::string> ids;
    // Walks the chain in file order. Which thread wrote which entry is left open; only the index
    // and the link to the entry before it are fixed.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].at("log_index"), static_cast<int>(i));
        EXPECT_EQ(entries[i].at("prev_hash"), prev);
        prev = entries[i].at("entry_hash").get<std::string>();
        ids.insert(entries[i].at("witness_id").get<std::string>());
    }
    // A set drops duplicates, so equal sizes mean that no id was written twice in place of
    // another.
    EXPECT_EQ(ids.size(), entries.size());
}

}  // namespace
}  // namespace kiv::witness
