// The route glance over fixture addresses: adapter names with and without a VPN, addresses that
// stay on the local network, listed veil ranges, a country database's record (a fake reader
// over a file that only has to exist) and the organisation words that mark a datacenter.
#include "core/act/ask_kiv/route_glance.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_data.h"

namespace kiv::act::ask_kiv {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> PLAIN = {"eth0", "lo"};
const std::vector<std::string> VPN = {"eth0", "WireGuard Tunnel"};
const Json LISTED =
    Json::array({{{"cidr", "45.83.220.0/24"}, {"kind", "vpn"}, {"label", "Test VPN"}}});

// ok and fog are separate answers: a public address whose country is unknown has both set, since
// the address was usable but the country stayed hidden.
struct Case {
    const char* name;
    std::string address;
    std::vector<std::string> adapters;
    // When empty, the case runs against the folder without a database, and the reader must then
    // not be called.
    std::optional<platform::CountryRecord> record;  // with a database file when set
    bool ok;
    bool fog;
    std::string line;
    // Describes the address and not this PC: a VPN adapter with no address to look at leaves it
    // false.
    bool dc_or_vpn = false;
};

TEST(RouteGlance, TheLineSaysWhatTheRouteShowsAndNeverGuesses) {
    const fs::path with_db = test::scratch_dir() / "with-db";
    const fs::path without_db = test::scratch_dir() / "without-db";
    fs::create_directories(with_db);
    fs::create_directories(without_db);
    // The content does not matter because the fake reader never opens the file; look_route only
    // has to find it under this name.
    std::ofstream(with_db / "GeoLite2-City.mmdb") << "stand-in";
    const platform::CountryRecord hosting{
        .country_name = "Germany", .organisation = "Hetzner Online GmbH", .asn = 24940};
    // Each of these two records fills a single field, to show what the line says when the rest is
    // missing: an organisation word alone, or a country code used in place of a country name.
    const platform::CountryRecord gcp_only{.organisation = "gcp tenant"};
    const platform::CountryRecord country_only{.iso_code = "NL"};
    const std::vector<Case> cases = {
        {"no address, no VPN", "", PLAIN, std::nullopt, false, true,
         "Kiv could not see the route."},
        {"no address, a VPN", "", VPN, std::nullopt, true, false, "A VPN adapter is on this PC."},
        {"not an address", "shop.example", PLAIN, std::nullopt, false, true,
         "Kiv could not see the route."},
        {"a home network address, even with a VPN", "192.168.1.20", VPN, std::nullopt, true, false,
         "This address stays on the local network."},
        {"loopback", "::1", PLAIN, std::nullopt, true, false,
         "This address stays on the local network."},
        {"a mapped private address", "::ffff:10.0.0.1", PLAIN, std::nullopt, true, false,
         "This address stays on the local network."},
        {"public, no database, no range", "8.8.8.8", PLAIN, std::nullopt, true, true,
         "Kiv could not see the country. Kiv does not guess."},
        {"shared carrier space counts as public", "100.64.1.1", PLAIN, std::nullopt, true, true,
         "Kiv could not see the country. Kiv does not guess."},
        {"a listed VPN range with a VPN on this PC", "45.83.220.9", VPN, std::nullopt, true, false,
         "A VPN adapter is on this PC, This land sits on a known VPN range.", true},
        {"a hosting provider's network", "88.198.10.7", PLAIN, hosting, true, false,
         "This land sits on public datacenter space, Germany.", true},
        {"a datacenter word the veil does not know", "88.198.10.8", PLAIN, gcp_only, true, false,
         "public datacenter or VPN range.", true},
        {"a country and nothing else", "88.198.10.9", PLAIN, country_only, true, false, "NL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteSources sources{.adapters = c.adapters,
                             .veil_networks = LISTED,
                             .data_folder = c.record ? with_db : without_db};
        std::vector<std::string> read;
        // Records the file name and address of every call, so the test can prove both which
        // database was chosen and how often it was read.
        sources.country_record = [&](const fs::path& file, std::string_view address) {
            read.push_back(file.filename().string() + "|" + std::string(address));
            return c.record;
        };
        const RouteGlance glance = look_route(c.address, sources);
        EXPECT_EQ(glance.ok, c.ok);
        EXPECT_EQ(glance.fog, c.fog);
        EXPECT_EQ(glance.line, c.line);
        EXPECT_EQ(glance.dc_or_vpn, c.dc_or_vpn);
        // With a database present there must be exactly one read, carrying the address unchanged.
        // Without one the reader must stay untouched, although it is set.
        if (c.record) {
            EXPECT_EQ(read, (std::vector<std::string>{"GeoLite2-City.mmdb|" + c.address}));
        } else {
            EXPECT_TRUE(read.empty());
        }
    }
}

TEST(RouteGlance, TheDatabaseRecordFillsCountryAndNetwork) {
    const fs::path folder = test::scratch_dir() / "db";
    fs::create_directories(folder);
    // A different database name from the other test's, which look_route must also find in the
    // folder.
    std::ofstream(folder / "GeoIP2-Country.mmdb") << "stand-in";
    // No veil ranges are given, so the datacenter kind checked below can come only from the
    // organisation in the record.
    RouteSources sources{.adapters = PLAIN, .data_folder = folder};
    sources.country_record = [](const fs::path&, std::string_view) {
        return platform::CountryRecord{
            .country_name = "Germany", .organisation = "Hetzner Online GmbH", .asn = 24940};
    };
    const RouteGlance glance = look_route("88.198.10.7", sources);
    EXPECT_EQ(glance.country, "Germany");
    // The network label is built from two record fields: "AS" with the number, then the
    // organisation.
    EXPECT_EQ(glance.asn, "AS24940 Hetzner Online GmbH");
    EXPECT_TRUE(glance.land_datacenter);
    // Stops the test here if the veil is empty, since the next line dereferences it.
    ASSERT_TRUE(glance.veil);
    EXPECT_EQ(glance.veil->kinds, std::vector<std::string>{"datacenter"});
}

// Uses the platform's real reader in place of the fake. A file with unusable content and a path
// that does not exist must both give an empty result without throwing.
TEST(RouteGlance, ThePlatformReaderReadsNothingFromAFileThatIsNoDatabase) {
    const fs::path file = test::scratch_dir() / "GeoLite2-Country.mmdb";
    std::ofstream(file) << "not a database";
    EXPECT_FALSE(platform::country_record(file, "8.8.8.8"));
    EXPECT_FALSE(platform::country_record(test::scratch_dir() / "missing.mmdb", "8.8.8.8"));
}

}  // namespace
}  // namespace kiv::act::ask_kiv
