// libFuzzer target: a pasted witness pack read as far as its claim, as the open check route
// reads up to 40000 characters of anyone's text. A read either names its refusal or gives a
// block holding claim, sig and pub and a claim object no deeper than the bound; the trailer
// reader and the depth scan never fail on any bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/witness/witness_pack.h"

using namespace kiv::witness;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PastedPack pack = read_pasted_pack(text);
    if (pack.error.empty()) {
        if (!pack.claim.is_object()) std::abort();
        if (pack.block.at("claim").empty() || pack.block.at("sig").empty() ||
            pack.block.at("pub").empty())
            std::abort();
        if (nests_deeper_than(pack.claim_bytes, CLAIM_DEPTH_MAX)) std::abort();
    } else if (!pack.claim.is_null()) {
        std::abort();
    }
    parse_cover_trailer(text);
    nests_deeper_than(text, CLAIM_DEPTH_MAX);
    return 0;
}
