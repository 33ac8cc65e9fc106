// The Moment Score's snapshot as it is served: its keys in their order, the keys an evaluation
// adds only when set, and the quiet snapshot the score gives today.
#include "core/moment/moment_score.h"

#include <gtest/gtest.h>

#include "support/json_keys.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

using test::keys_of;

// Pins the JSON that MomentSnapshot::to_json gives, both its keys and their order. This list holds
// the keys that are served even by an untouched snapshot. The tests compare it with keys_of the
// output: alone for a default snapshot, followed by the added keys for a filled one, and followed
// by two flags for what snapshot("soft") returns.
const Strings SCORE_KEYS = {"score",         "score_raw",     "band",        "mode",
                            "signals",       "winning",       "event_count", "thresholds",
                            "chain_stages",  "script_line",   "rails",       "backed_pairs",
                            "unwanted_land", "unwanted_hosts"};

TEST(MomentSnapshot, ServesTheScoreKeysInOrder) {
    const Json out = MomentSnapshot{}.to_json();
    // The vectors are compared position by position, so a key that only moved fails as well.
    EXPECT_EQ(keys_of(out), SCORE_KEYS);
    EXPECT_EQ(out["band"], "quiet");
    EXPECT_EQ(out["mode"], "soft");
    EXPECT_EQ(out["thresholds"], (Json{{"whisper", 42}, {"hold", 64}, {"full", 78}}));
    // Unset values keep their keys: a missing script line is served as null and an empty winning
    // list as [].
    EXPECT_TRUE(out["script_line"].is_null());
    EXPECT_EQ(out["winning"], Json::array());
}

TEST(MomentSnapshot, ServesWhatAnEvaluationAddedAfterTheScoreKeys) {
    MomentSnapshot snapshot;
    snapshot.score = 70;
    snapshot.band = "hold";
    snapshot.winning = {{.rail = "gift", .domain = "", .reason = "money_pattern", .kind = "host"}};
    snapshot.script_line = "link, then remote";
    snapshot.domain = "pay.example";
    snapshot.reason = "money_pattern";
    snapshot.should_pause = true;
    // A flag set to false is not the same as one never set: this one and require_ritual must still
    // appear in the output.
    snapshot.should_whisper = false;
    snapshot.should_block = true;
    snapshot.require_ritual = false;
    snapshot.whisper_capped = true;
    snapshot.trap = sense::TrapResult{.decision = "check"};
    const Json out = snapshot.to_json();

    // The script line was set too, but its key is already in this list, so it changes a value and
    // adds no key.
    Strings expected = SCORE_KEYS;
    for (const char* key : {"domain", "reason", "should_pause", "should_whisper", "should_block",
                            "require_ritual", "whisper_capped", "trap"})
        expected.push_back(key);
    EXPECT_EQ(keys_of(out), expected);
    // The empty domain of a winning entry is served as an empty string, not left out.
    EXPECT_EQ(
        out["winning"][0],
        (Json{{"rail", "gift"}, {"domain", ""}, {"reason", "money_pattern"}, {"kind", "host"}}));
    EXPECT_EQ(out["script_line"], "link, then remote");
    EXPECT_EQ(out["should_whisper"], false);
    EXPECT_EQ(out["whisper_capped"], true);
    EXPECT_EQ(out["trap"]["decision"], "check");
}

TEST(MomentSnapshot, TheScoreGivesTheQuietSnapshotWithItsTwoFlags) {
    const MomentSnapshot quiet = snapshot("soft");
    EXPECT_EQ(quiet.band, "quiet");
    EXPECT_EQ(quiet.score, 0);
    EXPECT_EQ(quiet.should_pause, false);
    EXPECT_EQ(quiet.should_whisper, false);
    Strings expected = SCORE_KEYS;
    // Both flags are false here and yet served, unlike in a default snapshot, where their keys are
    // absent.
    expected.push_back("should_pause");
    expected.push_back("should_whisper");
    EXPECT_EQ(keys_of(quiet.to_json()), expected);
}

}  // namespace
}  // namespace kiv::moment
