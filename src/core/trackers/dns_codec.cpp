// The one source file that includes ldns: its common.h defines bool, true and false as macros
// in C++ unless <stdbool.h> came first.
#include <stdbool.h>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <ldns/ldns.h>

#include "core/trackers/dns_codec.h"

namespace kiv::trackers {

std::vector<std::string> answer_cname_targets(std::string_view wire) {
    std::vector<std::string> targets;
    if (wire.empty()) return targets;
    ldns_pkt* raw = nullptr;
    const ldns_status status =
        ldns_wire2pkt(&raw, reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size());
    const std::unique_ptr<ldns_pkt, void (*)(ldns_pkt*)> packet(raw, ldns_pkt_free);
    if (status != LDNS_STATUS_OK || !packet) return targets;
    const ldns_rr_list* answers = ldns_pkt_answer(packet.get());
    const std::size_t count = answers == nullptr ? 0 : ldns_rr_list_rr_count(answers);
    for (std::size_t i = 0; i < count; ++i) {
        const ldns_rr* record = ldns_rr_list_rr(answers, i);
        if (ldns_rr_get_type(record) != LDNS_RR_TYPE_CNAME || ldns_rr_rd_count(record) < 1) continue;
        const std::unique_ptr<char, void (*)(void*)> text(ldns_rdf2str(ldns_rr_rdf(record, 0)), std::free);
        if (text) targets.emplace_back(text.get());
    }
    return targets;
}

}  // namespace kiv::trackers
