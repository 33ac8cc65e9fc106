// Builds small DNS answers for tests: a question and a CNAME chain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

inline void put_name(std::string& out, std::string_view name) {
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        out += static_cast<char>(label.size());
        out += label;
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    out += '\0';
}

// A DNS answer for `query` whose answer section is a CNAME chain through `targets`.
inline std::string cname_answer(std::string_view query, const std::vector<std::string>& targets) {
    std::string wire("\xbe\xef\x81\x80\x00\x01", 6);
    wire += static_cast<char>(0);
    wire += static_cast<char>(targets.size());
    wire += std::string(4, '\0');
    put_name(wire, query);
    wire += std::string("\x00\x01\x00\x01", 4);
    for (const std::string& target : targets) {
        wire += std::string("\xc0\x0c\x00\x05\x00\x01\x00\x00\x01\x2c", 10);  // owner: the query name
        std::string rdata;
        put_name(rdata, target);
        wire += static_cast<char>(rdata.size() >> 8);
        wire += static_cast<char>(rdata.size() & 0xff);
        wire += rdata;
    }
    return wire;
}

}  // namespace kiv::test
