// Where the port walk of a Kiv started by a test begins. Kivs of tests that run side by side
// would all walk from 51234 and could meet between one's test bind and its real bind; each
// test process starts its walk at a random even port above the kernel's ephemeral range
// (32768 to 60999), where neither another Kiv nor a client socket is likely to stand.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace kiv::test {

inline int spread_dns_port() {
    static const int port = [] {
        std::random_device seed;
        return 61000 + 2 * std::uniform_int_distribution<int>(0, 2200)(seed);
    }();
    return port;
}

// `yaml` with its top-level dns_port and proxy_port lines set to this process's pair; a key
// the text lacks is added.
inline std::string with_spread_ports(std::string_view yaml) {
    std::string out;
    bool dns = false;
    bool proxy = false;
    std::size_t start = 0;
    while (start < yaml.size()) {
        std::size_t end = yaml.find('\n', start);
        if (end == std::string_view::npos) end = yaml.size();
        const std::string_view line = yaml.substr(start, end - start);
        if (line.starts_with("dns_port:")) {
            out += "dns_port: " + std::to_string(spread_dns_port());
            dns = true;
        } else if (line.starts_with("proxy_port:")) {
            out += "proxy_port: " + std::to_string(spread_dns_port() + 1);
            proxy = true;
        } else {
            out += line;
        }
        out += '\n';
        start = end + 1;
    }
    if (!dns) out += "dns_port: " + std::to_string(spread_dns_port()) + "\n";
    if (!proxy) out += "proxy_port: " + std::to_string(spread_dns_port() + 1) + "\n";
    return out;
}

}  // namespace kiv::test
