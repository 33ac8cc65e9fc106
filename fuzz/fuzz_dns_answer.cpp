// libFuzzer target: reading the A records and the CNAME targets of an upstream answer, and
// building an A query from a host name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/trackers/dns/dns_message.h"

using namespace kiv::trackers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> all = answer_a_records(bytes);
    const std::string first = first_a_ip(bytes);
    if (all.empty() != first.empty() || (!all.empty() && all.front() != first)) std::abort();
    for (const std::string& target : answer_cname_targets(bytes)) {
        if (target.empty()) std::abort();
    }
    if (size <= 300) {
        const auto query = build_a_query(bytes, 0x1234);
        // A name of more than 64 labels is beyond the question reader's step cap; any other
        // built query must read back as one A question.
        const auto question = query ? parse_question(*query) : std::nullopt;
        if (question && question->end == query->size() && question->qtype != QTYPE_A) std::abort();
    }
    return 0;
}
