/*
 * Searches the raw bytes for CRLF marks and keeps nothing between calls; head_length finds where
 * the head stops, and head_fields walks its lines.
 */
#include "dashboard/request_head.h"

#include <string>

#include "common/text.h"

namespace kiv::dashboard {

std::size_t head_length(std::string_view bytes) {
    constexpr std::string_view END = "\r\n\r\n";
    const std::size_t at = bytes.find(END);
    return at == std::string_view::npos ? 0 : at + END.size();
}

persist::Headers head_fields(std::string_view head) {
    persist::Headers fields;
    std::size_t start = head.find("\r\n");
    while (start != std::string_view::npos) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t colon = line.find(':');
        // Only the first colon splits, so "Host: a:80" gives Host and a:80; a line that starts
        // with a colon has no name and is dropped too.
        if (colon != std::string_view::npos && colon > 0) {
            fields.emplace_back(std::string(line.substr(0, colon)),
                                std::string(trim_view(line.substr(colon + 1))));
        }
        start = end;
    }
    return fields;
}

}  // namespace kiv::dashboard
