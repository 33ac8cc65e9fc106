// Replays the fuzz seed corpus of the address-range veil in every build: each seed's address
// (first line), organisation (second line) and ranges rows (the rest), as the fuzz target reads
// them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include <gtest/gtest.h>

#include "core/sense/site/land_veil.h"
#include "support/fuzz_corpus.h"

namespace kiv::sense::land_veil {
namespace {

struct Look {
    std::size_t rows = 0;  // usable ranges rows
    bool ok = false;
    bool veiled = false;
    std::vector<std::string> kinds;
    std::vector<std::string> labels;
    std::string line;
};

TEST(LandVeilCorpus, EachSeedAsAnAddressAndItsRows) {
    const std::filesystem::path no_file =
        std::filesystem::path(KIV_FIXTURES) / "land_veil/absent.json";
    const std::map<std::string, Look> expected = {
        {"tor_row.txt",
         {1, true, true, {"tor"}, {"Tor exit"}, "This land sits on a known Tor exit range."}},
        {"organisation.txt",
         {0, true, true, {"vpn"}, {"vpn"}, "This land sits on a known VPN range."}},
        {"local.txt", {0, true, false, {}, {}, "This address stays on the local network."}},
        {"unreadable.txt", {0, false, false, {}, {}, "Kiv couldn't read that address just now."}},
        // A zone is an interface's name or number; one with "/" is no address at all.
        {"scoped_local.txt", {0, true, false, {}, {}, "This address stays on the local network."}},
        {"scoped_zone_with_slash.txt",
         {0, false, false, {}, {}, "Kiv couldn't read that address just now."}},
        // An unknown kind and a prefix longer than the address are left out; a kind is read
        // trimmed and in any case, and a row without a label is labelled by its kind.
        {"odd_rows.txt", {1, true, true, {"vpn"}, {"vpn"}, "This land sits on a known VPN range."}},
        // A mapped address is read as the IPv4 address it carries; the organisation's hint
        // names a kind a range already gave.
        {"mapped.txt",
         {2, true, true, {"datacenter"}, {"CDN"}, "This land sits on public datacenter space."}},
    };
    const auto corpus = test::fuzz_corpus("land_veil/looks");
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, bytes] : corpus) {
        SCOPED_TRACE(file);
        const Look& wanted = expected.at(file);
        std::string_view rest = bytes;
        const auto line = [&] {
            const std::string_view read = rest.substr(0, rest.find('\n'));
            rest.remove_prefix(std::min(read.size() + 1, rest.size()));
            return read;
        };
        const std::string_view ip = line();
        const std::string_view organisation = line();
        const Json rows = parse_json(rest).value_or(Json());
        EXPECT_EQ(load_networks(no_file, rows).size(), wanted.rows);
        const VeilLook look = classify_ip(ip, organisation, rows, {}, no_file);
        EXPECT_EQ(look.ok, wanted.ok);
        EXPECT_EQ(is_veiled(look), wanted.veiled);
        EXPECT_EQ(look.kinds, wanted.kinds);
        EXPECT_EQ(look.labels, wanted.labels);
        EXPECT_EQ(look.line, wanted.line);
    }
}

}  // namespace
}  // namespace kiv::sense::land_veil
