#include "core/trackers/dns/dns_block_words.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "core/check/kiv_voice.h"

namespace kiv::trackers {
namespace {

const char* WHY_TAIL =
    ". Kiv blocked the name lookup so that tracker couldn't load or send data from here.";

TEST(DnsBlockWords, VoiceSentencesWithFallbacksForWhatItLeavesOut) {
    std::string seen_host, seen_category;
    const BlockWordsFn voice = [&](std::string_view host, std::string_view category, const Json&) {
        seen_host = host;
        seen_category = category;
        return BlockWords{"", "Why it matters.", "Stopped Ads Co."};
    };
    const Json details = soft_block_details(" ads.example. ", "", Json{{"query_type", 1}}, voice);
    EXPECT_EQ(seen_host, "ads.example");
    EXPECT_EQ(seen_category, "tracker");
    EXPECT_EQ(details, (Json{{"query_type", 1},
                             {"soft_what", "Stopped a tracker. ads.example."},
                             {"soft_why", "Why it matters."},
                             {"soft_line", "Stopped Ads Co."}}));
    soft_block_details("x.example", "MALWARE", Json(), voice);
    EXPECT_EQ(seen_category, "malware");
}

TEST(DnsBlockWords, VoiceLibraryByDefault) {
    const Json details = soft_block_details("ads.example", "tracker", Json{{"query_type", 1}});
    const check::ActivityTip tip =
        check::activity_tip("dns_block", "ads.example", "tracker", Json{{"query_type", 1}});
    EXPECT_EQ(details.at("soft_what"), tip.what);
    EXPECT_EQ(details.at("soft_why"), tip.why);
    EXPECT_EQ(details.at("soft_line"),
              check::translate("dns_block", "ads.example", "tracker", Json{{"query_type", 1}}));
    EXPECT_FALSE(tip.what.empty());
}

TEST(DnsBlockWords, FailingVoiceFillsOnlyMissingSentences) {
    const BlockWordsFn broken = [](std::string_view, std::string_view, const Json&) -> BlockWords {
        throw std::runtime_error("voice down");
    };
    const Json kept =
        soft_block_details("t.example", "tracker", Json{{"soft_what", "Already said."}}, broken);
    EXPECT_EQ(kept.at("soft_what"), "Already said.");
    EXPECT_EQ(kept.at("soft_why"), std::string("This PC tried to reach t.example") + WHY_TAIL);
    EXPECT_EQ(kept.at("soft_line"), "Already said.");

    const Json empty_host = soft_block_details("", "ad", Json::array({1}), broken);
    EXPECT_EQ(
        empty_host,
        (Json{{"soft_what", "Trackers."},
              {"soft_why", std::string("This PC tried to reach a tracking address") + WHY_TAIL},
              {"soft_line", "Trackers."}}));
}

}  // namespace
}  // namespace kiv::trackers
