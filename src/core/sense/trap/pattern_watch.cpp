/*
 * Turns a training result that holds a new shape into a label, a stored record and a toast.
 * `notice_look` trains the memory and hands the result to `after_train`, which words the notice,
 * saves count, last notice and feed row in one state update, and only then tries the toast.
 * `snapshot` goes the other way, joining the memory's shapes with the stored count for display.
 * The process shares one last-notice time, which limits toasts but not records.
 */
#include "core/sense/trap/pattern_watch.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "common/clock.h"
#include "common/guarded.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::sense {
namespace {

auto logger() { return log::get("pattern_watch"); }

constexpr std::string_view MINER_LABEL = "hidden program using this PC";
constexpr std::string_view MALWARE_LABEL = "bad software calling home";
constexpr std::string_view TRACKER_LABEL = "a tracker";

bool one_of(std::string_view value, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

std::string spaced(std::string_view word) {
    std::string out(word);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// The last notice time of this process; zero at start, so the first notice may always go.
Guarded<double>& last_notice_sent() {
    static Guarded<double> instance;
    return instance;
}

// Tests and takes the gap in one step, so of two notices at one instant only one goes.
bool take_notice_turn() {
    return last_notice_sent().with([](double& last_sent) {
        const double t = now();
        // A refused turn leaves the stored time alone, so refusals do not stretch the gap: after a
        // notice at 100, one at 105 is refused and one at 108 goes.
        if (t - last_sent < PATTERN_NOTICE_GAP_SECONDS) return false;
        last_sent = t;
        return true;
    });
}

int new_total_of(const Json& stored) {
    const Json* total = find_member(stored, "new_total");
    if (total == nullptr || !total->is_number()) return 0;
    const double value = total->get<double>();
    // The range is checked before the cast because converting a double that does not fit an int is
    // undefined; 2e9 lies just under the 32-bit limit. A stored 3.7 reads as 3, and a negative,
    // infinite or non-numeric value as 0.
    return std::isfinite(value) && value >= 0 && value < 2e9 ? static_cast<int>(value) : 0;
}

std::optional<PatternLast> last_of(const Json& stored) {
    const Json* last = find_member(stored, "last");
    // A missing or malformed entry gives none, so the view shows null and not a notice with blank
    // fields.
    if (last == nullptr || !last->is_object()) return std::nullopt;
    return PatternLast{.host = string_member(*last, "host"),
                       .label = string_member(*last, "label"),
                       .shape_key = string_member(*last, "shape_key"),
                       .plain = string_member(*last, "plain"),
                       .at = number_member(*last, "at")};
}

// The count, the last notice, the feed row and the feed line, as one change of the document.
Json announced(const Json& document, const PatternLast& last, const Json& row) {
    // Reads the old count from the document being updated, so the added one rests on the same
    // state that the update changes.
    const Json* stored = persist::member(document, persist::state::PATTERN_WATCH);
    Json watch = {{"new_total", new_total_of(stored ? *stored : Json()) + 1},
                  {"last", last.to_json()}};
    // Only the watch's own rows are cut to the keep: a run of new shapes must not push out a
    // resolved hold's row, which the bank note looks up.
    Json rows = Json::array({row});
    // Starts at 1 because the new row already takes a place. With a keep of 3, the new row and the
    // first two old pattern rows would stay; rows of other surfaces pass through uncounted and in
    // their order.
    std::size_t own = 1;
    if (const Json* kept = persist::member(document, persist::state::FEED_HIGHLIGHTS);
        kept && kept->is_array())
        for (const Json& old : *kept) {
            const bool mine = old.is_object() && string_member(old, "surface") == "pattern";
            if (mine && own >= persist::FEED_HIGHLIGHTS_KEEP) continue;
            own += mine;
            rows.push_back(old);
        }
    return persist::StateUpdates()
        .set(persist::state::PATTERN_WATCH, std::move(watch))
        .set(persist::state::FEED_HIGHLIGHTS, std::move(rows))
        .set(persist::state::LAST_FEED_LINE, last.plain)
        .json();
}

void send_notice(const PatternNotice& notice, const std::string& key,
                 const PatternNoticeOptions& options) {
    // The toast key comes from the shape, so different shapes get different keys even under the
    // same label; the label stands in only when there is no shape key.
    const flow::Toast toast{.title = notice.headline,
                            .line = notice.plain,
                            .key = "pattern:" + (key.empty() ? notice.label : key),
                            .category = "site",
                            .seconds = PATTERN_TOAST_SECONDS};
    // The record is already saved by now, so an exception from the toast is logged and does not
    // turn a stored notice into a failure. With neither a callback nor a notifier, nothing is
    // shown.
    try {
        if (options.show_toast) {
            options.show_toast(toast);
        } else if (const auto notifier = flow::get_notifier()) {
            notifier->show_toast(toast);
        }
    } catch (const std::exception& e) {
        logger()->debug("pattern notice not shown: {}", e.what());
    }
}

}  // namespace

Json PatternNotice::to_json() const {
    return {{"new_shape", new_shape},
            {"label", label},
            {"host", host},
            {"headline", headline},
            {"plain", plain}};
}

Json PatternLast::to_json() const {
    return {
        {"host", host}, {"label", label}, {"shape_key", shape_key}, {"plain", plain}, {"at", at}};
}

Json PatternView::to_json() const {
    Json rows = Json::array();
    for (const PatternRecent& shape : recent)
        rows.push_back({{"label", shape.label}, {"hits", shape.hits}, {"at", shape.at}});
    return {{"shapes_known", shapes_known},
            {"new_total", new_total},
            {"last", last ? last->to_json() : Json()},
            {"recent", std::move(rows)},
            {"line", line},
            {"local_only", local_only},
            {"watching", watching}};
}

// The first match wins, so the order runs from the telling signs to the general ones: a lookalike
// that asks for payment becomes "lookalike then pay" before the plain "pay rush" test is reached.
std::string soft_label(const TrapShape& raw) {
    const TrapShape s = raw.plain();
    if (s.hide.starts_with("cname:")) return "hiding behind another name";
    if (s.why_place == "clone") return "clone kit";
    if (s.why_place == "lookalike") {
        if (s.ask == "pay") return "lookalike then pay";
        if (s.ask == "download") return "lookalike download";
        return "lookalike link";
    }
    // Must come before the next test, which would label every clipboard shape just "clipboard".
    if (s.how == "clipboard" && s.ask == "pay") return "what you copied then pay";
    if (one_of(s.how, {"clipboard", "shortener", "deep_hops"})) return spaced(s.how);
    // Shapes from `block_look` end here: an ask of "malware" gives the calling-home label, while
    // "program" by way of "dns" or "proxy" gives the tracker label.
    if (one_of(s.ask, {"program", "miner", "malware"}) ||
        one_of(s.how, {"dns", "proxy", "process"})) {
        if (s.ask == "miner" || s.how == "miner") return std::string(MINER_LABEL);
        if (s.ask == "malware") return std::string(MALWARE_LABEL);
        return std::string(TRACKER_LABEL);
    }
    if (s.ask == "pay") return "pay rush";
    if (s.ask == "download") return "download rush";
    if (one_of(s.why_place, {"punycode", "ip_literal", "fresh"})) return spaced(s.why_place);
    // A shape with some field set that no test above knows still gets a label, so the result is
    // never empty.
    return s.empty() ? "new pattern" : "new rush shape";
}

// The category is trimmed and lower-cased before it is compared, so " Miner " with "dns_block"
// gives ask "miner" and how "dns". An unknown or empty category becomes "program".
TrapShape block_look(std::string_view category, std::string_view event_type) {
    const std::string word = to_lower_ascii(trim(category));
    return TrapShape{.how = event_type == "dns_block" ? "dns" : "proxy",
                     .ask = one_of(word, {"miner", "malware"}) ? word : "program",
                     .why_place = "phone_home"};
}

// Saves before it shows: a failed state write returns the failure with no toast sent and the
// notice gap unspent. A training that found nothing new succeeds with none and writes nothing.
PatternAnswer after_train(const TrainResult& result, const PatternNoticeOptions& options) {
    if (!result.trained || !result.new_shape) return {Status::success(), std::nullopt};
    const std::string label = soft_label(result.fields);
    voice::NoticeCopy copy = voice::notify_new_pattern(result.host, label);
    PatternNotice notice{.new_shape = true,
                         .label = label,
                         .host = result.host,
                         .headline = std::move(copy.headline),
                         .plain = std::move(copy.plain)};
    // Taken once, so the last notice and the feed row carry the same time.
    const double at = now();
    const PatternLast last{.host = result.host,
                           .label = label,
                           .shape_key = result.shape_key,
                           .plain = notice.plain,
                           .at = at};
    const Json row = {{"line", notice.plain},
                      {"surface", "pattern"},
                      {"outcome", "watching"},
                      {"domain", result.host.empty() ? label : result.host},
                      {"category", "pattern"},
                      {"label", label},
                      {"at", at}};
    const persist::StateSave saved =
        persist::update_state([&](const Json& document) { return announced(document, last, row); });
    if (!saved.ok)
        return {Status::failure(ErrorCode::cant_write, "pattern_watch: " + saved.error),
                std::nullopt};
    // `notify` is tested first, so a call that wants no toast does not use up the gap for the next
    // one. The notice is returned even when the toast is held back.
    if (options.notify && take_notice_turn()) send_notice(notice, result.shape_key, options);
    return {Status::success(), std::move(notice)};
}

PatternAnswer notice_look(std::string_view host, const TrapShape& look, std::string_view decision,
                          std::string_view ip, const PatternNoticeOptions& options) {
    const Result<TrainResult> trained = train(host, look, decision, true, ip);
    // A failure of the memory is passed on before `after_train` runs, so the count and the feed
    // stay unchanged.
    if (!trained.ok()) return {trained.status, std::nullopt};
    return after_train(trained.value, options);
}

// Makes two separate reads, the trap memory and then the state file, so a training that lands
// between them may show in one and not the other. If the memory fails, the state is not read at
// all.
Result<PatternView> snapshot(int limit) {
    const Result<ShapesWatched> watched = shapes_watching(limit);
    if (!watched.ok()) return {watched.status, {}};
    const Json stored = persist::get(persist::state::PATTERN_WATCH);
    PatternView view{.shapes_known = watched.value.shapes_known,
                     .new_total = new_total_of(stored),
                     .last = last_of(stored)};
    // Labels are worked out afresh from each shape's fields, so a change in `soft_label` also
    // reaches shapes learned earlier; the label inside `last` stays as it was stored.
    for (const WatchedShape& shape : watched.value.recent)
        view.recent.push_back({soft_label(shape.fields), shape.hits, shape.at});
    // The wording follows the known total, not the length of `recent`, which depends on `limit`.
    if (view.shapes_known == 0)
        view.line = "Kiv watches for new attack patterns on this PC. Nothing yet.";
    else if (view.shapes_known == 1)
        view.line = "Kiv is watching 1 attack pattern on this PC.";
    else
        view.line =
            "Kiv is watching " + std::to_string(view.shapes_known) + " attack patterns on this PC.";
    return {Status::success(), std::move(view)};
}

}  // namespace kiv::sense
