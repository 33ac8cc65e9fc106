// Small DNS message makers for tests: queries and upstream-style answers, written byte by byte
// so the tests do not lean on the code they check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

inline std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

inline void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

// Labels as written, case kept.
inline std::string wire_name(std::string_view name) {
    std::string out;
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        out.push_back(static_cast<char>(label.size()));
        out.append(label);
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    out.push_back('\0');
    return out;
}

inline std::string make_query(std::uint16_t id, std::string_view name, std::uint16_t qtype = 1,
                              std::uint16_t flags = 0x0100) {
    std::string out;
    put16(out, id);
    put16(out, flags);
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    out += wire_name(name);
    put16(out, qtype);
    put16(out, 1);
    return out;
}

struct TestRecord {
    std::uint16_t type;  // 1 (A) or 5 (CNAME)
    std::string data;    // dotted IPv4 text for A, a name for CNAME
};

// An upstream-style answer to `query`: its ID and question, then the records, each owned by a
// compression pointer to the question name.
inline std::string make_answer(std::string_view query, const std::vector<TestRecord>& records,
                               std::uint16_t flags = 0x8180) {
    std::string out(query.substr(0, 2));
    put16(out, flags);
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(records.size()));
    put16(out, 0);
    put16(out, 0);
    // The question only: a query may carry an OPT record after it.
    std::size_t end = 12;
    while (end < query.size() && query[end] != 0) end += 1 + static_cast<std::uint8_t>(query[end]);
    out.append(query.substr(12, end + 5 - 12));
    for (const TestRecord& r : records) {
        put16(out, 0xC00C);
        put16(out, r.type);
        put16(out, 1);
        put16(out, 0);
        put16(out, 60);
        std::string rdata;
        if (r.type == 1) {
            std::size_t start = 0;
            for (int i = 0; i < 4; ++i) {
                const std::size_t dot = r.data.find('.', start);
                rdata.push_back(static_cast<char>(std::stoi(r.data.substr(start, dot - start))));
                start = dot + 1;
            }
        } else {
            rdata = wire_name(r.data);
        }
        put16(out, static_cast<std::uint16_t>(rdata.size()));
        out += rdata;
    }
    return out;
}

// An answer to an A query for `host` whose answer section is a CNAME chain through `targets`.
inline std::string cname_answer(std::string_view host, const std::vector<std::string>& targets) {
    std::vector<TestRecord> records;
    for (const std::string& target : targets) records.push_back({5, target});
    return make_answer(make_query(0xbeef, host), records);
}

inline std::uint16_t read16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) << 8 |
                                      static_cast<std::uint8_t>(bytes[at + 1]));
}

}  // namespace kiv::test
