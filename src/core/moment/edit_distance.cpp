#include "core/moment/edit_distance.h"

#include <algorithm>
#include <vector>

namespace kiv::moment {

std::size_t levenshtein(std::string_view a, std::string_view b, std::size_t cap) {
    if (a == b) return 0;
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > cap) return cap + 1;

    // One row per character of `a`, over the prefixes of `b`.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        std::size_t row_low = row[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
            diagonal = above;
            row_low = std::min(row_low, row[j]);
        }
        // No later row can go below this one's smallest cell.
        if (row_low > cap) return cap + 1;
    }
    return std::min(row[b.size()], cap + 1);
}

}  // namespace kiv::moment
