#include "core/moment/face/name_facts.h"

#include "core/moment/face/kit_extract.h"

namespace kiv::moment::page_face {

std::optional<Facts> hot_facts(std::string_view host, std::string_view source, bool ease) {
    // A listed attack host reaches the name road only as a block, which the intake answers with
    // its quiet cut-off: a list hit here would turn every such block into a kit pause.
    Facts facts =
        hot_facts(HotAsk{.host = host, .source = source, .ease = ease, .ask_lists = false});
    if (facts.host.empty()) return std::nullopt;
    return facts;
}

}  // namespace kiv::moment::page_face
