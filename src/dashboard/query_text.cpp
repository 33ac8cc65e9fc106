/*
 * Splits on the separators before decoding, so an encoded "&" or "=" stays inside its name or
 * value.
 */
#include "dashboard/query_text.h"

#include "common/form_coding.h"

namespace kiv::dashboard {

QueryPairs parse_query(std::string_view raw) {
    QueryPairs pairs;
    while (!raw.empty()) {
        const std::size_t amp = raw.find('&');
        const std::string_view piece = raw.substr(0, amp);
        if (!piece.empty()) {
            // Only the first "=" splits: "a=b=c" reads as "a" with "b=c".
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                pairs.emplace_back(form_decode(piece), std::string());
            else
                pairs.emplace_back(form_decode(piece.substr(0, eq)),
                                   form_decode(piece.substr(eq + 1)));
        }
        // Needed after the last piece: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would never end.
        if (amp == std::string_view::npos) break;
        raw.remove_prefix(amp + 1);
    }
    return pairs;
}

std::string encode_query(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += form_encode(name);
        out += '=';
        out += form_encode(value);
    }
    return out;
}

}  // namespace kiv::dashboard
