/*
 * Puts together what Ask Kiv says. enrich_for_compose runs first and fills in the derived lines of
 * the facts; compose then only strings together what it finds there. With a hold the answer
 * explains that hold, and without one it gives the board's status, the idle sentence and the now
 * lines. The board, the coverage check and the feeder rows may be missing, and a coverage check or
 * feeder read that throws costs only its own line. Lines go through shared helpers that drop
 * repeats, since several sources can supply the same sentence.
 */
#include "core/act/ask_kiv/ask_compose.h"

#include <algorithm>

#include "common/logging.h"
#include "common/text.h"
#include "core/act/ask_kiv/ask_wording.h"
#include "core/trackers/protection/kiv_health.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::act::ask_kiv {
namespace {

auto log() { return kiv::log::get("ask_kiv.compose"); }

constexpr std::size_t NOW_LINES_WITH_HOLDS = 4;
constexpr std::string_view COVERED_LINE = "Kiv covers Windows on this PC.";

bool has_line(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Compares the exact text, so "Calm" and "Calm." count as two lines. add_sentence settles the
// final dot before it calls this.
void add_new(std::vector<std::string>& lines, std::string_view line) {
    if (!line.empty() && !has_line(lines, line)) lines.emplace_back(line);
}

// Trimmed, ending in ".", and only when the answer lacks it.
void add_sentence(std::vector<std::string>& answer, std::string_view text) {
    std::string sentence = trim(text);
    if (sentence.empty()) return;
    if (sentence.back() != '.') sentence += '.';
    add_new(answer, sentence);
}

std::string without_trailing_dots(std::string_view text) {
    std::string out = trim(text);
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

std::string joined(const std::vector<std::string>& sentences) {
    std::string out;
    for (const std::string& sentence : sentences) {
        if (!out.empty()) out += ' ';
        out += sentence;
    }
    return out;
}

// Lines on the present state, used when nothing is held. If the board has pending checks, only
// those are told; otherwise there is one status line, if it can be had, and at most one feeder
// line.
std::vector<std::string> now_lines(const NowSources& now) {
    std::vector<std::string> lines;
    if (now.board && now.board->pending_checks > 0) {
        const BoardGlance& board = *now.board;
        add_new(lines, board.check_headline.empty() ? voice::HOLD_TITLE : board.check_headline);
        for (const std::string& line : board.check_lines) add_new(lines, line);
        add_new(lines, board.name_date_line);
        // The name-date line is added last and is the first to go: a headline, three check lines
        // and that line make five, and the fifth is cut.
        if (lines.size() > NOW_LINES_WITH_HOLDS) lines.resize(NOW_LINES_WITH_HOLDS);
        return lines;
    }
    if (now.board) {
        const BoardGlance& board = *now.board;
        // Tested before `watching`, so a board that watches but needs the user does not report
        // good cover.
        if (board.needs_you)
            add_new(lines, board.headline.empty() ? voice::COMPANION_NOT_WATCHING : board.headline);
        else if (board.watching && board.status == "good")
            add_new(lines, board.subline.empty() ? COVERED_LINE : board.subline);
        else
            add_new(lines, voice::COMPANION_NOT_WATCHING);
    } else {
        // Without a board the coverage check stands in. If it throws, no status line is added, so
        // the answer claims neither cover nor its absence.
        try {
            const bool covered =
                now.coverage_watching ? now.coverage_watching() : trackers::coverage_watching();
            add_new(lines, covered ? COVERED_LINE : voice::COMPANION_NOT_WATCHING);
        } catch (const std::exception& e) {
            log()->debug("The coverage check failed: {}", e.what());
        }
    }
    try {
        const std::vector<sense::FeederRow> rows =
            now.feeders ? now.feeders() : sense::connection_scan_look();
        if (!rows.empty()) add_new(lines, rows.front().plain);
    } catch (const std::exception& e) {
        log()->debug("The feeder rows could not be read: {}", e.what());
    }
    return lines;
}

// Picks by the same order as now_lines: pending checks, then needs_you, then good. Both may return
// the same subline, and for one such as "All calm." compose keeps a single copy.
std::optional<std::string> calm_line(const std::optional<BoardGlance>& board) {
    if (!board) return std::nullopt;
    if (board->pending_checks > 0)
        return board->check_headline.empty() ? std::string(voice::HOLD_TITLE)
                                             : board->check_headline;
    if (board->needs_you)
        return board->headline.empty() ? std::string(voice::COMPANION_NOT_WATCHING)
                                       : board->headline;
    if (board->watching && board->status == "good")
        return board->subline.empty() ? std::string(voice::COMPANION_GOOD) : board->subline;
    return std::string(voice::COMPANION_NOT_WATCHING);
}

// Adds the sentences in a fixed order: host, reason, what was seen, name date, route, script,
// close.
std::string hold_answer(const HoldFacts& facts) {
    std::vector<std::string> answer;
    const std::string& host = !facts.display_host.empty() ? facts.display_host : facts.host;
    add_sentence(answer, host.empty() ? "Kiv hung on this moment." : "Kiv hung on " + host + ".");
    if (facts.why_lines.empty()) {
        // The plain text stands in only when there are no why lines, and the fixed sentence only
        // when that is empty too. "Wait..." loses its dots and gets one back: "Wait."
        add_sentence(answer, facts.plain.empty() ? std::string(COULD_NOT_SEE_PUBLIC)
                                                 : without_trailing_dots(facts.plain) + ".");
    }
    // At most three reasons are spoken; the facts keep the full list.
    for (std::size_t i = 0; i < facts.why_lines.size() && i < 3; ++i)
        add_sentence(answer, facts.why_lines[i]);
    for (const std::string& line : facts.saw_lines) add_sentence(answer, line);
    // After enrichment the saw lines already hold this sentence, and add_sentence then drops the
    // repeat. It still matters for facts that were not enriched.
    add_sentence(answer, name_date_line(facts.name_date));
    if (facts.route) add_sentence(answer, facts.route->line);
    if (facts.script_line) add_sentence(answer, *facts.script_line);
    add_sentence(answer, voice::ASK_KIV_CLOSE);
    return joined(answer);
}

}  // namespace

// Works on its own copy of the facts and returns it. why_lines and script_line are overwritten,
// while now_lines is left as it came when there is a hold.
HoldFacts enrich_for_compose(HoldFacts facts, const NowSources& now) {
    facts.why_lines = why_lines_from(facts);
    facts.script_line = match_script(facts);
    if (!facts.has_hold) facts.now_lines = now_lines(now);
    // Cleared first so that enriching the same facts twice does not pile up lines.
    facts.saw_lines.clear();
    if (facts.public_markers)
        add_new(facts.saw_lines,
                page_saw_line(SawSource::public_page, facts.public_markers, facts.reach_depth));
    if (facts.screen_markers)
        add_new(facts.saw_lines, page_saw_line(SawSource::screen, facts.screen_markers));
    add_new(facts.saw_lines, name_date_line(facts.name_date));
    return facts;
}

// Expects enriched facts, because the why, saw and now lines are read here and not worked out.
std::string compose(const HoldFacts& facts, const std::optional<BoardGlance>& board) {
    if (facts.has_hold) return hold_answer(facts);
    const std::string_view idle =
        voice::ASK_KIV_NOTHING.empty() ? NOTHING_PENDING : voice::ASK_KIV_NOTHING;
    std::vector<std::string> answer;
    // Skipped when it equals the idle sentence, which is added next without a check for repeats.
    if (const std::optional<std::string> calm = calm_line(board); calm && *calm != idle)
        answer.push_back(*calm);
    answer.emplace_back(idle);
    for (const std::string& line : facts.now_lines) add_sentence(answer, line);
    return joined(answer);
}

}  // namespace kiv::act::ask_kiv
