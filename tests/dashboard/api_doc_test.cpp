// docs/api.md against the routes the program serves: every route has its row, every row a route,
// and each row's guard and rate are what the loopback guard does with that path. A failure
// prints the row to add, so the document cannot drift from the table.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "core/persist/loopback.h"
#include "dashboard/api_frame.h"

namespace kiv::dashboard {
namespace {

// Both fields hold the text of a table cell, so the document and the guard are compared as the
// reader sees them.
struct DocRow {
    std::string guard;
    std::string rate;
};

using RouteKey = std::pair<std::string, std::string>;  // method, path pattern

// Goes two folders up from the fixtures: with fixtures in tests/fixtures, the result is
// docs/api.md beside tests.
std::filesystem::path doc_file() {
    return std::filesystem::path(KIV_FIXTURES).parent_path().parent_path() / "docs" / "api.md";
}

// Trims first, then takes off one pair of backticks. The size check keeps a lone backtick from
// counting as both ends of a pair.
std::string unquoted(std::string_view cell) {
    std::string out = trim(cell);
    if (out.size() >= 2 && out.front() == '`' && out.back() == '`')
        out = out.substr(1, out.size() - 2);
    return out;
}

// The table rows: "| `METHOD` | `/path` | guard | rate | body |".
std::map<RouteKey, DocRow> doc_rows(const std::string& text) {
    std::map<RouteKey, DocRow> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The header, the separator line and the prose do not start with a bar, a space and a
        // backtick, so they are passed over without a failure.
        if (!line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        // Starting at 1 skips the leading bar, and each later bar closes a cell, so "| `GET` |
        // `/x` | open | — | none |" gives five. A bar written inside one of the first four cells
        // would shift the columns after it.
        std::size_t start = 1;
        for (std::size_t bar = line.find('|', start); bar != std::string::npos;
             bar = line.find('|', start)) {
            cells.push_back(std::string(line.substr(start, bar - start)));
            start = bar + 1;
        }
        if (cells.size() < 5) {
            ADD_FAILURE() << "docs/api.md: a route row needs five cells: " << line;
            continue;
        }
        const RouteKey key{unquoted(cells[0]), unquoted(cells[1])};
        // A repeated row is reported and then replaces the earlier one, so the guard and rate
        // checks see the last of them.
        if (rows.count(key)) ADD_FAILURE() << "docs/api.md lists twice: " << line;
        rows[key] = {trim(cells[2]), trim(cells[3])};
    }
    return rows;
}

// Asks the guard about the route's pattern as written, placeholders included. A limit of 40
// becomes "40/min" and a limit of 0 becomes a dash, which the document must use in just that form.
DocRow expected_row(const std::string& path) {
    const persist::PathGuard guard = persist::guard_for(path);
    return {guard.token ? "token" : "open",
            guard.rate_limit == 0 ? "—" : std::to_string(guard.rate_limit) + "/min"};
}

TEST(ApiDoc, ListsEveryRouteWithItsGuardAndRate) {
    std::ifstream in(doc_file());
    ASSERT_TRUE(in) << "cannot read " << doc_file();
    std::stringstream text;
    text << in.rdbuf();
    std::map<RouteKey, DocRow> rows = doc_rows(text.str());

    const std::vector<RouteTable::Entry> routes = build_route_table().entries();
    // With no routes the loop would check nothing and each row would be called stale, so an empty
    // table stops the test here.
    ASSERT_FALSE(routes.empty());
    for (const RouteTable::Entry& route : routes) {
        const DocRow want = expected_row(route.pattern);
        const auto row = rows.find({route.method, route.pattern});
        if (row == rows.end()) {
            ADD_FAILURE() << "docs/api.md has no row for " << route.method << " " << route.pattern
                          << "; add to its Routes table:\n| `" << route.method << "` | `"
                          << route.pattern << "` | " << want.guard << " | " << want.rate
                          << " | (the body or query) |";
            continue;
        }
        SCOPED_TRACE(route.method + " " + route.pattern);
        EXPECT_EQ(row->second.guard, want.guard) << "the guard column of its row in docs/api.md";
        EXPECT_EQ(row->second.rate, want.rate) << "the rate column of its row in docs/api.md";
        // A matched row is taken out, so what remains after the loop is exactly the rows that no
        // route claimed.
        rows.erase(row);
    }
    for (const auto& [key, row] : rows) {
        ADD_FAILURE() << "docs/api.md lists " << key.first << " " << key.second
                      << ", which the program does not serve: remove its row";
    }
}

}  // namespace
}  // namespace kiv::dashboard
