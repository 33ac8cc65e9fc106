/*
 * Checks how the sentences shown for a blocked lookup are chosen and remembered. soft_block_words
 * tidies host and category, asks a voice for three sentences and fills the gaps with stock
 * wording; tests pass in a fake voice, a throwing one or none. BlockWordsMemo sits in front of a
 * voice and keeps its sentences by name and category, dropping the least recently used name when
 * full. CountedMemo counts the voice's calls, so a hit shows as a count that doesn't move.
 */
#include "core/trackers/dns/dns_block_words.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/voice/kiv_voice.h"

namespace kiv::trackers {
namespace {

// The stock `why` sentence is "This PC tried to reach", then the host or "a tracking address",
// then this tail.
const char* WHY_TAIL =
    ". Kiv blocked the name lookup so that tracker couldn't load or send data from here.";

TEST(DnsBlockWords, VoiceSentencesWithFallbacksForWhatItLeavesOut) {
    std::string seen_host, seen_category;
    const BlockWordsFn voice = [&](std::string_view host, std::string_view category, const Json&) {
        seen_host = host;
        seen_category = category;
        return BlockWords{"", "Why it matters.", "Stopped Ads Co."};
    };
    // The voice sees the trimmed host, and an empty category reaches it as "tracker". It leaves
    // `what` empty, so that sentence alone comes from the fallback.
    const BlockWords words = soft_block_words(" ads.example. ", "", Json{{"query_type", 1}}, voice);
    EXPECT_EQ(seen_host, "ads.example");
    EXPECT_EQ(seen_category, "tracker");
    EXPECT_EQ(words, (BlockWords{"Stopped a tracker. ads.example.", "Why it matters.",
                                 "Stopped Ads Co."}));
    soft_block_words("x.example", "MALWARE", Json(), voice);
    EXPECT_EQ(seen_category, "malware");
}

TEST(DnsBlockWords, VoiceLibraryByDefault) {
    const BlockWords words = soft_block_words("ads.example", "tracker", Json{{"query_type", 1}});
    const voice::ActivityTip tip =
        voice::activity_tip("dns_block", "ads.example", "tracker", Json{{"query_type", 1}});
    EXPECT_EQ(words.what, tip.what);
    EXPECT_EQ(words.why, tip.why);
    EXPECT_EQ(words.line,
              voice::translate("dns_block", "ads.example", "tracker", Json{{"query_type", 1}}));
    // Two empty results would also compare equal, so the library must really have said something.
    EXPECT_FALSE(tip.what.empty());
}

TEST(DnsBlockWords, FailingVoiceFillsOnlyMissingSentences) {
    const BlockWordsFn broken = [](std::string_view, std::string_view, const Json&) -> BlockWords {
        throw std::runtime_error("voice down");
    };
    // A sentence already in the details survives the failure, and the missing line repeats it
    // instead of the stock opening.
    const BlockWords kept =
        soft_block_words("t.example", "tracker", Json{{"soft_what", "Already said."}}, broken);
    EXPECT_EQ(kept.what, "Already said.");
    EXPECT_EQ(kept.why, std::string("This PC tried to reach t.example") + WHY_TAIL);
    EXPECT_EQ(kept.line, "Already said.");

    // Details that aren't a JSON object must be tolerated too, and with no host the text falls
    // back to general wording.
    const BlockWords empty_host = soft_block_words("", "ad", Json::array({1}), broken);
    EXPECT_EQ(empty_host,
              (BlockWords{"Trackers.",
                          std::string("This PC tried to reach a tracking address") + WHY_TAIL,
                          "Trackers."}));
}

// The memo over a voice that counts its calls.
struct CountedMemo {
    // The voice captures `this` to count its calls, so a CountedMemo must stay where it was built;
    // a copy's memo would go on counting in the first object.
    explicit CountedMemo(std::size_t keep)
        : memo(keep, [this](std::string_view host, std::string_view category, const Json&) {
              ++worded;
              return BlockWords{"Stopped " + std::string(host) + ".",
                                "Because " + std::string(category) + ".", "Line."};
          }) {}
    // The block's details with the memo's sentences.
    Json block(const std::string& host, const std::string& category = "tracker",
               std::uint16_t qtype = 1, std::optional<flow::DnsCloak> cloak = std::nullopt) {
        // The query type and cloak are set before the memo is asked, because it decides from these
        // facts whether kept sentences may be used.
        flow::DnsFacts facts{.query_type = qtype, .cloak = std::move(cloak)};
        facts.words = memo.words(host, category, facts);
        return facts.to_json();
    }
    int worded = 0;
    BlockWordsMemo memo;
};

TEST(DnsBlockWords, TheMemoWordsEachBlockedNameOnceWhileItIsKept) {
    CountedMemo counted(BLOCK_WORDS_KEEP);
    // More distinct names than a clear-when-full memo of 1,024 kept: the second pass still hits.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 1500; ++i) counted.block("t" + std::to_string(i) + ".tracker.example");
    }
    // The first pass words 1,500 names and the second adds none, so all of them were still kept.
    EXPECT_EQ(counted.worded, 1500);
    EXPECT_EQ(counted.memo.size(), 1500u);

    // A kept name's sentences come with the event's own query type.
    EXPECT_EQ(counted.block("t7.tracker.example", "tracker", 28),
              (Json{{"query_type", 28},
                    {"soft_what", "Stopped t7.tracker.example."},
                    {"soft_why", "Because tracker."},
                    {"soft_line", "Line."}}));
    // Another category is worded again; details beyond the query type are never taken from it.
    EXPECT_EQ(counted.block("t7.tracker.example", "malware").at("soft_why"), "Because malware.");
    // Up by one for the malware category alone: the lookup with type 28 was a hit, although the
    // name was first worded with type 1.
    EXPECT_EQ(counted.worded, 1501);
    const Json cloak = counted.block("t8.tracker.example", "tracker", 1,
                                     flow::DnsCloak{"cdn.example", "cname_hide"});
    EXPECT_EQ(cloak.at("cloaked_as"), "cdn.example");
    EXPECT_EQ(cloak.at("soft_line"), "Line.");
    // t8 was already kept as a tracker, but the cloak makes the memo ask the voice again.
    EXPECT_EQ(counted.worded, 1502);
}

TEST(DnsBlockWords, TheMemoForgetsTheLeastRecentlyBlockedName) {
    CountedMemo counted(2);
    counted.block("a.example");
    counted.block("b.example");
    counted.block("a.example");  // a is now the younger
    counted.block("c.example");  // b goes
    // Three calls for four blocks: a and b are worded, the second a is a hit, and c is worded and
    // takes the place of b.
    EXPECT_EQ(counted.worded, 3);
    EXPECT_EQ(counted.memo.size(), 2u);
    counted.block("a.example");
    EXPECT_EQ(counted.worded, 3);
    // b was dropped when c came in, so it has to be worded again, which makes four.
    counted.block("b.example");
    EXPECT_EQ(counted.worded, 4);
}

}  // namespace
}  // namespace kiv::trackers
