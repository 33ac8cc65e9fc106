// The export of everything Kiv keeps, from a fixture data folder: real state file, event store,
// trap memory and cloak memory file. What must never be in it is searched for in its text.
#include "core/act/local_export.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/persist/event_store_support.h"
#include "core/persist/family_secrets.h"
#include "core/sense/trap/trap_memory.h"
#include "core/trackers/lists/blocklist_files.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"

namespace kiv::act {
namespace {

// Plants secrets with easily searched texts beside ordinary data, so a leak shows up as a plain
// substring of the export. A new kind of secret in the state needs a sample here and an entry in
// the search list below.
class LocalExport : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = test::open_store(3650);
        ASSERT_TRUE(store_);
        ASSERT_TRUE(persist::set_family_codeword("blue heron").ok);
        ASSERT_TRUE(
            persist::set_family_contacts(Json::array({{{"name", "Ana"}, {"phone", "+15550100"}}}))
                .ok);
        persist::save_state(persist::StateUpdates()
                                .set(persist::state::API_TOKEN_BOX, "f1:TOKEN-SECRET")
                                .set(persist::state::WITNESS_KEY_BOX, "f1:KEY-SECRET")
                                .set(persist::state::WITNESS_PUB, "pub-key-text")
                                .set(persist::state::WITNESS_KEY_RETIRED,
                                     Json::array({{{"pub", "old"}, {"box", "f1:RETIRED-SECRET"}}}))
                                .set(persist::state::FAMILIAR_HOSTS, Json{{"shop.example", 3}})
                                .set(persist::state::HOLD_DECISIONS, Json::array({{{"id", "h1"}}}))
                                .json());
    }
    void TearDown() override {
        // Runs even if SetUp() stopped early, when there may be no store to close.
        if (store_) store_->close().get();
    }

    // Declared before the store, so the fake time is still in place while the store is destroyed.
    test::FakeClock clock_{test::NOON};
    std::unique_ptr<persist::EventStore> store_;
};

TEST_F(LocalExport, HoldsTheWholeRecordAndNoSecret) {
    for (const char* host : {"a.example", "b.example", "c.example"}) {
        store_->log_event("dns_block", host, "tracker");
        // Gives each event its own second, so "newest first" has one possible answer: c.example,
        // logged two seconds after a.example.
        clock_.advance(1);
    }
    // The export reads stored rows, so the logged events must be written before it runs.
    store_->flush().get();
    ASSERT_TRUE(sense::forget_host("old.example").ok());
    clock_.advance(5);
    ASSERT_TRUE(sense::forget_host("new.example").ok());
    // No list manager runs in this fixture, so the test makes the folder and writes the cloak file
    // itself.
    make_private_dirs(trackers::cloaked_remember_path().parent_path());
    ASSERT_TRUE(write_file_atomic(trackers::cloaked_remember_path(),
                                  R"({"cdn.example": {"until": 1, "category": "tracker"}})")
                    .ok());

    const Json exported = export_local_data(store_.get());
    std::vector<std::string> keys;
    for (auto it = exported.begin(); it != exported.end(); ++it) keys.push_back(it.key());
    // Compares names and order, so adding, dropping or moving a top-level key fails here. The
    // order is not alphabetical: it is the one in which the export inserts its keys.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "export_version", "product", "generated_at", "sealed", "sealed_note",
                        "compliance", "privacy", "settings", "learning", "family", "hold_decisions",
                        "feed_highlights", "trap_memory", "cloaked_remember", "events", "log_seal",
                        "redacted_state", "witness_public_key"}));
    // Not the same thing as log_seal below, whose status is "sealed" in this very export.
    EXPECT_EQ(exported["sealed"], false);
    ASSERT_EQ(exported["events"].size(), 3u);
    EXPECT_EQ(exported["events"][0]["domain"], "c.example");  // newest first
    EXPECT_TRUE(exported["events"][0].contains("event_hash"));
    EXPECT_EQ(exported["log_seal"]["status"], "sealed");
    EXPECT_EQ(exported["trap_memory"]["forgotten_hosts"],
              Json::array({"new.example", "old.example"}));
    EXPECT_EQ(exported["cloaked_remember"]["cdn.example"]["category"], "tracker");
    EXPECT_EQ(exported["learning"]["familiar_hosts"]["shop.example"], 3);
    EXPECT_EQ(exported["hold_decisions"][0]["id"], "h1");
    EXPECT_EQ(exported["family"]["has_codeword"], true);
    EXPECT_EQ(exported["witness_public_key"], "pub-key-text");

    // Searches the whole text rather than chosen fields, so a secret is found in whichever section
    // it turns up. The last entry, with its closing quote, catches any key name ending in _box,
    // such as api_token_box, even if its value was blanked.
    const std::string text = exported.dump();
    for (const char* secret :
         {"TOKEN-SECRET", "KEY-SECRET", "RETIRED-SECRET", "blue heron", "+15550100", "_box\""}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(text.find(secret), std::string::npos);
    }
    EXPECT_TRUE(exported["redacted_state"].contains("family"));
    // Redaction goes inside the list of retired keys: the public half stays while the box beside
    // it is dropped.
    EXPECT_EQ(exported["redacted_state"]["witness_key_retired"][0]["pub"], "old");
}

TEST_F(LocalExport, TheContactsGoOutOnlyWhenAskedFor) {
    // Copied into its own Json, because the export it is taken from is a temporary that ends with
    // this statement.
    const Json asked = export_local_data(store_.get(), {.with_contacts = true})["family"];
    EXPECT_EQ(asked["contacts"][0]["phone"], "+15550100");
    EXPECT_EQ(asked["contacts_locked"], false);
    // Without the option the key is still there with an empty list, so a reader need not handle
    // its absence.
    EXPECT_EQ(export_local_data(store_.get())["family"]["contacts"], Json::array());
}

TEST_F(LocalExport, TheEventLimitIsClampedAndAMissingStoreExportsNoEvents) {
    for (int i = 0; i < 3; ++i) {
        store_->log_event("dns_block", "host" + std::to_string(i) + ".example", "tracker");
        clock_.advance(1);
    }
    store_->flush().get();
    // Zero and negative limits are raised to 1, not taken as "none" or "no limit". The last case
    // asks for far more than the three stored events and gets just those three.
    const struct {
        int asked;
        std::size_t given;
    } cases[] = {{0, 1}, {-5, 1}, {2, 2}, {1000000, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(export_local_data(store_.get(), {.event_limit = c.asked})["events"].size(),
                  c.given);
    }
    // With no store the sections keep their types, an empty list of events and an empty seal
    // object, and the parts that do not come from the store are still exported.
    const Json bare = export_local_data(nullptr);
    EXPECT_EQ(bare["events"], Json::array());
    EXPECT_EQ(bare["log_seal"], Json::object());
    EXPECT_EQ(bare["trap_memory"]["observations"], Json::array());
}

}  // namespace
}  // namespace kiv::act
