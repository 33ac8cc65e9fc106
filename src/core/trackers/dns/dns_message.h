// DNS wire messages: the question reader, the answers Kiv builds itself, and the few facts read
// from upstream answers (with ldns). Pure functions over byte strings; any thread. Nothing here
// throws: unusable input gives nullopt or empty results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::trackers {

// The name the safe-browse sentinel asks; it and every name under it get `sentinel_answer`.
inline constexpr std::string_view SENTINEL_NAME = "kiv.local.probe";
inline constexpr std::uint16_t QTYPE_A = 1;
inline constexpr std::uint16_t QTYPE_AAAA = 28;
inline constexpr std::size_t DNS_HEADER_BYTES = 12;
// A name's length on the wire, its length bytes and its zero byte included.
inline constexpr std::size_t MAX_NAME_OCTETS = 255;

// One name read from a message: lower-case ASCII labels joined by dots (bytes outside ASCII
// dropped). `end` is the offset just past the name where it sits in the message. A name is read
// whole or not at all: a compression pointer must point into the message body below every byte
// of the name read so far (so every jump goes back and no loop can form), and a name longer than
// MAX_NAME_OCTETS is refused rather than cut.
struct NameRead {
    bool ok = false;
    std::string name;
    std::size_t end = 0;
    // When !ok: "short name", "short pointer", "label overrun", "bad label" (a reserved label
    // type), "bad pointer" or "name too long".
    std::string_view error;
};

NameRead read_name(std::string_view message, std::size_t offset);

// True when every question and record the header counts lies whole inside the message: each
// owner name reads (as read_name reads it), each question has its type and class, each record
// its fixed fields and all RDATA its RDLENGTH names. Bytes after the last record are allowed.
bool message_whole(std::string_view message);

// What the header makes of a datagram before its question is read.
enum class HeaderKind {
    unusable,      // under 12 bytes, or QDCOUNT 0
    response,      // QR set: never answered, so a reply that comes back ends there
    other_opcode,  // anything but a standard query
    query,
};

HeaderKind header_kind(std::string_view datagram);

// The first question: its name (no trailing dot), QTYPE, and the offset just past QCLASS.
struct DnsQuestion {
    std::string name;
    std::uint16_t qtype = 0;
    std::size_t end = 0;
};

// nullopt for a datagram whose question cannot be read whole: under 12 bytes, QDCOUNT other
// than 1, a bad name, or fewer than 4 bytes after the name.
std::optional<DnsQuestion> parse_question(std::string_view datagram);

// True for the sentinel name and names under it.
bool is_sentinel_name(std::string_view name);

// Answers built here: the query's ID, fixed flags, the question copied byte for byte from the
// query (bytes 12 up to `end`), then the A record if any. `end` comes from parse_question.
// `address` must be 4 raw bytes; anything else gives 0.0.0.0.
std::string starve_a(std::string_view query, std::string_view name, std::size_t end,
                     std::string_view address = std::string_view("\0\0\0\0", 4));
std::string sinkhole_a(std::string_view query, std::string_view name,
                       std::size_t end);                                  // 127.0.0.1
std::string starve_aaaa_nodata(std::string_view query, std::size_t end);  // NOERROR, no answer
std::string nxdomain(std::string_view query, std::size_t end);
std::string servfail(std::string_view query, std::size_t end);
// A 0.0.0.0 owned by "kiv.local.probe" whatever name under it was asked.
std::string sentinel_answer(std::string_view query, std::size_t end);
// Header-only replies (every count 0) for a query whose question was not read: FORMERR, and
// NOTIMP with the query's opcode. The query must hold a header.
std::string formerr(std::string_view query);
std::string notimp(std::string_view query);

// Every A record of the answer section, in order, as dotted text. Empty when the message does
// not parse.
std::vector<std::string> answer_a_records(std::string_view response);

// The target names of every CNAME record in the answer section, in message order, as
// presentation text (end dot kept, odd bytes escaped). Empty when the bytes do not parse.
std::vector<std::string> answer_cname_targets(std::string_view response);

// The first A record of the answer section, or "".
std::string first_a_ip(std::string_view response);

// A recursive query (RD set, class IN) for the A record of `host` with the given ID; nullopt
// when the host is not a valid DNS name.
std::optional<std::string> build_a_query(std::string_view host, std::uint16_t id);

}  // namespace kiv::trackers
