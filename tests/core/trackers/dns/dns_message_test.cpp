/*
 * Tests the DNS wire-format code from both sides: reading names, questions, headers and answers
 * out of raw bytes, and building the replies sent in their place. Most tests take a well-formed
 * query from make_query, change single bytes or cut it short, and check that the reader refuses
 * it. Reply builders take the query and the `end` offset found by parse_question, so parsing comes
 * first. Offsets are written as plain numbers throughout: the header takes bytes 0 to 11 and the
 * first name starts at 12.
 */
#include "core/trackers/dns/dns_message.h"

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "support/dns_packets.h"

namespace kiv::trackers {
namespace {
using test::from_hex;
using test::make_answer;
using test::make_query;
using test::read16;

// Twelve bytes, so a name appended to it starts at offset 12 and the pointer C0 0C leads back to
// that name.
const std::string HEADER = from_hex("123401000001000000000000");

TEST(DnsMessage, SentinelProbeGetsTheExactReply) {
    const std::string probe =
        from_hex("beef01000001000000000000036b6976056c6f63616c0570726f62650000010001");
    // 12 bytes of header, 17 of name and 4 of type and class.
    ASSERT_EQ(probe.size(), 33u);
    const auto question = parse_question(probe);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->name, "kiv.local.probe");
    EXPECT_EQ(question->qtype, 1);
    EXPECT_EQ(question->end, 33u);
    // The reply repeats the 33 bytes with new flags and an answer count of one, then adds a record
    // that spells its owner out in full instead of pointing back to the question.
    EXPECT_EQ(hex_encode(sentinel_answer(probe, question->end)),
              "beef81800001000100000000036b6976056c6f63616c0570726f62650000010001"
              "036b6976056c6f63616c0570726f626500000100010000012c000400000000");
}

// `count` labels of `label`, in wire form (no end byte) and as text.
std::string wire_labels(int count, std::string_view label) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<char>(label.size()));
        out.append(label);
    }
    return out;
}
std::string text_labels(int count, std::string_view label) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += '.';
        out.append(label);
    }
    return out;
}

TEST(DnsMessage, NameReadingCases) {
    // 127 one-letter labels are the longest name there is: 255 octets with the end byte.
    const std::string longest = wire_labels(127, "z") + std::string(1, '\0');
    // 126 labels of two octets, one of three and the end byte make 256.
    const std::string one_octet_over = wire_labels(126, "z") + "\x02zz" + std::string(1, '\0');
    // Three names, each compressed onto the one before it.
    const std::string chain = HEADER + std::string(
                                           "\x03"
                                           "abc\0"
                                           "\xC0\x0C"
                                           "\x01x\xC0\x11",
                                           11);
    struct Case {
        const char* what;
        std::string message;
        std::size_t offset;
        bool ok;
        std::string name;
        // Offset just past the name at the place where reading began, with a pointer counted as
        // its two bytes. In "compressed tail" the name starts at 17, takes four bytes for www and
        // two for the pointer, and so ends at 23, although its last label was read at 12.
        std::size_t end;
        std::string_view error;
    };
    // A pointer must lead to a place after the header and before the start of the stretch being
    // read, so each jump goes further back and reading has to end. In the chain, 19 points to 17
    // and 17 to 12. In the jump that comes back, the name at 17 points to 17: that is before the
    // pointer itself but not before its own label, so it is refused. The reserved label types are
    // followed by as many bytes as their length byte would claim, so an overrun can't be the cause
    // of the refusal.
    const Case cases[] = {
        {"plain",
         HEADER + std::string("\x03"
                              "abc\x02"
                              "de\0",
                              8),
         12, true, "abc.de", 20, ""},
        {"short name",
         HEADER + "\x03"
                  "abc",
         12, false, "", 0, "short name"},
        {"offset past the end", HEADER, 12, false, "", 0, "short name"},
        {"short pointer",
         HEADER + "\x03"
                  "abc\xC0",
         12, false, "", 0, "short pointer"},
        {"label overrun",
         HEADER + "\x05"
                  "ab",
         12, false, "", 0, "label overrun"},
        {"70 labels read whole", HEADER + wire_labels(70, "z") + std::string(1, '\0'), 12, true,
         text_labels(70, "z"), 12 + 141, ""},
        {"70 labels without an end", HEADER + wire_labels(70, "z"), 12, false, "", 0, "short name"},
        {"255 octets", HEADER + longest, 12, true, text_labels(127, "z"), 12 + 255, ""},
        {"256 octets", HEADER + one_octet_over, 12, false, "", 0, "name too long"},
        {"reserved label type 01", HEADER + "\x41" + std::string(65, 'a') + std::string(1, '\0'),
         12, false, "", 0, "bad label"},
        {"reserved label type 10", HEADER + "\x81" + std::string(129, 'a') + std::string(1, '\0'),
         12, false, "", 0, "bad label"},
        {"pointer to itself", HEADER + "\xC0\x0C", 12, false, "", 0, "bad pointer"},
        {"label and pointer back to it",
         HEADER + "\x01"
                  "a\xC0\x0C",
         12, false, "", 0, "bad pointer"},
        {"pointer forward", HEADER + "\xC0\x0E\x01z\0", 12, false, "", 0, "bad pointer"},
        {"pointer into the header",
         HEADER + std::string("\x03"
                              "abc\0\xC0\x02",
                              7),
         17, false, "", 0, "bad pointer"},
        {"compressed tail",
         HEADER + std::string("\x03"
                              "abc\0\x03"
                              "www\xC0\x0C",
                              11),
         17, true, "www.abc", 23, ""},
        {"a chain of pointers, each further back", chain, 19, true, "x.abc", 23, ""},
        {"a jump that comes back to the name it left",
         HEADER + std::string("\x03"
                              "abc\0"
                              "\x01y\xC0\x11",
                              9),
         17, false, "", 0, "bad pointer"},
        {"case folded, bytes outside ASCII dropped",
         HEADER + std::string("\x05"
                              "B\xC3\xBC"
                              "cD\0",
                              7),
         12, true, "bcd", 19, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NameRead read = read_name(c.message, c.offset);
        EXPECT_EQ(read.ok, c.ok);
        // Compared on success as well, where the error must be empty.
        EXPECT_EQ(read.error, c.error);
        // Rows that fail hold filler for the name and end, so these are left unchecked.
        if (c.ok) {
            EXPECT_EQ(read.name, c.name);
            EXPECT_EQ(read.end, c.end);
        }
    }
}

TEST(DnsMessage, QuestionsThatCannotBeUsed) {
    const std::string good = make_query(7, "example.com");
    std::string no_questions = good;
    // Byte 5 is the low byte of the question count.
    no_questions[5] = 0;
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    const std::string type_and_class("\x00\x01\x00\x01", 4);
    // Both questions are complete and the count agrees with them, so the message is refused purely
    // for having more than one.
    std::string two_questions = good + test::wire_name("tracker.example") + type_and_class;
    two_questions[5] = 2;
    const std::string cases[] = {
        "",
        good.substr(0, 11),
        no_questions,
        good.substr(0, good.size() - 1),  // three bytes after the name
        HEADER +
            "\x05"
            "ab",                              // label overrun
        HEADER + "\xC0\x0C" + type_and_class,  // a pointer loop
        HEADER +
            "\x01"
            "a\xC0\x0C" +
            type_and_class,  // a label and a pointer back to it
        HEADER + wire_labels(130, "a") + test::wire_name("tracker.example") + type_and_class,
        two_questions,
    };
    for (const std::string& datagram : cases) {
        SCOPED_TRACE(hex_encode(datagram));
        EXPECT_FALSE(parse_question(datagram).has_value());
    }
    // The unchanged query still parses, so the refusals above come from the changes made to it.
    EXPECT_TRUE(parse_question(good).has_value());
}

TEST(DnsMessage, DeepNamesAreReadWholeUpToTheirListedTail) {
    // 65 labels, but just 143 octets in wire form: 126 for the short ones, 8 each for the last two
    // and the end byte. The limit is on octets, not on labels.
    const std::string name = text_labels(63, "a") + ".tracker.example";
    const std::string query = make_query(8, name);
    const auto question = parse_question(query);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->name, name);
    EXPECT_EQ(question->end, query.size());
}

TEST(DnsMessage, HeaderKinds) {
    const std::string query = make_query(7, "example.com");
    // Bytes 2 and 3 hold the flags, high byte first.
    const auto with_flags = [&query](std::uint16_t flags) {
        std::string out = query;
        out[2] = static_cast<char>(flags >> 8);
        out[3] = static_cast<char>(flags & 0xFF);
        return out;
    };
    std::string no_questions = query;
    no_questions[5] = 0;
    struct Case {
        const char* what;
        std::string datagram;
        HeaderKind kind;
    };
    // The response bit is judged before the opcode, so 0xA000 is a response although its opcode is
    // NOTIFY. Another opcode is recognised from the header alone: the UPDATE cut to 12 bytes
    // counts a question it doesn't hold and still isn't called unusable.
    const Case cases[] = {
        {"query", query, HeaderKind::query},
        {"query, RD clear", with_flags(0x0000), HeaderKind::query},
        {"11 bytes", query.substr(0, 11), HeaderKind::unusable},
        {"no question", no_questions, HeaderKind::unusable},
        {"response", make_answer(query, {{1, "192.0.2.1"}}), HeaderKind::response},
        {"response with an error code", with_flags(0x8182), HeaderKind::response},
        {"NOTIFY response", with_flags(0xA000), HeaderKind::response},
        {"inverse query", with_flags(0x0800), HeaderKind::other_opcode},
        {"status", with_flags(0x1000), HeaderKind::other_opcode},
        {"NOTIFY", with_flags(0x2000), HeaderKind::other_opcode},
        {"UPDATE", with_flags(0x2800), HeaderKind::other_opcode},
        {"UPDATE with no zone", with_flags(0x2800).substr(0, 12), HeaderKind::other_opcode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(header_kind(c.datagram), c.kind);
    }
}

TEST(DnsMessage, RepliesWithoutTheQuestion) {
    const std::string update = make_query(0x5151, "zone.example", 6, 0x2900);
    // The ID, opcode and recursion-desired bit are kept: 0x2900 gains the response bit and the low
    // byte 84, giving a984. The sixteen zeros are the four counts, so the reply is a bare header.
    EXPECT_EQ(hex_encode(notimp(update)), "5151a984" + std::string(16, '0'));
    EXPECT_EQ(hex_encode(formerr(make_query(0x5152, "x.example"))),
              "51528181" + std::string(16, '0'));
}

TEST(DnsMessage, BuiltAnswersCarryFixedFlagsAndEchoTheQuestion) {
    // RD clear in the query: the replies still say 0x8180, 0x8183 or 0x8182.
    const std::string query = make_query(0xA1B2, "Ads.Example.COM", 15, 0x0000);
    const auto q = parse_question(query);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->name, "ads.example.com");
    EXPECT_EQ(q->qtype, 15);
    struct Case {
        const char* what;
        std::string reply;
        std::uint16_t flags;
        std::uint16_t answers;
        // The four raw address bytes, or empty for replies that carry no record.
        std::string address;
    };
    // An address that isn't four bytes long is replaced by zeros, as the three-byte one shows. No
    // data and nxdomain both have no answers and differ in the response code: 0x8180 says the name
    // exists, 0x8183 that it doesn't.
    const Case cases[] = {
        {"starve", starve_a(query, q->name, q->end), 0x8180, 1, std::string(4, '\0')},
        {"starve, odd address", starve_a(query, q->name, q->end, "\x01\x02\x03"), 0x8180, 1,
         std::string(4, '\0')},
        {"starve, given address",
         starve_a(query, q->name, q->end, std::string_view("\x0a\x00\x00\x09", 4)), 0x8180, 1,
         std::string("\x0a\x00\x00\x09", 4)},
        {"sinkhole", sinkhole_a(query, q->name, q->end), 0x8180, 1, std::string("\x7f\0\0\x01", 4)},
        {"no data", starve_aaaa_nodata(query, q->end), 0x8180, 0, ""},
        {"nxdomain", nxdomain(query, q->end), 0x8183, 0, ""},
        {"servfail", servfail(query, q->end), 0x8182, 0, ""},
    };
    const std::string owner = test::wire_name("ads.example.com");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& r = c.reply;
        EXPECT_EQ(read16(r, 0), 0xA1B2);
        EXPECT_EQ(read16(r, 2), c.flags);
        EXPECT_EQ(read16(r, 4), 1);
        EXPECT_EQ(read16(r, 6), c.answers);
        EXPECT_EQ(read16(r, 8), 0);
        EXPECT_EQ(read16(r, 10), 0);
        // The question keeps the query's own bytes, capitals included.
        EXPECT_EQ(r.substr(12, q->end - 12), query.substr(12));
        if (c.answers == 0) {
            // Without a record, the reply stops right after the question.
            EXPECT_EQ(r.size(), q->end);
            continue;
        }
        // The record is an A record (whatever was asked) owned by the lower-case name.
        const std::string record = r.substr(q->end);
        // Type A, class IN, a lifetime of 0x12c (300) seconds and a data length of 4, even though
        // the query asked for type 15.
        EXPECT_EQ(record, owner + from_hex("000100010000012c0004") + c.address);
    }
}

TEST(DnsMessage, SentinelNamesAndTheirOwner) {
    EXPECT_TRUE(is_sentinel_name("kiv.local.probe"));
    EXPECT_TRUE(is_sentinel_name("x.kiv.local.probe"));
    // The suffix must begin at a label boundary, so a longer first label doesn't count as a
    // subdomain.
    EXPECT_FALSE(is_sentinel_name("xkiv.local.probe"));
    EXPECT_FALSE(is_sentinel_name("kiv.local.probe.example"));
    const std::string query = make_query(9, "deep.under.kiv.local.probe");
    const auto q = parse_question(query);
    ASSERT_TRUE(q.has_value());
    // The record is owned by kiv.local.probe itself even when a deeper name was asked for.
    const std::string reply = sentinel_answer(query, q->end);
    EXPECT_EQ(reply.substr(q->end),
              test::wire_name("kiv.local.probe") + from_hex("000100010000012c000400000000"));
}

TEST(DnsMessage, AddressesOfUpstreamAnswers) {
    const std::string query = make_query(3, "www.shop.example");
    const std::string answer =
        make_answer(query, {{5, "edge.cdn.example"}, {1, "192.0.2.7"}, {1, "198.51.100.2"}});
    // The CNAME record comes first in the answer and has to be skipped.
    EXPECT_EQ(first_a_ip(answer), "192.0.2.7");
    EXPECT_EQ(answer_a_records(answer), (std::vector<std::string>{"192.0.2.7", "198.51.100.2"}));
    EXPECT_EQ(first_a_ip(make_answer(query, {{5, "edge.cdn.example"}})), "");
    // The cut damages just the last record, yet the first address isn't returned either: a message
    // is used whole or not at all.
    EXPECT_EQ(first_a_ip(answer.substr(0, answer.size() - 2)), "");
    EXPECT_EQ(first_a_ip(answer.substr(0, 11)), "");
    EXPECT_TRUE(answer_a_records("").empty());
}

// A message cut short or whose counts or lengths claim more than it holds is refused before
// any reader sees it, so no part-built packet is left behind.
TEST(DnsMessage, MessagesThatBreakOffAreRefusedWhole) {
    const std::string query = make_query(3, "www.shop.example");
    const std::string answer =
        make_answer(query, {{5, "edge.cdn.example"}, {1, "192.0.2.7"}, {1, "198.51.100.2"}});
    // Copies the answer with one byte replaced. Bytes 5, 7, 9 and 11 are the low bytes of the
    // question, answer, authority and additional counts.
    const auto with_byte = [&answer](std::size_t at, char value) {
        std::string out = answer;
        out[at] = value;
        return out;
    };
    // make_answer puts its records straight after the query. Ten bytes into a record, past a
    // two-byte owner pointer, type, class and lifetime, comes the high byte of the data length.
    const std::size_t first_record = query.size();
    struct Case {
        std::string what;
        std::string message;
        bool whole;
    };
    std::vector<Case> cases = {
        {"the answer", answer, true},
        {"the answer and bytes after it", answer + std::string("\0\0\0", 3), true},
        {"the query", query, true},
        {"one answer more counted", with_byte(7, 4), false},
        {"an authority record counted", with_byte(9, 1), false},
        {"an additional record counted", with_byte(11, 1), false},
        {"a second question counted", with_byte(5, 2), false},
        {"RDATA longer than the message", with_byte(first_record + 10, 0x7F), false},
        {"an owner pointing past itself", with_byte(first_record + 1, 0x7F), false},
        {"an owner label overrunning", with_byte(first_record, 0x3F), false},
    };
    // Every shorter prefix, from empty to one byte missing, must be refused, including cuts that
    // fall exactly between two records.
    for (std::size_t size = 0; size < answer.size(); ++size) {
        cases.push_back({"cut to " + std::to_string(size), answer.substr(0, size), false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(message_whole(c.message), c.whole);
        // The readers must give nothing for a refused message, even where complete records come
        // before the damage.
        if (!c.whole) {
            EXPECT_TRUE(answer_a_records(c.message).empty());
            EXPECT_TRUE(answer_cname_targets(c.message).empty());
        }
    }
}

TEST(DnsMessage, BuiltAQueryReadsBack) {
    const auto query = build_a_query("tracker.example", 0x4242);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(read16(*query, 0), 0x4242);
    EXPECT_EQ(read16(*query, 2) & 0x0100, 0x0100);  // recursion desired
    const auto q = parse_question(*query);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->name, "tracker.example");
    EXPECT_EQ(q->qtype, 1);
    // The question ends with its type and class, two bytes each, so the class sits just before
    // `end`.
    EXPECT_EQ(read16(*query, q->end - 2), 1);  // class IN
    // An empty name, an empty label and a label above the 63-byte limit can't be written in wire
    // form, so no query is built.
    EXPECT_FALSE(build_a_query("", 1).has_value());
    EXPECT_FALSE(build_a_query("a..b", 1).has_value());
    EXPECT_FALSE(build_a_query(std::string(300, 'a'), 1).has_value());
}

}  // namespace
}  // namespace kiv::trackers
