/*
 * Reads and writes DNS messages as raw bytes. On the query side, header_kind sorts a datagram,
 * parse_question extracts its single question, and the reply builders reuse the query's ID and,
 * with the question's `end` offset, echo the question itself. On the answer side, message_whole
 * walks an upstream reply before ldns parses it, and the record readers copy addresses and alias
 * targets out as text. Nothing here keeps state between calls, and ldns objects are freed before
 * each function returns.
 */
#include "core/trackers/dns/dns_message.h"

#include <cstdlib>
#include <memory>

// ldns's common.h defines bool/true/false as macros in C++ unless <stdbool.h> came first.
// ldns is never included from a header.
#include <stdbool.h>

#include <ldns/ldns.h>

#include "common/host_name.h"

namespace kiv::trackers {
namespace {

// Each reply value is 0x8000 (response) + 0x0100 (recursion desired) + 0x0080 (recursion
// available), with the result code in the low four bits: 0x8183 carries code 3.
constexpr std::uint16_t FLAGS_NOERROR = 0x8180;
constexpr std::uint16_t FLAGS_SERVFAIL = 0x8182;
constexpr std::uint16_t FLAGS_NXDOMAIN = 0x8183;
constexpr std::uint16_t FLAGS_FORMERR = 0x8181;
constexpr std::uint16_t FLAGS_NOTIMP = 0x8184;
// The opcode's place in the header's third byte.
constexpr std::uint8_t OPCODE_BITS = 0x78;
// In seconds. A client may cache a made-up address for five minutes, so a changed verdict can take
// that long to reach it.
constexpr std::uint32_t ANSWER_TTL = 300;

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// Header and question; the caller appends the answer record when `answers` is 1.
std::string reply_head(std::string_view query, std::size_t end, std::uint16_t flags,
                       std::uint16_t answers) {
    // `end` is the offset just past the question. For "a.com" the name takes 7 bytes and type and
    // class 4, so end is 12 + 7 + 4 = 23 and 11 bytes are echoed. They are copied raw, which keeps
    // the sender's letter case for clients that compare it. Records after the question, such as
    // EDNS options, are left out, and the last two counts are 0 to match.
    std::string out;
    out.reserve(end + 32);
    out.append(query.substr(0, 2));
    while (out.size() < 2) out.push_back('\0');
    put16(out, flags);
    put16(out, 1);
    put16(out, answers);
    put16(out, 0);
    put16(out, 0);
    if (end > 12) out.append(query.substr(12, end - 12));
    return out;
}

// For replies where the question cannot be relied on: ID, flags and four zero counts, 12 bytes in
// all. The query must hold at least its two ID bytes.
std::string header_only(std::string_view query, std::uint16_t flags) {
    std::string out;
    out.reserve(DNS_HEADER_BYTES);
    out.append(query.substr(0, 2));
    put16(out, flags);
    out.append(8, '\0');
    return out;
}

// The owner written uncompressed: each non-empty label as a length byte and its bytes.
void put_owner(std::string& out, std::string_view name) {
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        // An empty label would be written as a zero byte, which ends the name early.
        if (!label.empty()) {
            // Labels must stay below 64 bytes, as those from read_name do; a larger length byte
            // would set the bits that mark a pointer.
            out.push_back(static_cast<char>(label.size()));
            out.append(label);
        }
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    out.push_back('\0');
}

std::string a_reply(std::string_view query, std::string_view owner, std::size_t end,
                    std::string_view address) {
    std::string out = reply_head(query, end, FLAGS_NOERROR, 1);
    put_owner(out, owner);
    put16(out, QTYPE_A);
    put16(out, 1);  // IN
    put32(out, ANSWER_TTL);
    put16(out, 4);
    // The length just written says 4, so exactly four bytes must follow; an address of another
    // size becomes 0.0.0.0.
    if (address.size() == 4)
        out.append(address);
    else
        out.append(4, '\0');
    return out;
}

struct PacketFree {
    void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
using PacketPtr = std::unique_ptr<ldns_pkt, PacketFree>;

PacketPtr parse_packet(std::string_view wire) {
    // ldns loses the records it built from a message that breaks off part-way.
    if (!message_whole(wire)) return nullptr;
    ldns_pkt* packet = nullptr;
    const ldns_status status =
        ldns_wire2pkt(&packet, reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size());
    if (status != LDNS_STATUS_OK) {
        if (packet != nullptr) ldns_pkt_free(packet);
        return nullptr;
    }
    return PacketPtr(packet);
}

}  // namespace

// Decodes the name at `offset` into dotted lower-case text, following compression pointers. `end`
// is where the name stops in the original position, not where a pointer led, and is meaningful
// only when `ok` is set. The root name gives an empty text with ok true.
NameRead read_name(std::string_view message, std::size_t offset) {
    NameRead out;
    std::size_t pos = offset;
    std::size_t lowest = offset;  // the lowest byte of the name read so far
    std::size_t octets = 1;       // the zero byte
    std::size_t labels = 0;
    bool jumped = false;
    for (;;) {
        if (pos >= message.size()) {
            out.error = "short name";
            return out;
        }
        const std::uint8_t length = byte_at(message, pos);
        if (length == 0) {
            if (!jumped) out.end = pos + 1;
            out.ok = true;
            return out;
        }
        const std::uint8_t kind = length & 0xC0;
        if (kind == 0xC0) {
            if (pos + 1 >= message.size()) {
                out.error = "short pointer";
                return out;
            }
            const std::size_t target =
                (static_cast<std::size_t>(length & 0x3F) << 8) | byte_at(message, pos + 1);
            // Each jump must land below every byte where a run of labels began so far, so the
            // targets keep falling and the loop must end. For a name at 40 holding "ads" and then
            // a pointer at 44, target 12 is accepted and end becomes 46; target 40 is refused, as
            // it would read "ads" again forever.
            if (target < DNS_HEADER_BYTES || target >= lowest) {
                out.error = "bad pointer";
                return out;
            }
            if (!jumped) out.end = pos + 2;
            jumped = true;
            pos = lowest = target;
            continue;
        }
        // The two top bits are now known to be zero past this check, so a label length is 1 to 63.
        if (kind != 0) {
            out.error = "bad label";
            return out;
        }
        if (pos + 1 + length > message.size()) {
            out.error = "label overrun";
            return out;
        }
        // Counts length bytes too, on top of the closing zero: "a.com" gives 1 + 2 + 4 = 7. The
        // count runs on across jumps, so pointers cannot build an overlong name.
        octets += 1 + length;
        if (octets > MAX_NAME_OCTETS) {
            out.error = "name too long";
            return out;
        }
        if (labels++ > 0) out.name.push_back('.');
        for (std::size_t i = pos + 1; i < pos + 1 + length; ++i) {
            const std::uint8_t c = byte_at(message, i);
            if (c >= 0x80) continue;
            out.name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                                    : static_cast<char>(c));
        }
        pos += 1 + length;
    }
}

// Walks every question and record the header counts and checks that each fits. Record data is
// skipped by its length, not inspected, and bytes after the last record are accepted.
bool message_whole(std::string_view message) {
    if (message.size() < DNS_HEADER_BYTES) return false;
    const auto count_at = [message](std::size_t i) {
        return static_cast<std::size_t>(byte_at(message, i) << 8 | byte_at(message, i + 1));
    };
    const std::size_t questions = count_at(4);
    const std::size_t records = count_at(6) + count_at(8) + count_at(10);
    std::size_t pos = DNS_HEADER_BYTES;
    // The counts come from the message and can be large, but each entry uses up at least five
    // bytes, so a false count soon runs past the end and returns false.
    for (std::size_t i = 0; i < questions + records; ++i) {
        const NameRead owner = read_name(message, pos);
        if (!owner.ok) return false;
        pos = owner.end + (i < questions ? 4 : 10);  // type and class; then TTL and RDLENGTH
        if (pos > message.size()) return false;
        if (i >= questions) {
            // pos is just past the ten fixed bytes, whose last two are the data length; an IPv4
            // address record moves it on by 4. The bounds check above must come first, as it
            // covers this read.
            pos += count_at(pos - 2);
            if (pos > message.size()) return false;
        }
    }
    return true;
}

// The order matters: a response is recognised before its opcode or question count is looked at. A
// count above one still passes as a query here, and parse_question then refuses it.
HeaderKind header_kind(std::string_view datagram) {
    if (datagram.size() < DNS_HEADER_BYTES) return HeaderKind::unusable;
    const std::uint8_t flags = byte_at(datagram, 2);
    if ((flags & 0x80) != 0) return HeaderKind::response;
    if ((flags & OPCODE_BITS) != 0) return HeaderKind::other_opcode;
    if (byte_at(datagram, 4) == 0 && byte_at(datagram, 5) == 0) return HeaderKind::unusable;
    return HeaderKind::query;
}

std::optional<DnsQuestion> parse_question(std::string_view datagram) {
    if (datagram.size() < DNS_HEADER_BYTES) return std::nullopt;
    const std::uint16_t qdcount =
        static_cast<std::uint16_t>(byte_at(datagram, 4) << 8 | byte_at(datagram, 5));
    // A second question would be forwarded with names the verdict never read.
    if (qdcount != 1) return std::nullopt;
    NameRead read = read_name(datagram, DNS_HEADER_BYTES);
    // Type and class take four bytes after the name; without this check the reads below could
    // leave the datagram.
    if (!read.ok || read.end + 4 > datagram.size()) return std::nullopt;
    DnsQuestion question;
    question.name = std::move(read.name);
    while (!question.name.empty() && question.name.back() == '.') question.name.pop_back();
    question.qtype = static_cast<std::uint16_t>(byte_at(datagram, read.end) << 8 |
                                                byte_at(datagram, read.end + 1));
    question.end = read.end + 4;
    return question;
}

bool is_sentinel_name(std::string_view name) { return is_host_under(name, SENTINEL_NAME); }

std::string starve_a(std::string_view query, std::string_view name, std::size_t end,
                     std::string_view address) {
    return a_reply(query, name, end, address);
}

std::string sinkhole_a(std::string_view query, std::string_view name, std::size_t end) {
    return a_reply(query, name, end, std::string_view("\x7f\0\0\x01", 4));
}

// Success with no answers means the name exists but has no IPv6 address, so a client can still use
// its A answer. NXDOMAIN would deny the name for every type.
std::string starve_aaaa_nodata(std::string_view query, std::size_t end) {
    return reply_head(query, end, FLAGS_NOERROR, 0);
}

std::string nxdomain(std::string_view query, std::size_t end) {
    return reply_head(query, end, FLAGS_NXDOMAIN, 0);
}

std::string servfail(std::string_view query, std::size_t end) {
    return reply_head(query, end, FLAGS_SERVFAIL, 0);
}

std::string sentinel_answer(std::string_view query, std::size_t end) {
    return a_reply(query, SENTINEL_NAME, end, std::string_view("\0\0\0\0", 4));
}

std::string formerr(std::string_view query) { return header_only(query, FLAGS_FORMERR); }

std::string notimp(std::string_view query) {
    // The reply repeats the query's opcode: a third byte of 0x28 gives 0x2800, and the flags
    // become 0xA984. The query must be at least three bytes long.
    const std::uint16_t opcode = static_cast<std::uint16_t>(byte_at(query, 2) & OPCODE_BITS) << 8;
    return header_only(query, FLAGS_NOTIMP | opcode);
}

// An unreadable response and one without A records both give an empty list. Other record types in
// the answer, such as aliases, are skipped.
std::vector<std::string> answer_a_records(std::string_view response) {
    std::vector<std::string> out;
    const PacketPtr packet = parse_packet(response);
    if (!packet) return out;
    const ldns_rr_list* answers = ldns_pkt_answer(packet.get());
    const std::size_t count = answers == nullptr ? 0 : ldns_rr_list_rr_count(answers);
    for (std::size_t i = 0; i < count; ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(answers, i);
        if (ldns_rr_get_type(rr) != LDNS_RR_TYPE_A || ldns_rr_rd_count(rr) < 1) continue;
        const ldns_rdf* rdata = ldns_rr_rdf(rr, 0);
        // Guards the four byte reads below.
        if (rdata == nullptr || ldns_rdf_size(rdata) != 4) continue;
        const std::uint8_t* a = ldns_rdf_data(rdata);
        out.push_back(std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                      std::to_string(a[2]) + "." + std::to_string(a[3]));
    }
    return out;
}

// Targets come in message order, in ldns's text form, which ends in a dot: "cdn.example.".
std::vector<std::string> answer_cname_targets(std::string_view response) {
    std::vector<std::string> targets;
    const PacketPtr packet = parse_packet(response);
    if (!packet) return targets;
    const ldns_rr_list* answers = ldns_pkt_answer(packet.get());
    const std::size_t count = answers == nullptr ? 0 : ldns_rr_list_rr_count(answers);
    for (std::size_t i = 0; i < count; ++i) {
        const ldns_rr* record = ldns_rr_list_rr(answers, i);
        if (ldns_rr_get_type(record) != LDNS_RR_TYPE_CNAME || ldns_rr_rd_count(record) < 1)
            continue;
        // ldns allocates this text with malloc, so it is released with free rather than delete.
        const std::unique_ptr<char, void (*)(void*)> text(ldns_rdf2str(ldns_rr_rdf(record, 0)),
                                                          std::free);
        if (text) targets.emplace_back(text.get());
    }
    return targets;
}

std::string first_a_ip(std::string_view response) {
    std::vector<std::string> all = answer_a_records(response);
    return all.empty() ? std::string() : std::move(all.front());
}

std::optional<std::string> build_a_query(std::string_view host, std::uint16_t id) {
    // ldns takes a C string, so a name with a zero byte inside would be cut there and a different
    // host asked for.
    if (host.empty() || host.find('\0') != std::string_view::npos) return std::nullopt;
    ldns_rdf* owner = ldns_dname_new_frm_str(std::string(host).c_str());
    if (owner == nullptr) return std::nullopt;
    // The packet takes ownership of the owner name.
    const PacketPtr packet(ldns_pkt_query_new(owner, LDNS_RR_TYPE_A, LDNS_RR_CLASS_IN, LDNS_RD));
    if (!packet) return std::nullopt;
    ldns_pkt_set_id(packet.get(), id);
    std::uint8_t* wire = nullptr;
    std::size_t size = 0;
    if (ldns_pkt2wire(&wire, packet.get(), &size) != LDNS_STATUS_OK || wire == nullptr) {
        std::free(wire);
        return std::nullopt;
    }
    // Copied out before the buffer ldns allocated is freed; the size is passed because wire bytes
    // contain zeros.
    std::string out(reinterpret_cast<const char*>(wire), size);
    std::free(wire);
    return out;
}

}  // namespace kiv::trackers
