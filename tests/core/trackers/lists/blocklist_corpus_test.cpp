// Replays the fuzz seed corpus of the block-list readers in every build: each seed through
// each parser, as the fuzz target runs them.
#include <map>

#include <gtest/gtest.h>

#include "core/trackers/lists/blocklist_parsers.h"
#include "support/fuzz_corpus.h"

namespace kiv::trackers {
namespace {

// Expected output of one seed, one list per parser. A field left out of an initializer is empty,
// which means that parser must find nothing in the seed.
struct Parsed {
    HostList hosts;
    HostList adblock;
    HostList disconnect;
    HostList ip_lines;
};

TEST(BlocklistCorpus, EachSeedThroughEachParser) {
    const std::map<std::string, Parsed> expected = {
        {"hosts.txt",
         {.hosts = {"ads.example", "single.example.org", "track.example", "two.example"}}},
        {"adblock.txt", {.adblock = {"ads.example", "track.example"}}},
        {"disconnect.json", {.disconnect = {"ads.example", "cdn.ads.example", "social.example"}}},
        {"ip_lines.txt", {.ip_lines = {"192.0.2.1", "2001:db8::1"}}},
        {"idna.txt", {.hosts = {"xn--bcher-kva.example"}, .adblock = {"xn--bcher-kva.example"}}},
    };
    const auto corpus = test::fuzz_corpus("blocklists");
    // Together with at() below this ties the corpus to the table both ways: a seed without an
    // entry throws, and an entry without a seed breaks the count.
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, text] : corpus) {
        SCOPED_TRACE(file);
        const Parsed& wanted = expected.at(file);
        // Seeds meant for another parser matter as well: the text of hosts.txt must give no host
        // as an adblock list.
        EXPECT_EQ(parse_hosts_file(text), wanted.hosts);
        EXPECT_EQ(parse_adblock_list(text), wanted.adblock);
        EXPECT_EQ(parse_disconnect_json(text), wanted.disconnect);
        EXPECT_EQ(parse_ip_lines(text), wanted.ip_lines);
    }
}

}  // namespace
}  // namespace kiv::trackers
