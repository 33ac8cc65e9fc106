#include "core/moment/face/name_facts.h"

#include "core/moment/face/kit_extract.h"

namespace kiv::moment::page_face {

std::optional<Facts> hot_facts(std::string_view host, std::string_view source, bool ease) {
    // A blocked host is already cut off, and the intake's attack and junk steps answer it: its
    // name alone would turn every brand-named tracker (an analytics host under a brand's name)
    // into a kit pause.
    if (source == "dns_block" || source == "proxy_block" || source == "feeder_map")
        return std::nullopt;
    // A listed attack host reaches this road only as a block; a list hit here would add nothing.
    Facts facts =
        hot_facts(HotAsk{.host = host, .source = source, .ease = ease, .ask_lists = false});
    if (facts.host.empty()) return std::nullopt;
    return facts;
}

}  // namespace kiv::moment::page_face
