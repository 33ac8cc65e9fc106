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

const std::string HEADER = from_hex("123401000001000000000000");

TEST(DnsMessage, SentinelProbeGetsTheExactReply) {
    const std::string probe =
        from_hex("beef01000001000000000000036b6976056c6f63616c0570726f62650000010001");
    ASSERT_EQ(probe.size(), 33u);
    const auto question = parse_question(probe);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->name, "kiv.local.probe");
    EXPECT_EQ(question->qtype, 1);
    EXPECT_EQ(question->end, 33u);
    EXPECT_EQ(hex_encode(sentinel_answer(probe, question->end)),
              "beef81800001000100000000036b6976056c6f63616c0570726f62650000010001"
              "036b6976056c6f63616c0570726f626500000100010000012c000400000000");
}

TEST(DnsMessage, NameReadingCases) {
    std::string many_labels;
    for (int i = 0; i < 70; ++i) many_labels += "\x01z";
    std::string sixty_four;
    for (int i = 0; i < 64; ++i) sixty_four += i == 0 ? "z" : ".z";
    std::string thirty_two_a;
    for (int i = 0; i < 32; ++i) thirty_two_a += i == 0 ? "a" : ".a";
    struct Case {
        const char* what;
        std::string message;
        std::size_t offset;
        bool ok;
        std::string name;
        std::size_t end;
        std::string_view error;
    };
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
        {"64 steps without an end", HEADER + many_labels, 12, true, sixty_four, 12 + 128, ""},
        {"pointer to itself", HEADER + "\xC0\x0C", 12, true, "", 14, ""},
        {"label and pointer back to it",
         HEADER + "\x01"
                  "a\xC0\x0C",
         12, true, thirty_two_a, 16, ""},
        {"compressed tail",
         HEADER + std::string("\x03"
                              "abc\0\x03"
                              "www\xC0\x0C",
                              11),
         17, true, "www.abc", 23, ""},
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
        EXPECT_EQ(read.error, c.error);
        if (c.ok) {
            EXPECT_EQ(read.name, c.name);
            EXPECT_EQ(read.end, c.end);
        }
    }
}

TEST(DnsMessage, QuestionsThatCannotBeUsed) {
    const std::string good = make_query(7, "example.com");
    std::string no_questions = good;
    no_questions[5] = 0;
    const std::string cases[] = {
        "",
        good.substr(0, 11),
        no_questions,
        good.substr(0, good.size() - 1),  // three bytes after the name
        HEADER +
            "\x05"
            "ab",  // label overrun
    };
    for (const std::string& datagram : cases) {
        SCOPED_TRACE(hex_encode(datagram));
        EXPECT_FALSE(parse_question(datagram).has_value());
    }
    EXPECT_TRUE(parse_question(good).has_value());
}

TEST(DnsMessage, PointerLoopQuestionIsStillAnswered) {
    const std::string query = HEADER + "\xC0\x0C" + std::string("\x00\x01\x00\x01", 4);
    const auto question = parse_question(query);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->name, "");
    EXPECT_EQ(question->end, query.size());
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
        std::string address;
    };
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
            EXPECT_EQ(r.size(), q->end);
            continue;
        }
        // The record is an A record (whatever was asked) owned by the lower-case name.
        const std::string record = r.substr(q->end);
        EXPECT_EQ(record, owner + from_hex("000100010000012c0004") + c.address);
    }
}

TEST(DnsMessage, SentinelNamesAndTheirOwner) {
    EXPECT_TRUE(is_sentinel_name("kiv.local.probe"));
    EXPECT_TRUE(is_sentinel_name("x.kiv.local.probe"));
    EXPECT_FALSE(is_sentinel_name("xkiv.local.probe"));
    EXPECT_FALSE(is_sentinel_name("kiv.local.probe.example"));
    const std::string query = make_query(9, "deep.under.kiv.local.probe");
    const auto q = parse_question(query);
    ASSERT_TRUE(q.has_value());
    const std::string reply = sentinel_answer(query, q->end);
    EXPECT_EQ(reply.substr(q->end),
              test::wire_name("kiv.local.probe") + from_hex("000100010000012c000400000000"));
}

TEST(DnsMessage, AddressesOfUpstreamAnswers) {
    const std::string query = make_query(3, "www.shop.example");
    const std::string answer =
        make_answer(query, {{5, "edge.cdn.example"}, {1, "192.0.2.7"}, {1, "198.51.100.2"}});
    EXPECT_EQ(first_a_ip(answer), "192.0.2.7");
    EXPECT_EQ(answer_a_records(answer), (std::vector<std::string>{"192.0.2.7", "198.51.100.2"}));
    EXPECT_EQ(first_a_ip(make_answer(query, {{5, "edge.cdn.example"}})), "");
    EXPECT_EQ(first_a_ip(answer.substr(0, answer.size() - 2)), "");
    EXPECT_EQ(first_a_ip(answer.substr(0, 11)), "");
    EXPECT_TRUE(answer_a_records("").empty());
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
    EXPECT_EQ(read16(*query, q->end - 2), 1);  // class IN
    EXPECT_FALSE(build_a_query("", 1).has_value());
    EXPECT_FALSE(build_a_query("a..b", 1).has_value());
    EXPECT_FALSE(build_a_query(std::string(300, 'a'), 1).has_value());
}

}  // namespace
}  // namespace kiv::trackers
