#include "core/sense/brands/edit_distance.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kiv::sense {
namespace {

// Host labels are at most 63 bytes, so the row lives on the stack for every real name.
constexpr std::size_t STACK_ROW = 64;

}  // namespace

std::size_t levenshtein(std::string_view a, std::string_view b, std::size_t cap) {
    if (a == b) return 0;
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    const std::size_t over = cap + 1;
    if (gap > cap) return over;

    // One row per character of `a`, over the prefixes of `b`. Only cells within `cap` of the
    // diagonal can stay at or under the cap, so the others are never computed and read as
    // `over`; every value is clamped to `over`.
    std::array<std::size_t, STACK_ROW + 1> stack_row;
    std::vector<std::size_t> heap_row;
    std::size_t* row = stack_row.data();
    if (b.size() > STACK_ROW) {
        heap_row.resize(b.size() + 1);
        row = heap_row.data();
    }
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = std::min(j, over);

    for (std::size_t i = 1; i <= a.size(); ++i) {
        const std::size_t low = i > cap ? i - cap : 1;
        const std::size_t high = std::min(b.size(), i + cap);
        std::size_t diagonal = row[low - 1];
        row[low - 1] = low == 1 ? std::min(i, over) : over;
        std::size_t row_low = row[low - 1];
        for (std::size_t j = low; j <= high; ++j) {
            const std::size_t above = row[j];
            const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute, over});
            diagonal = above;
            row_low = std::min(row_low, row[j]);
        }
        // No later row can go below this one's smallest cell.
        if (row_low > cap) return over;
    }
    return row[b.size()];
}

}  // namespace kiv::sense
