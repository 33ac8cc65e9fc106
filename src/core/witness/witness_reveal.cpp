/*
 * Turns the loose facts of one Check into rows of code and meaning. The builder lines up one text
 * per code by position, with the helpers composing those that need several facts, then trims each
 * text and drops the empty ones. What is left is written twice, as a printable line and as a row,
 * and the look-up and JSON methods read the rows alone.
 */
#include "core/witness/witness_reveal.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "common/json_writer.h"
#include "common/text.h"

namespace kiv::witness {
namespace {

constexpr std::string_view ARROW = " \u2192 ";
constexpr std::size_t LISTED_MAX = 8;  // FN and SIG name only the first few

// The trimmed non-empty items, at most `limit` of them.
std::string joined(const std::vector<std::string>& items, std::size_t limit = SIZE_MAX) {
    std::string out;
    std::size_t taken = 0;
    for (const std::string& item : items) {
        const std::string_view clean = trim_view(item);
        if (clean.empty()) continue;
        // The limit counts items kept, not items seen, because blanks are skipped before this
        // test: with a limit of 2, "a", " ", "b", "c" gives "a, b".
        if (taken == limit) break;
        if (taken++ > 0) out += ", ";
        out += clean;
    }
    return out;
}

// Labels win over the numeric times. Two different labels give a span, one label or two equal ones
// give a single time, and only without labels are the raw seconds written. With none of them the
// result is empty and the WIN row is left out.
std::string window_meaning(const RevealFacts& facts) {
    const std::string opened = trim(facts.opened_label);
    const std::string closed = trim(facts.closed_label);
    if (!opened.empty() && !closed.empty() && opened != closed)
        return "Kiv Check " + opened + std::string(ARROW) + closed + " (this PC clock)";
    if (!opened.empty() || !closed.empty())
        return "Kiv Check " + (closed.empty() ? opened : closed) + " (this PC clock)";
    if (facts.created_at == 0.0 && facts.resolved_at == 0.0) return {};
    // A missing resolved time repeats the created one, so 100 and 0 are written as 100 twice. A
    // missing created time is not filled in and is written as zero.
    const double resolved = facts.resolved_at != 0.0 ? facts.resolved_at : facts.created_at;
    return "created_at=" + format_double(facts.created_at) +
           "; resolved_at=" + format_double(resolved);
}

std::string host_meaning(const RevealFacts& facts) {
    const std::string host = trim(facts.host);
    const std::string ascii = trim(facts.ascii_host);
    // The ASCII form is added only when it differs by more than letter case. Without a host the
    // result is empty, even when the ASCII form is known.
    if (host.empty() || ascii.empty() || iequals_ascii(host, ascii)) return host;
    return host + " (ASCII " + ascii + ")";
}

std::string addresses_meaning(const RevealFacts& facts) {
    const std::string you = trim(facts.you_ip);
    const std::string site = trim(facts.site_ip);
    // One known address is enough for a row; the other side then reads "unknown".
    if (you.empty() && site.empty()) return {};
    return "this PC " + (you.empty() ? "unknown" : you) + ". Site " +
           (site.empty() ? "unknown" : site);
}

std::string niche_meaning(const RevealFacts& facts) {
    const std::string niche = trim(facts.niche);
    return niche == "unknown" ? std::string() : niche;
}

}  // namespace

// The match is exact, letter case included. No value means either a code outside the list or one
// whose row was dropped as empty.
std::optional<std::string> RevealCodes::by_code(std::string_view code) const {
    for (const RevealRow& row : codes) {
        if (row.code == code) return row.means;
    }
    return std::nullopt;
}

Json RevealCodes::by_code_json() const {
    Json out = Json::object();
    for (const RevealRow& row : codes) out[row.code] = row.means;
    return out;
}

Json RevealCodes::codes_json() const {
    Json out = Json::array();
    for (const RevealRow& row : codes) out.push_back(row.to_json());
    return out;
}

namespace witness_reveal {

RevealCodes build(const RevealFacts& facts) {
    // One meaning per code, in REVEAL_CODE_ORDER.
    const std::string meanings[] = {
        facts.witness_id,
        facts.claim_hash,
        window_meaning(facts),
        facts.soft_line,
        host_meaning(facts),
        facts.site_url,
        addresses_meaning(facts),
        facts.destination_host,
        niche_meaning(facts),
        facts.program,
        facts.route,
        facts.page_stack_hint,
        joined(facts.functions, LISTED_MAX),
        facts.surface,
        facts.remote_live ? "LIVE" : "no",
        facts.clipboard_shape,
        joined(facts.rails),
        joined(facts.signals, LISTED_MAX),
        facts.band,
        facts.check_verdict,
        facts.outcome,
        joined(facts.policy_tags),
        facts.desk_triage,
    };
    // This catches a meaning added or left out, but not two swapped ones, which would compile and
    // appear under each other's codes.
    static_assert(std::extent_v<decltype(meanings)> == std::size(REVEAL_CODE_ORDER));

    RevealCodes out;
    out.lines.emplace_back(REVEAL_HEADING);
    for (std::size_t i = 0; i < std::size(meanings); ++i) {
        std::string means = trim(meanings[i]);
        if (means.empty()) continue;
        // The line copies the text before the row below takes it by move, so these two steps must
        // keep their order.
        out.lines.push_back("  " + std::string(REVEAL_CODE_ORDER[i]) + "  " + means);
        out.codes.push_back({std::string(REVEAL_CODE_ORDER[i]), std::move(means)});
    }
    return out;
}

}  // namespace witness_reveal
}  // namespace kiv::witness
