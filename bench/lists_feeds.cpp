// The cached feeds for bench/lists_bench.sh, run by hand:
//   kiv_lists_feeds BLOCKLISTS_DIR SETTINGS_FILE HOSTS_FILE [COUNT]
//     Writes COUNT (1000000) distinct synthetic entries split across the cache files of the
//     built-in tracker and threat feeds in BLOCKLISTS_DIR, each in its feed's format (hosts
//     lines, "||host^" rules, the Disconnect JSON, IP lines), all just written so the loader
//     takes every one from its cache. SETTINGS_FILE gets settings that keep every feed's
//     built-in URL. HOSTS_FILE gets the same host names (the IP lines hold none) as one hosts
//     file, a "# feed NAME KIND" line before each feed's names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench_names.h"

namespace {

enum class Format { hosts, adblock, disconnect, ip_lines };

struct Feed {
    std::string_view file;
    std::string_view kind;  // tracker or malware
    Format format;
    int percent;  // of the entries
};

// Shares roughly as the real feeds have them; the percentages add up to 100.
constexpr Feed FEEDS[] = {
    {"dns_pro.txt", "tracker", Format::adblock, 25},
    {"unified_hosts.txt", "tracker", Format::hosts, 15},
    {"easylist.txt", "tracker", Format::adblock, 5},
    {"easyprivacy.txt", "tracker", Format::adblock, 5},
    {"adguard_dns.txt", "tracker", Format::adblock, 10},
    {"disconnect.json", "tracker", Format::disconnect, 5},
    {"windowsspyblocker.txt", "tracker", Format::hosts, 1},
    {"urlhaus.txt", "malware", Format::hosts, 5},
    {"dns_tif.txt", "malware", Format::adblock, 15},
    {"phishing_army.txt", "malware", Format::hosts, 8},
    {"cert_pl.txt", "malware", Format::hosts, 5},
    {"feodo_tracker.txt", "malware", Format::ip_lines, 1},
};

// COUNT distinct names, in the order made.
std::vector<std::string> distinct_names(std::size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    std::unordered_set<std::string> seen;
    seen.reserve(count);
    for (std::uint32_t seed = 1; names.size() < count; ++seed) {
        for (std::string& name : kiv::bench::make_names(count - names.size(), seed, 3)) {
            if (seen.insert(name).second) names.push_back(std::move(name));
        }
    }
    return names;
}

std::string ip_of(std::size_t i) {
    // Counted up from 100.64.0.0: distinct for far more lines than any feed holds.
    const std::size_t n = (100u << 24 | 64u << 16) + i;
    return std::to_string(n >> 24 & 255) + '.' + std::to_string(n >> 16 & 255) + '.' +
           std::to_string(n >> 8 & 255) + '.' + std::to_string(n & 255);
}

std::string escaped_json(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The feed's text: a header as the real lists carry, then one entry a line (the Disconnect
// JSON: fifty hosts a company under Advertising, Analytics and Tracking in turn).
std::string feed_text(const Feed& feed, const std::vector<std::string>& names, std::size_t first,
                      std::size_t count) {
    std::string text;
    switch (feed.format) {
        case Format::hosts:
            text = "# Title: synthetic hosts\n127.0.0.1 localhost\n::1 localhost\n\n";
            for (std::size_t i = first; i < first + count; ++i)
                text += "0.0.0.0 " + names[i] + '\n';
            break;
        case Format::adblock:
            text = "[Adblock Plus 2.0]\n! Title: synthetic rules\n! Expires: 1 day\n";
            for (std::size_t i = first; i < first + count; ++i) {
                text += "||" + names[i] + (i % 7 == 0 ? "^$third-party\n" : "^\n");
            }
            break;
        case Format::disconnect: {
            static constexpr std::string_view CATEGORIES[] = {"Advertising", "Analytics",
                                                              "Tracking"};
            constexpr std::size_t PER_COMPANY = 50;
            text = "{\"license\": \"synthetic\", \"categories\": {";
            for (std::size_t c = 0; c < 3; ++c) {
                text += c ? "], \"" : "\"";
                text += std::string(CATEGORIES[c]) + "\": [";
                bool first_company = true;
                for (std::size_t i = first + c * PER_COMPANY; i < first + count;
                     i += 3 * PER_COMPANY) {
                    text += first_company ? "" : ", ";
                    first_company = false;
                    text += "{\"Company" + std::to_string(i) + "\": {\"https://" +
                            escaped_json(names[i]) + "/\": [";
                    const std::size_t end = std::min(i + PER_COMPANY, first + count);
                    for (std::size_t j = i; j < end; ++j) {
                        text += (j == i ? "\"" : ", \"") + escaped_json(names[j]) + '"';
                    }
                    text += "]}}";
                }
            }
            text += "]}}\n";
            break;
        }
        case Format::ip_lines:
            text = "# Feodo Tracker: synthetic botnet C2 addresses\n";
            for (std::size_t i = 0; i < count; ++i) text += ip_of(i) + '\n';
            break;
    }
    return text;
}

bool write_text(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) std::fprintf(stderr, "kiv_lists_feeds: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: kiv_lists_feeds BLOCKLISTS_DIR SETTINGS_FILE HOSTS_FILE [COUNT]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::size_t count = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1000000;
    // Each feed's share; the last feed of names takes what rounding left over.
    std::vector<std::size_t> shares;
    std::size_t ips = 0;
    std::size_t last_of_names = 0;
    for (std::size_t f = 0; f < std::size(FEEDS); ++f) {
        shares.push_back(count * FEEDS[f].percent / 100);
        if (FEEDS[f].format == Format::ip_lines)
            ips += shares.back();
        else
            last_of_names = f;
    }
    const std::vector<std::string> names = distinct_names(count - ips);

    std::string hosts = "# The names of every synthetic feed\n";
    std::size_t next = 0;
    for (std::size_t f = 0; f < std::size(FEEDS); ++f) {
        const Feed& feed = FEEDS[f];
        if (feed.format == Format::ip_lines) {
            if (!write_text(dir + '/' + std::string(feed.file),
                            feed_text(feed, names, 0, shares[f])))
                return 1;
            continue;
        }
        const std::size_t share = f == last_of_names ? names.size() - next : shares[f];
        if (!write_text(dir + '/' + std::string(feed.file), feed_text(feed, names, next, share)))
            return 1;
        hosts += "# feed " + std::string(feed.file) + ' ' + std::string(feed.kind) + '\n';
        for (std::size_t i = next; i < next + share; ++i) hosts += "0.0.0.0 " + names[i] + '\n';
        next += share;
    }
    // No feed URL named: each feed keeps its built-in one, so a load would download any feed
    // whose cache were missing or old.
    const std::string settings =
        "# Settings for bench/lists_bench.sh: every feed keeps its built-in URL.\n"
        "blocklist_mode: fast\n"
        "blocklist_refresh_hours: 24\n"
        "threat_feed_refresh_hours: 1\n";
    if (!write_text(argv[2], settings) || !write_text(argv[3], hosts)) return 1;
    std::fprintf(stderr, "kiv_lists_feeds: %zu entries (%zu host names, %zu addresses) in %s\n",
                 count, next, ips, dir.c_str());
    return 0;
}
