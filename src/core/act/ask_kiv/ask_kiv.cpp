/*
 * Answers a question about a held moment. summarize looks up the pending hold, gathers its facts,
 * completes them with a public and a screen look, or reads the status board when nothing is held,
 * and then has the facts enriched and composed into a reply. money_second_check wraps it and falls
 * back to plain_second_check, which builds a shorter answer from the hold's own text. The
 * callables in AskSources may be left empty; for the hold lookup, an empty one means the program's
 * own function is used.
 */
#include "core/act/ask_kiv/ask_kiv.h"

#include "common/logging.h"
#include "common/text.h"
#include "core/act/ask_kiv/ask_wording.h"
#include "core/moment/pause/pause_opening.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::act::ask_kiv {
namespace {

auto log() { return kiv::log::get("ask_kiv"); }

// No source and a failed read both give nullopt, so the answer loses its calm line and enrichment
// turns to the coverage check.
std::optional<BoardGlance> read_board(const AskSources& sources) {
    if (!sources.board) return std::nullopt;
    try {
        return sources.board();
    } catch (const std::exception& e) {
        log()->debug("The status board could not be read: {}", e.what());
        return std::nullopt;
    }
}

// Needs the model file and at least one way to run it, the library or the command-line tool. The
// result is only reported: the reply is composed without the model, and to_json writes "ai_used"
// as false.
bool model_available(const AskSources& sources) {
    if (!sources.model_status) return false;
    try {
        const explainer::ModelStatus status = sources.model_status();
        return status.model_present && (status.llama_cpp || status.llama_cli.has_value());
    } catch (const std::exception& e) {
        log()->debug("The local model status could not be read: {}", e.what());
        return false;
    }
}

}  // namespace

// The same reply goes out under three keys and as one assistant message. "facts" appears only when
// it was set, which summarize does and plain_second_check does not.
Json AskAnswer::to_json() const {
    Json out{{"ok", true},
             {"reply", reply},
             {"summary", reply},
             {"guide_summary", reply},
             {"ai_summary", nullptr},
             {"source", source},
             {"ai_used", false},
             {"ai_available", ai_available},
             {"domain", domain}};
    if (facts)
        out["facts"] = {{"surface", facts->surface},
                        {"reach", facts->reach},
                        {"script", facts->script},
                        {"why", facts->why},
                        {"saw", facts->saw}};
    out["messages"] = Json::array({{{"role", "assistant"}, {"content", reply}}});
    return out;
}

// Tells a hold's story, or the idle status when there is none. A hold lookup that throws is logged
// and treated as no hold, so the reply is then the idle one.
AskAnswer summarize(const AskQuestion& question, const AskSources& sources) {
    std::optional<moment::MoneyPause> hold;
    try {
        hold = sources.pending_hold ? sources.pending_hold(question.domain)
                                    : pending_hold(question.domain);
    } catch (const std::exception& e) {
        log()->debug("The pending hold could not be read: {}", e.what());
    }
    HoldFacts facts = gather_hold_facts(question.domain, question.note, hold);
    std::optional<BoardGlance> board;
    if (facts.has_hold) {
        facts = ensure_public_look(std::move(facts), hold->id, sources.fetch);
        // The screen is looked at only when the gathered facts carry no markers yet.
        if (!facts.screen_markers) {
            // The facts take the markers as read; the hold keeps the pause store's copy.
            facts.screen_markers = look_screen(facts.host, sources.screen);
            moment::attach_screen_look(hold->id, facts.screen_markers);
        }
    } else {
        // Read once and handed to both enrichment and compose, so the now lines and the calm line
        // speak from the same state of the board.
        board = read_board(sources);
    }
    facts = enrich_for_compose(std::move(facts), {.board = board,
                                                  .coverage_watching = sources.coverage_watching,
                                                  .feeders = sources.feeders});
    AskAnswer answer;
    answer.reply = compose(facts, board);
    answer.source = facts.has_hold ? "ask_kiv" : "idle";
    answer.ai_available = model_available(sources);
    answer.domain = facts.host;
    AskFacts& told = answer.facts.emplace();
    told.surface = facts.check_surface;
    // Left blank without a hold.
    told.reach = facts.has_hold ? facts.reach_depth : std::string();
    told.script = facts.script_line.value_or("");
    told.why = facts.why_lines;
    told.saw = facts.saw_lines;
    return answer;
}

// Any standard exception from summarize leads to the plain answer, so the caller still gets a
// reply.
AskAnswer money_second_check(const AskQuestion& question, const AskSources& sources) {
    try {
        return summarize(question, sources);
    } catch (const std::exception& e) {
        log()->warn("Ask Kiv failed, answering plainly: {}", e.what());
        return plain_second_check(question, sources);
    }
}

// Cleans the host before the lookup: " Shop.Example. " becomes "shop.example". An empty host is
// looked up as it is and, if a hold is found, takes that hold's domain.
AskAnswer plain_second_check(const AskQuestion& question, const AskSources& sources) {
    std::string host = to_lower_ascii(trim(question.domain));
    while (!host.empty() && host.back() == '.') host.pop_back();
    host = utf8_prefix(host, 253);
    std::string extra = utf8_prefix(trim(question.note), 200);
    try {
        const std::optional<moment::MoneyPause> hold =
            sources.pending_hold ? sources.pending_hold(host) : pending_hold(host);
        if (hold) {
            if (host.empty()) host = utf8_prefix(hold->domain, 253);
            // The first of these that is not blank replaces the user's note, so the note is spoken
            // only when there is no hold or the hold has no text.
            for (const std::string* line : {&hold->plain, &hold->check_line, &hold->reason}) {
                if (trim_view(*line).empty()) continue;
                extra = utf8_prefix(trim(*line), 200);
                break;
            }
        }
    } catch (const std::exception& e) {
        log()->debug("The pending hold could not be read: {}", e.what());
    }
    while (!extra.empty() && extra.back() == '.') extra.pop_back();
    // The dots were stripped from `extra` so that exactly one can be added here. With host
    // "shop.example" and extra "New seller", the reply starts "Kiv hung on shop.example. New
    // seller." and ends with the closing line.
    const std::string summary =
        (host.empty() ? std::string("Kiv hung on this moment.") : "Kiv hung on " + host + ".") +
        " " + (extra.empty() ? std::string(COULD_NOT_SEE_PUBLIC) : extra + ".") + " " +
        std::string(voice::ASK_KIV_CLOSE);
    AskAnswer answer;
    answer.reply = summary;
    answer.source = "screen";
    answer.domain = host;
    return answer;
}

}  // namespace kiv::act::ask_kiv
