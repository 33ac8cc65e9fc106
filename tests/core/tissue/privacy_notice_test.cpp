// The privacy notice's fixed text and its acknowledgement in the real state file of the test's
// own data folder.
#include "core/tissue/privacy_notice.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"

namespace kiv::tissue {
namespace {

namespace fs = std::filesystem;

// Checks the notice's fixed text, then acknowledges and resets it against the state file,
// comparing the returned status with what is on disk. The file is read here directly and parsed
// afresh, so a test sees what was really written; a missing or unreadable document gives a null
// Json. The acknowledgement shares that file with other keys, so the later tests run it beside a
// second writer and on a file that does not parse.
Json stored_document() {
    return parse_json(read_file(persist::state_path()).value_or("")).value_or(Json());
}

TEST(PrivacyNotice, TheFactsKeepTheirOrderCountsAndExactCharacters) {
    const Json& facts = privacy_facts();
    std::vector<std::string> keys;
    // Iterating gives the keys in the document's own order, which is not alphabetical, so this
    // also relies on Json keeping the order of insertion.
    for (auto it = facts.begin(); it != facts.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "product", "headline", "lead", "promise", "what_we_stop", "what_we_log",
                        "what_we_never_do", "optional_share", "retention_note", "your_rights",
                        "regulatory_note", "leaves_device", "honest_limits"}));
    const struct {
        const char* key;
        std::size_t count;
    } lists[] = {{"what_we_stop", 3}, {"what_we_log", 8},   {"what_we_never_do", 12},
                 {"your_rights", 4},  {"leaves_device", 3}, {"honest_limits", 13}};
    // The counts are pinned, so an entry added to or dropped from the notice has to be changed
    // here as well.
    for (const auto& list : lists) {
        SCOPED_TRACE(list.key);
        EXPECT_EQ(facts[list.key].size(), list.count);
    }
    EXPECT_EQ(facts["headline"], "You can go. Kiv stays on this PC.");
    EXPECT_EQ(facts["what_we_stop"][2]["title"], "Malware, C2, and crypto miners");
    // The typographic apostrophe and the arrow, as UTF-8 bytes; the plain apostrophe elsewhere.
    EXPECT_EQ(facts["leaves_device"][2].get<std::string>().substr(0, 7), "Kiv\xE2\x80\x99s");
    // substr counts bytes: the typographic apostrophe takes three, so "Kiv", the apostrophe and
    // "s" make 7, and "If " before them makes 10. The s may follow \x99 directly because it is not
    // a hex digit; a letter from a to f would be read as part of the escape.
    EXPECT_EQ(facts["honest_limits"][0].get<std::string>().substr(0, 10), "If Kiv\xE2\x80\x99s");
    EXPECT_NE(facts["regulatory_note"].get<std::string>().find("Settings \xE2\x86\x92 Your data"),
              std::string::npos);
    EXPECT_NE(facts["what_we_never_do"][2].get<std::string>().find("Kiv's dashboard"),
              std::string::npos);
}

TEST(PrivacyNotice, AcknowledgeMovesTheTimeAndResetRemovesIt) {
    test::FakeClock clock(1766345678.75);
    // Before any acknowledgement the time is served as null, not as 0 and not left out.
    const Json fresh = get_privacy_status().to_json();
    EXPECT_EQ(fresh["acknowledged"], false);
    EXPECT_TRUE(fresh["acknowledged_at"].is_null());
    EXPECT_EQ(fresh["headline"], privacy_facts()["headline"]);

    PrivacyChange first = acknowledge_privacy_notice();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.status.acknowledged_at, 1766345678);  // whole seconds, cut
    // 1766345678.75 plus 90 is 1766345768.75, cut to 1766345768. Acknowledging again takes this
    // new time instead of keeping the first.
    clock.advance(90);
    const PrivacyChange second = acknowledge_privacy_notice();
    EXPECT_TRUE(second.status.acknowledged);
    EXPECT_EQ(second.status.acknowledged_at, 1766345768);
    EXPECT_EQ(stored_document()["privacy_notice_acknowledged_at"], 1766345768);

    const PrivacyChange reset = reset_privacy_notice();
    ASSERT_TRUE(reset.ok);
    EXPECT_FALSE(reset.status.acknowledged);
    EXPECT_TRUE(reset.status.to_json()["acknowledged_at"].is_null());
    // Reset leaves the flag in the file as false but takes the time's key out, so no old time
    // stays beside it.
    const Json stored = stored_document();
    EXPECT_EQ(stored["privacy_notice_acknowledged"], false);
    EXPECT_FALSE(stored.contains("privacy_notice_acknowledged_at"));
}

// Reported as stored: the clamped value is the compliance record's business.
TEST(PrivacyNotice, TheRetentionIsReportedAsStored) {
    persist::patch(persist::state::EVENT_RETENTION_DAYS, 400);
    EXPECT_EQ(get_privacy_status().to_json()["retention_days"], 400);
}

// Acknowledging while another thread saves its own keys as fast as it can: neither loses a
// write, and the secrets the file holds stay.
TEST(PrivacyNotice, AcknowledgingUnderOtherWritersKeepsEveryOtherKey) {
    // Acknowledging has no business with these three keys; they are stored first so that a save
    // built from an outdated copy, or from its own keys alone, would show as a loss at the end.
    persist::save_state(persist::StateUpdates()
                            .set(persist::state::API_TOKEN_BOX, "f1:token")
                            .set(persist::state::WITNESS_KEY_BOX, "f1:key")
                            .set(persist::state::HOLD_QUIET_MODE, "calm")
                            .json());
    constexpr int ROUNDS = 200;
    // Holds the second thread until this one is ready to loop, so that the two sets of writes
    // overlap instead of running one after the other.
    std::atomic<bool> go{false};
    std::thread other([&] {
        while (!go.load()) std::this_thread::yield();
        // The function gets the stored value and returns the next one. No xp is stored at first,
        // so round one gives 1 and 200 rounds give 200; one lost write would leave it lower.
        for (int i = 0; i < ROUNDS; ++i)
            persist::update(persist::state::XP,
                            [](Json xp) { return Json(xp.is_number() ? xp.get<int>() + 1 : 1); });
    });
    go = true;
    for (int i = 0; i < ROUNDS; ++i) {
        ASSERT_TRUE((i % 2 == 0 ? acknowledge_privacy_notice() : reset_privacy_notice()).ok);
    }
    other.join();
    // The loop ends on i = 199, which is odd and so a reset. This last call is what makes the
    // stored flag true below.
    ASSERT_TRUE(acknowledge_privacy_notice().ok);

    const Json stored = stored_document();
    EXPECT_EQ(stored["xp"], ROUNDS);
    EXPECT_EQ(stored["api_token_box"], "f1:token");
    EXPECT_EQ(stored["witness_key_box"], "f1:key");
    EXPECT_EQ(stored["hold_quiet_mode"], "calm");
    EXPECT_EQ(stored["privacy_notice_acknowledged"], true);
}

TEST(PrivacyNotice, ADamagedStateFileIsLeftAsItIs) {
    // The text breaks off inside its last string, so it does not parse, though both values can
    // still be read by eye. A save that took it for an empty document would wipe them out.
    const std::string damaged = R"({"api_token_box": "f1:token", "witness_key_box": "f1:k)";
    // The damaged text is written without going through persist, so the folder is made here first.
    make_private_dirs(persist::state_path().parent_path());
    ASSERT_TRUE(write_file_atomic(persist::state_path(), damaged).ok());
    for (const bool acknowledge : {true, false}) {
        SCOPED_TRACE(acknowledge);
        const PrivacyChange change =
            acknowledge ? acknowledge_privacy_notice() : reset_privacy_notice();
        EXPECT_FALSE(change.ok);
        EXPECT_FALSE(change.status.acknowledged);
        // Compared byte for byte after each call, so a rewrite by acknowledging shows before
        // resetting is tried.
        EXPECT_EQ(read_file(persist::state_path()).value_or(""), damaged);
    }
}

}  // namespace
}  // namespace kiv::tissue
