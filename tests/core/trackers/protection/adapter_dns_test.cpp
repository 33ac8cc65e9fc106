/*
 * Checks the text side of reading and changing an adapter's DNS servers: netsh output goes in as
 * fixed strings, and parsed records or argument lists come out for comparison. No command is run
 * here, so the strings stand in for what netsh prints. The parsed record is also the input for the
 * restore commands and is stored as JSON, so the three steps must agree on its fields.
 */
#include "core/trackers/protection/adapter_dns.h"

#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

using Argv = std::vector<std::string>;

TEST(AdapterDns, ListsOnlyConnectedAdaptersWithNamesRebuilt) {
    // Only the first and last rows qualify: Spare and Wi-Fi 2 are both Disconnected, and being
    // Enabled does not save the second. The three spaces inside the last name come back as one.
    const std::string listing =
        "\r\nAdmin State    State          Type             Interface Name\r\n"
        "-------------------------------------------------------------------------\r\n"
        "Enabled        Connected      Dedicated        Ethernet\r\n"
        "Disabled       Disconnected   Dedicated        Spare\r\n"
        "Enabled        Disconnected   Dedicated        Wi-Fi 2\r\n"
        "Enabled        Connected      Dedicated        Home   \"Lab\" & Net\r\n";
    EXPECT_EQ(connected_adapters(listing), (Argv{"Ethernet", "Home \"Lab\" & Net"}));
    // A row with German state words gives an empty list, not a guess.
    EXPECT_TRUE(connected_adapters("Aktiviert  Verbunden  Dediziert  Ethernet\r\n").empty());
}

TEST(AdapterDns, ReadsEarlierServers) {
    struct Case {
        const char* output;
        std::optional<AdapterDns> expected;
    };
    const Case cases[] = {
        {"\r\nConfiguration for interface \"Eth\"\r\n"
         "    DNS servers configured through DHCP:  192.168.1.1\r\n"
         "    Register with which suffix:           Primary only\r\n",
         AdapterDns{"Eth", true, {}}},
        {"Configuration for interface \"Eth\"\r\n"
         "    Statically Configured DNS Servers:    9.9.9.9\r\n"
         "                                          149.112.112.112\r\n"
         "    Register with which suffix:           Primary only\r\n",
         AdapterDns{"Eth", false, {"9.9.9.9", "149.112.112.112"}}},
        {"Configuration for interface \"Eth\"\r\n"
         "    Statically Configured DNS Servers:    None\r\n"
         "    Register with which suffix:           Primary only\r\n",
         AdapterDns{"Eth", false, {}}},
        {"The filename, directory name, or volume label syntax is incorrect.\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(read_adapter_dns("Eth", c.output), c.expected);
    }
}

TEST(AdapterDns, CommandsKeepTheAdapterNameInOneArgument) {
    // Quotes, an ampersand and a final backslash would split or change a joined command line, so
    // the name must stay whole in one element.
    const std::string name = "Wi-Fi \"x\" & del C:\\";
    EXPECT_EQ(show_dns_command(name),
              (Argv{"netsh", "interface", "ip", "show", "dnsservers", "name=" + name}));
    EXPECT_EQ(point_dns_at_kiv_command(name),
              (Argv{"netsh", "interface", "ip", "set", "dns", "name=" + name, "static", "127.0.0.1",
                    "primary"}));
    EXPECT_EQ(
        restore_dns_commands({name, true, {}}),
        (std::vector<Argv>{{"netsh", "interface", "ip", "set", "dns", "name=" + name, "dhcp"}}));
    // Static without servers needs its own command; falling back to dhcp would change the
    // adapter's setting.
    EXPECT_EQ(restore_dns_commands({name, false, {}}),
              (std::vector<Argv>{
                  {"netsh", "interface", "ip", "set", "dns", "name=" + name, "static", "none"}}));
    // The first server replaces the list and the others are appended in order, so the second gets
    // index=2 and the third index=3.
    EXPECT_EQ(
        restore_dns_commands({name, false, {"9.9.9.9", "1.1.1.1", "8.8.8.8"}}),
        (std::vector<Argv>{
            {"netsh", "interface", "ip", "set", "dns", "name=" + name, "static", "9.9.9.9",
             "primary"},
            {"netsh", "interface", "ip", "add", "dns", "name=" + name, "1.1.1.1", "index=2"},
            {"netsh", "interface", "ip", "add", "dns", "name=" + name, "8.8.8.8", "index=3"}}));
}

TEST(AdapterDns, RecordRoundTripsThroughJson) {
    const AdapterDns adapter{"Eth", false, {"9.9.9.9"}};
    EXPECT_EQ(Json(adapter).get<AdapterDns>(), adapter);
}

}  // namespace
}  // namespace kiv::trackers
