// libFuzzer target: the readers of downloaded block lists. Every parser runs on the same
// bytes; what each gives must be sorted, unique, in normal form, and read back the same when
// written out again in the list's own form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/trackers/lists/blocklist_parsers.h"

using namespace kiv::trackers;

namespace {

void check_sorted_unique(const HostList& hosts) {
    if (std::adjacent_find(hosts.begin(), hosts.end(), std::greater_equal<>()) != hosts.end())
        std::abort();
}

// Each host as one line of the list's own form, then read again.
template <class Parse>
void check_reads_back(const HostList& hosts, std::string_view before, std::string_view after,
                      Parse&& parse) {
    std::string text;
    for (const std::string& host : hosts) {
        text += before;
        text += host;
        text += after;
        text += '\n';
    }
    if (parse(text) != hosts) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string entry = idna_host(text);
    if (!entry.empty() && idna_host(entry) != entry) std::abort();

    const HostList hosts = parse_hosts_file(text);
    check_sorted_unique(hosts);
    for (const std::string& host : hosts) {
        if (idna_host(host) != host) std::abort();
    }
    check_reads_back(hosts, "0.0.0.0 ", "", parse_hosts_file);

    const HostList rules = parse_adblock_list(text);
    check_sorted_unique(rules);
    check_reads_back(rules, "||", "^", parse_adblock_list);

    const HostList disconnect = parse_disconnect_json(text);
    check_sorted_unique(disconnect);
    for (const std::string& host : disconnect) {
        if (idna_host(host) != host) std::abort();
    }

    const HostList addresses = parse_ip_lines(text);
    check_sorted_unique(addresses);
    check_reads_back(addresses, "", "", parse_ip_lines);
    return 0;
}
