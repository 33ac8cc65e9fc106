// libFuzzer target: the question reader and the answers built over what it read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/trackers/dns/dns_message.h"

using namespace kiv::trackers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    // Offset 12 is the first byte after a DNS header. In a datagram shorter than that it lies past
    // the end, which read_name must also survive.
    for (std::size_t offset : {std::size_t{0}, std::size_t{12}, size / 2}) {
        const NameRead read = read_name(datagram, offset);
        if (read.ok && read.end > size) std::abort();
    }
    const auto question = parse_question(datagram);
    if (!question) return 0;
    // The header takes 12 bytes and the question's type and class 4, so no question can end before
    // 16.
    if (question->end > size || question->end < 16) std::abort();
    const std::size_t echoed = question->end;
    const std::size_t no_answer = echoed;
    if (starve_aaaa_nodata(datagram, question->end).size() != no_answer) std::abort();
    if (nxdomain(datagram, question->end).size() != no_answer) std::abort();
    if (servfail(datagram, question->end).size() != no_answer) std::abort();
    // An A record has ten bytes of fixed fields and four of address; its owner name adds at least
    // one more, hence more than 14.
    if (starve_a(datagram, question->name, question->end).size() <= echoed + 14) std::abort();
    if (sinkhole_a(datagram, question->name, question->end).size() <= echoed + 14) std::abort();
    if (sentinel_answer(datagram, question->end).size() != echoed + 31) std::abort();
    return 0;
}
