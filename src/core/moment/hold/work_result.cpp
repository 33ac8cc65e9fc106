/*
 * Turns counts and quiet rows into sentences for the pulse. The work result picks its phrases by
 * priority, joins them into one line, and lists as wins either the named trackers or, when those
 * give none, the stored feed highlights. The session summary builds its own line from the counts
 * it is given and shares only the joining helper. Neither keeps anything between calls.
 */
#include "core/moment/hold/work_result.h"

#include <algorithm>

#include "core/check/feed_highlights.h"
#include "core/voice/kiv_voice.h"

namespace kiv::moment {
namespace {

constexpr std::size_t WINS_MAX = 4;
constexpr std::size_t HIGHLIGHT_WINS_READ = 5;

std::string joined(std::span<const std::string> parts, std::string_view between) {
    std::string out;
    for (const std::string& part : parts) {
        // The separator depends on text already written, not on the position, so empty parts at
        // the front leave no stray separator.
        if (!out.empty()) out += between;
        out += part;
    }
    return out;
}

std::string work_line(std::span<const std::string> parts, bool watching) {
    if (parts.empty()) return watching ? voice::work_quiet_watching() : voice::work_quiet();
    std::string line = joined(parts, ". ");
    // Phrases may bring their own end mark; a full stop is added only where the last one has none,
    // so the line never ends in "!." or "..".
    if (!line.ends_with('.') && !line.ends_with('!') && !line.ends_with('?')) line += '.';
    return line;
}

std::vector<WorkWin> work_wins(const Json& state, std::span<const QuietRow> named) {
    std::vector<WorkWin> wins;
    // The cut to four comes before the skip below, so a skipped row's place is not given to a
    // later one.
    for (const QuietRow& row : named.first(std::min(named.size(), WINS_MAX))) {
        std::string line = row.line;
        // The row's own line comes first, then one made from its owner. A row with only a domain
        // is kept with an empty line, and the domain is shown as the surface.
        if (line.empty() && !row.who.empty()) line = "Stopped " + row.who;
        if (line.empty() && row.domain.empty()) continue;
        wins.push_back({std::move(line), row.domain, row.who.empty() ? "Stopped" : row.who,
                        row.at ? Json(*row.at) : Json(nullptr)});
    }
    // The two sources are never mixed: a single win from the named rows keeps all highlights out.
    if (!wins.empty()) return wins;
    const Json highlights = check::feed_rows(state, check::HOLD_HIGHLIGHTS_KEEP);
    std::size_t read = 0;
    for (const Json& highlight : highlights) {
        if (read == HIGHLIGHT_WINS_READ || wins.size() == WINS_MAX) break;
        std::string line = string_member(highlight, "line");
        // A highlight without a line uses up no place, so later ones can still fill the list.
        if (line.empty()) continue;
        ++read;
        const Json* at = find_member(highlight, "at");
        wins.push_back({std::move(line), string_member(highlight, "surface"),
                        string_member(highlight, "outcome"), at != nullptr ? *at : Json(nullptr)});
    }
    return wins;
}

}  // namespace

Json WorkWin::to_json() const {
    return Json{{"line", line}, {"surface", surface}, {"outcome", outcome}, {"at", at}};
}

Json WorkResult::to_json() const {
    Json win_list = Json::array();
    for (const WorkWin& win : wins) win_list.push_back(win.to_json());
    Json named_list = Json::array();
    for (const QuietRow& row : named) named_list.push_back(row.to_json());
    return Json{{"line", line},
                {"wins", std::move(win_list)},
                {"held_total", held_total},
                {"held_week", held_week},
                {"quiet_clears_15", quiet_clears_15},
                {"unsafe_15", unsafe_15},
                {"money_signals_15", money_signals_15},
                {"freedom_cleaned", freedom_cleaned},
                {"named", std::move(named_list)},
                {"efficiency", efficiency}};
}

WorkResult work_result(const Json& state, const WorkFacts& facts, std::span<const QuietRow> quiet) {
    // With no junk events but 7 blocks this is 7, and that is also what `quiet_clears_15` reports.
    const std::int64_t junk = facts.counts.junk_or_blocks();
    std::vector<QuietRow> named;
    for (const QuietRow& row : quiet)
        if (!row.domain.empty()) named.push_back(row);

    std::vector<std::string> parts;
    // The week's count is preferred: 3 this week of 40 in total speaks of 3, while 0 this week of
    // 40 speaks of 40.
    if (facts.held_week != 0 || facts.held_total != 0)
        parts.push_back(
            voice::work_held(facts.held_week != 0 ? facts.held_week : facts.held_total));
    // At most one of these three phrases is used: an unsafe stop outranks the names, and the names
    // outrank the general phrase.
    if (facts.counts.attacks != 0) {
        parts.push_back(voice::work_unsafe(facts.counts.attacks));
    } else if (!named.empty()) {
        std::vector<voice::NamedTracker> trackers;
        for (const QuietRow& row : named) trackers.push_back({row.who, row.domain});
        parts.push_back(voice::work_named_quiet(trackers));
    } else if (junk != 0) {
        parts.push_back(voice::work_quiet_clears());
    }
    // This is the same phrase as the junk branch above, so it is added only when there is neither
    // junk nor a name. It can still follow an unsafe stop: 2 attacks, no junk, no names and 5
    // cleaned requests give both phrases.
    if (facts.freedom_cleaned != 0 && junk == 0 && named.empty())
        parts.push_back(voice::work_quiet_clears());

    WorkResult result;
    result.line = work_line(parts, facts.watching);
    // Must come before `named` is moved into the result below, or the wins would be read from an
    // emptied list.
    result.wins = work_wins(state, named);
    result.held_total = facts.held_total;
    result.held_week = facts.held_week;
    result.quiet_clears_15 = junk;
    result.unsafe_15 = facts.counts.attacks;
    result.money_signals_15 = facts.counts.money;
    result.freedom_cleaned = facts.freedom_cleaned;
    result.named = std::move(named);
    return result;
}

std::string session_summary(std::span<const std::string> sensor_labels, std::int64_t junk_or_blocks,
                            std::int64_t attacks, std::int64_t money, std::int64_t held_total) {
    std::vector<std::string> parts;
    // Money signals stand in only when the held total is 0 or less: a total of 0 with 3 signals
    // gives "3 sketchy-link warnings", a total of 2 with 3 signals gives 2.
    if (const std::int64_t held = held_total > 0 ? held_total : money; held > 0)
        parts.push_back(held == 1 ? "1 sketchy-link warning"
                                  : std::to_string(held) + " sketchy-link warnings");
    // The labels share a single "on": "Camera" and "Mic" become "Camera, Mic on".
    if (!sensor_labels.empty()) parts.push_back(joined(sensor_labels, ", ") + " on");
    if (attacks != 0)
        parts.push_back("I stopped something unsafe");
    else if (junk_or_blocks != 0 && money == 0 && held_total == 0)
        parts.push_back("You can go. Junk's quieter.");
    if (parts.empty()) return voice::session_free();
    return joined(parts, ", ");
}

}  // namespace kiv::moment
