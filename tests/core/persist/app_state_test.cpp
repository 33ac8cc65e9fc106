/*
 * Exercises the JSON state document from load to save: defaults laid under the stored file,
 * single-key and whole-document updates, damaged files, reset and sealed family secrets. Tests
 * write raw text to the state file to set up a case, act through the state functions, then parse
 * the file again, so both the returned value and the stored one are checked. Updates must survive
 * other threads, other writers and a process killed in the middle of a save. Reads fall back to
 * the defaults when the file is absent or damaged, and a damaged file is set aside by the next
 * save.
 */
#include "core/persist/app_state.h"

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "core/persist/family_secrets.h"
#include "core/persist/secret_box.h"
#include "core/persist/state_damage.h"
#include "platform/atomic_file.h"
#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::persist {
namespace {
namespace fs = std::filesystem;

// Puts the text in the state file as it stands, past the state functions, so a test can plant old,
// foreign or broken content.
void write_state_text(const std::string& text) {
    make_private_dirs(state_path().parent_path());
    ASSERT_TRUE(write_file_atomic(state_path(), text).ok());
}

// Reads the file itself and not what the state functions return. A missing or unparsable file
// gives a null document, which then fails the caller's comparison.
Json stored_document() { return parse_json(read_file(state_path()).value_or("")).value_or(Json()); }

TEST(AppState, DefaultsUntilTheFirstSaveWhichWritesEveryKey) {
    const Json state = load_state();
    // The number of default keys is pinned here and again after the save, so a new default means
    // changing both.
    EXPECT_EQ(state.size(), 59u);
    EXPECT_FALSE(fs::exists(state_path()));

    patch(state::XP, 5);
    const Json stored = stored_document();
    EXPECT_EQ(stored.size(), 59u);
    EXPECT_EQ(stored["xp"], 5);
    EXPECT_EQ(stored["state_version"], 2);
    // Written in the file's own text form, members in the order of the defaults.
    EXPECT_EQ(read_file(state_path()).value(), write_json(stored, STATE_FILE_JSON));
    // Both iterators move in step, and the assert stops at the first difference, since every later
    // pair could be shifted too.
    auto key = stored.begin();
    for (auto def = state_defaults().begin(); def != state_defaults().end(); ++def, ++key) {
        ASSERT_EQ(key.key(), def.key());
    }
    EXPECT_TRUE(test::owner_only(state_path()));
}

TEST(AppState, OverlayRulesAndUnknownKeys) {
    write_state_text(
        R"({"zeta": {"kept": true}, "state_version": 1, "chrome_device_locks": {"camera": true},
                         "family": {"help_mode": "call"}, "alpha": [1]})");
    const Json state = load_state();
    // The file says 1, yet the loaded document already says 2, before anything is saved.
    EXPECT_EQ(state["state_version"], 2);
    EXPECT_EQ(state["chrome_device_locks"], Json({{"camera", true}}));  // replaced whole
    EXPECT_EQ(state["family"]["help_mode"], "call");                    // merged key by key
    // The stored family has no rule, so the merge must leave the default one in place.
    EXPECT_EQ(state["family"]["rule"], state_defaults()["family"]["rule"]);

    patch(state::XP, 1);
    const Json stored = stored_document();
    EXPECT_EQ(stored["state_version"], 2);
    // Unknown keys stay, after the defaults, in the order they were first stored.
    std::vector<std::string> tail;
    for (auto it = stored.begin(); it != stored.end(); ++it) tail.push_back(it.key());
    // zeta before alpha proves that the stored order is kept, as sorting would swap them.
    EXPECT_EQ(std::vector<std::string>(tail.end() - 2, tail.end()),
              (std::vector<std::string>{"zeta", "alpha"}));
}

TEST(AppState, GetCopiesOneKeyAndHonoursDefaults) {
    EXPECT_EQ(get(state::FEATURE_FLAGS, Json::object()), Json::object());
    // The fallback 9 is not used, because the defaults already give xp the value 0.
    EXPECT_EQ(get(state::XP, 9), 0);
    patch(state::PENDING_LEVEL_UP, nullptr);
    // A stored null is a value like any other, so the fallback 3 must not replace it.
    EXPECT_TRUE(get(state::PENDING_LEVEL_UP, 3).is_null());
}

TEST(AppState, EveryDamagedFileIsKeptNumberedAndWhatWasLostIsSaid) {
    // The first text is valid JSON of the wrong kind, the other two are cut off in the middle.
    // Names are still picked out of broken text, but not all of them: the half-written api_tok is
    // left out, and so are witness_pub and state_version.
    const struct {
        std::string text;
        const char* why;
        const char* lost;
    } damaged[] = {
        {"[1, 2]", "it is not a JSON object", "Lost with it: nothing Kiv can name"},
        {R"({"event_retention_days": 30, "comfort_never_starve": ["bank.example"], "api_tok)",
         "it is not JSON", "Lost with it: comfort_never_starve, event_retention_days\n"},
        {R"({"witness_pub": "x", "api_token_box": "f1:y", "state_version": 2,)", "it is not JSON",
         "Lost with it: api_token_box\n"},
    };
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(damaged[i].text);
        write_state_text(damaged[i].text);
        // A fresh capture for each row, so the count of messages below sees this row alone.
        test::LogCapture logs;
        EXPECT_EQ(load_state(), state_defaults());
        EXPECT_TRUE(logs.contains("[ERROR] app_state: The state file " + state_path().string() +
                                  " is damaged (" + damaged[i].why +
                                  "): Kiv goes on from the defaults and keeps the file as a "
                                  "numbered copy when it next saves. " +
                                  damaged[i].lost))
            << logs.text();
        // Said once per damaged file, not on every read.
        load_state();
        // The first and the last match are at the same place only if the message occurs once.
        EXPECT_EQ(logs.text().find("is damaged"), logs.text().rfind("is damaged"));

        // Loading leaves the damaged file where it is. This save moves it aside, and the numbers
        // run on across the rows: the first row gives .bad.1, the second .bad.2.
        patch(state::XP, 7);
        EXPECT_EQ(stored_document()["xp"], 7);
        const std::string copy = "app_state.json.bad." + std::to_string(i + 1);
        EXPECT_TRUE(
            logs.contains("[WARNING] app_state: The damaged state file is kept as " + copy + "\n"))
            << logs.text();
        EXPECT_TRUE(test::owner_only(state_path().parent_path() / copy));
    }
    // No copy overwrites another: each damaged file is there as it was.
    const std::vector<fs::path> copies = damaged_copies(state_path());
    // The copies come back oldest first, so copy i pairs with row i, and the size must match
    // before the loop indexes both.
    ASSERT_EQ(copies.size(), std::size(damaged));
    for (std::size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ(read_file(copies[i]).value_or(""), damaged[i].text);
}

TEST(AppState, OnlyTheNewestDamagedCopiesAreKept) {
    // Three more than the limit, so the oldest copies have to go.
    const std::size_t made = DAMAGED_COPIES_KEPT + 3;
    for (std::size_t i = 1; i <= made; ++i) {
        write_state_text("{damaged " + std::to_string(i));
        patch(state::XP, static_cast<int>(i));
    }
    // Names that only look like copies are neither counted nor removed.
    const fs::path stranger = state_path().parent_path() / "app_state.json.bad.1x";
    ASSERT_TRUE(write_file_atomic(stranger, "mine").ok());
    // One more damaged file and save, so that trimming runs while the lookalike name is in the
    // directory.
    write_state_text("{damaged " + std::to_string(made + 1));
    patch(state::XP, 0);

    const std::vector<fs::path> copies = damaged_copies(state_path());
    ASSERT_EQ(copies.size(), DAMAGED_COPIES_KEPT);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Copies are numbered up to made + 1, and the newest ones stay. With a limit of 5, made
        // would be 8, the last copy 9, and the first one kept 8 + 2 - 5 = 5.
        const std::size_t number = made + 2 - DAMAGED_COPIES_KEPT + i;
        EXPECT_EQ(copies[i].filename(), "app_state.json.bad." + std::to_string(number));
        EXPECT_EQ(read_file(copies[i]).value_or(""), "{damaged " + std::to_string(number));
    }
    EXPECT_EQ(read_file(stranger).value_or(""), "mine");
}

TEST(AppState, AWriteByAnotherWriterIsNoticed) {
    patch(state::XP, 1);
    EXPECT_EQ(get(state::XP), 1);
    // The change goes to the file without patch, so the last get sees 2 only if it notices the new
    // file instead of answering from this process's own save.
    Json changed = stored_document();
    changed["xp"] = 2;
    write_state_text(write_json(changed, STATE_FILE_JSON));
    EXPECT_EQ(get(state::XP), 2);
}

TEST(AppState, LockedUpdatesLoseNothingAcrossThreads) {
    std::vector<std::thread> threads;
    // Four threads add 1 twenty-five times each. Two updates working from the same old value would
    // lose a step and end below 100.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i)
                update(state::XP, [](Json xp) { return xp.get<int>() + 1; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(get(state::XP), 100);
    EXPECT_EQ(stored_document()["xp"], 100);
}

// `update` runs its change without the state lock, so the change may read and save the state
// itself, and a save that lands while it runs is never lost: the change runs again on the newer
// document.
TEST(AppState, AnUpdateRacedByASaveRunsAgainOnTheNewerDocument) {
    int runs = 0;
    const Json saved = update(state::XP, [&](Json xp) {
        // The first run is given 0 and saves 100 itself, so its answer of 1 is out of date and
        // dropped. The second run is given 100 and returns 101. Saving only on the first run
        // matters, as a save in every run would make each answer stale again.
        if (++runs == 1)
            patch(state::XP, get(state::XP).get<int>() + 100);  // lands between read and write
        return xp.get<int>() + 1;
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(saved, 101);
    EXPECT_EQ(get(state::XP), 101);
    EXPECT_EQ(stored_document()["xp"], 101);
}

TEST(AppState, UpdateStateSavesSeveralKeysAtOnceAndAnEmptyAnswerSavesNothing) {
    // The change sees the whole document but returns only the keys to store, here 0 + 3 for xp and
    // a new level.
    const StateSave saved = update_state([](const Json& document) {
        return Json{{"xp", document["xp"].get<int>() + 3}, {"level", 4}};
    });
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.document["xp"], 3);
    EXPECT_EQ(stored_document()["level"], 4);

    // An unchanged write time shows that the file was not written again, even with equal content.
    const auto written_at = fs::last_write_time(state_path());
    const StateSave nothing = update_state([](const Json&) { return Json::object(); });
    EXPECT_TRUE(nothing.ok);
    EXPECT_EQ(nothing.document["xp"], 3);
    EXPECT_EQ(fs::last_write_time(state_path()), written_at);
}

TEST(AppState, ResetKeepsExactlyTheLastingKeys) {
    Json updates = Json::object();
    // Gives every default key a value unlike its default, so a key that survives the reset can be
    // told from one that was put back.
    for (auto& [key, value] : state_defaults().items()) {
        if (key != "state_version") updates[key] = "changed";
    }
    // These replace the plain "changed" with values of a fitting shape: an object for family and a
    // number for the time.
    updates["family"] = {{"help_mode", "changed"}};
    updates["privacy_notice_acknowledged_at"] = 12.5;
    updates["pattern_watch"] = {{"x", 1}};
    save_state(updates);

    const Json reset = reset_session_to_normal();
    std::size_t kept = 0;
    for (auto& [key, value] : reset.items()) {
        const Json* fallback = find_member(state_defaults(), key);
        // A key counts as kept if it has no default or differs from it. state_version was left
        // alone above and so adds nothing to the 22.
        if (fallback == nullptr || *fallback != value) ++kept;
    }
    EXPECT_EQ(kept, 22u);
    EXPECT_EQ(reset["family"]["help_mode"], "changed");
    EXPECT_EQ(reset["xp"], 0);
    EXPECT_EQ(reset["level"], 1);
    EXPECT_TRUE(reset["pending_level_up"].is_null());
    // The reset drops this key altogether and does not leave an empty value behind.
    EXPECT_FALSE(reset.contains("pattern_watch"));
    EXPECT_EQ(stored_document(), reset);
}

TEST(AppState, PlainFamilySecretsAreSealedOnFirstRead) {
    // The spaces around the codeword and the bare 5 among the contacts test the tidying: reading
    // back gives "owl" and the one contact that is an object.
    write_state_text(
        R"({"family": {"codeword": " owl ", "contacts": [{"name": "Ann", "phone": "1"}, 5]}})");
    const Json family = load_state()["family"];
    // After sealing, the plain fields stay present but empty, and the codeword lives in
    // codeword_box.
    EXPECT_EQ(family["codeword"], "");
    EXPECT_EQ(family["codeword_box"].get<std::string>().substr(0, 3), "f1:");
    EXPECT_EQ(family["contacts"], Json::array());
    EXPECT_EQ(stored_document()["family"], family);  // written back at once

    const FamilyCodeword word = family_codeword();
    EXPECT_EQ(word.word, "owl");
    EXPECT_FALSE(word.unreadable);
    const FamilyContacts contacts = family_contacts();
    EXPECT_FALSE(contacts.failed);
    EXPECT_EQ(contacts.contacts, Json::array({{{"name", "Ann"}, {"phone", "1"}}}));
}

// A writer killed at any point of a save never leaves a document that does not parse.
TEST(AppState, SurvivesAWriterKilledMidSave) {
    // Saves once before any child starts, so there is a whole document in place however early a
    // kill lands.
    patch(state::FEED_HIGHLIGHTS, Json::array());
    // The fixed seed repeats the same save counts in each test run, though the exact moment of
    // each kill still varies.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        test::ForkedChild child([](test::ForkedChild::Pipe& to_test) {
            Json rows = Json::array();
            for (int i = 0;; ++i) {
                rows.push_back({{"line", std::string(200, 'x')}, {"at", i}});
                // Keeps at most 50 rows of 200 characters, so each save writes a sizeable document
                // without growing for ever.
                if (rows.size() > 50) rows.erase(rows.begin());
                save_state({{"feed_highlights", rows}, {"xp", i}});
                // The byte goes out only after save_state has returned, so each one received
                // stands for a finished save. A failed send ends the child.
                if (!to_test.send("s")) return 0;
            }
        });
        ASSERT_TRUE(child.started());
        const int saves_before_kill = 1 + static_cast<int>(random() % 20);
        char byte;
        // The body is empty because receiving is the work: each pass waits for one more finished
        // save.
        for (int i = 0; i < saves_before_kill && child.receive(&byte, 1); ++i) {
        }
        child.kill();
        // The child must be gone before the file is read, or it could still be writing.
        child.wait();

        const std::optional<Json> doc = parse_json(read_file(state_path()).value_or(""));
        ASSERT_TRUE(doc && doc->is_object()) << "round " << round;
        // The child counts from 0, so three bytes mean that xp 0, 1 and 2 were saved and the file
        // holds at least 2. It may hold more, as the child runs on until the kill takes effect.
        EXPECT_GE((*doc)["xp"].get<int>(), saves_before_kill - 1);
    }
}

}  // namespace
}  // namespace kiv::persist
