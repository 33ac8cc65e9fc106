/*
 * Each builder here turns facts already gathered into one section of the report, choosing the
 * title and tone from its flags and passing both through finding(), which also trims the item
 * list. The tones rank ok, warn, stop, and scope changes the wording and, for programs, which
 * facts count. Clipboard and performance builders may return nothing, while the others give a
 * finding even when all is quiet. Speed takes two steps: performance_from() reads the loosely
 * shaped summary through tolerant JSON helpers, then performance_finding() judges the resulting
 * record. Nothing is kept between calls, and results own their text.
 */
#include "core/act/pc_scan_findings.h"

#include <fmt/format.h>
#include <array>
#include <initializer_list>
#include <utility>

#include "common/text.h"
#include "core/sense/pc/remote_tools.h"

namespace kiv::act {
namespace {

constexpr std::string_view NAME_FOLLOW = "Trackers";
constexpr std::string_view NAME_DEVICES = "Devices";
constexpr std::string_view NAME_SOMEONE = "Someone else";
constexpr std::string_view NAME_COPIED = "What you copied";
constexpr std::string_view NAME_MOMENT = "Moment Score";
constexpr std::string_view NAME_SPEED = "This PC's speed";

constexpr std::string_view RUNNING_NORMALLY = "This PC is running normally";

// The views point at string literals, so a row stays valid for the whole run; anything built at
// run time would dangle here.
struct ShapeRow {
    std::string_view shape;
    std::string_view title;
    std::string_view fact;
};

// Keep the array size equal to the number of rows. A larger size would add rows with an empty
// shape, and copied_facts("") would then match one and return an empty fact instead of
// "clipboard".
constexpr std::array<ShapeRow, 10> SHAPE_ROWS = {{
    {"clipboard_crypto_shape", "You copied a crypto payment", "crypto"},
    {"clipboard_crypto_reported", "You copied a crypto payment", "crypto"},
    {"clipboard_gift_shape", "You copied a gift-card code", "prize_rush"},
    {"clipboard_wire_shape", "You copied a bank payment", "password_money"},
    {"clipboard_phone_land", "You copied a login code", "remote"},
    {"clipboard_otp_coach", "You copied a login code", "remote"},
    {"clipboard_remote_shape", "You copied a code that lets someone else in", "remote"},
    {"clipboard_remote_invite", "You copied a code that lets someone else in", "remote"},
    {"clipboard_fee_rush", "Copied text that's rushing you to pay", "prize_rush"},
    {"clipboard_bank_impersonate", "Copied text that looks like a bank", "unknown_brand_login"},
}};

// Empty entries are skipped before the limit is tested, so they use up no places: eight entries
// with two empty ones still give all six real ones. Order and duplicates are kept.
std::vector<std::string> capped(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    for (const std::string& entry : entries) {
        if (entry.empty()) continue;
        if (kept.size() == SCAN_ITEMS_MAX) break;
        kept.push_back(entry);
    }
    return kept;
}

// Builders can hand over lists of any length because the cap is applied here, which keeps the
// promise made on ScanFinding::items.
ScanFinding finding(std::string_view limb, std::string_view name, std::string title,
                    std::vector<std::string> items, std::string_view tone) {
    return {std::string(limb), std::string(name), std::move(title), capped(items),
            std::string(tone)};
}

// The node at a path of object keys, or none.
const Json* node_at(const Json& root, std::initializer_list<std::string_view> path) {
    const Json* node = &root;
    for (std::string_view key : path) {
        if (!node->is_object()) return nullptr;
        const auto found = node->find(key);
        if (found == node->end()) return nullptr;
        node = &*found;
    }
    return node;
}

// Entries that are not text are dropped, so a list holding only numbers or empty strings comes
// back empty, just like a missing one. performance_from() relies on that for its fallback.
std::vector<std::string> lines_at(const Json& root, std::string_view part) {
    std::vector<std::string> lines;
    const Json* list = node_at(root, {part, "lines"});
    if (!list || !list->is_array()) return lines;
    for (const Json& line : *list)
        if (line.is_string()) lines.push_back(line.get<std::string>());
    return capped(lines);
}

// The text at a path of object keys; empty when any step is missing or not text.
std::string text_at(const Json& root, std::initializer_list<std::string_view> path) {
    const Json* node = node_at(root, path);
    return node && node->is_string() ? node->get<std::string>() : std::string();
}

// Returns a copy, with an empty object in place of a missing or wrongly typed part, so the
// record's parts are objects in every case.
Json part_of(const Json& root, std::string_view part) {
    const Json* node = node_at(root, {part});
    return node && node->is_object() ? *node : Json::object();
}

// Only the text is lowered, so the words must be given in lower case. Matches are substrings:
// "Slower than usual" matches "slow".
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    const std::string lower = to_lower_ascii(text);
    for (std::string_view word : words)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

CopiedFacts copied_facts(std::string_view shape) {
    for (const ShapeRow& row : SHAPE_ROWS)
        if (row.shape == shape) return {std::string(row.title), std::string(row.fact)};
    // An unlisted shape still gets a fact, but its empty title tells clipboard_finding() to choose
    // the wording itself.
    return {"", "clipboard"};
}

// Remote tools come before downloads, and program_finding() names the first entry in its title, so
// this order decides who is named. The list is not capped here.
std::vector<std::string> program_names(const ScanProgram& program) {
    std::vector<std::string> names;
    for (const std::string& tool : program.block.remote_tools)
        names.push_back(sense::app_label(tool));
    // value_or() yields a copy that the loop keeps alive, so an absent download list simply adds
    // nothing.
    for (const std::string& file : program.block.downloads.value_or(std::vector<std::string>{}))
        names.push_back(sense::app_label(file));
    return names;
}

ScanFinding tracker_finding(const std::vector<std::string>& items, bool counted_blocks,
                            bool view_scope) {
    // A count of blocks is enough without names: no items but counted_blocks set still says
    // trackers were stopped, with an empty list. The tone stays ok either way.
    const bool stopped = !items.empty() || counted_blocks;
    std::string title = stopped ? (view_scope ? "Trackers in this view" : "Kiv stopped trackers")
                                : (view_scope ? "No trackers in view" : "No trackers right now");
    return finding("tracker", NAME_FOLLOW, std::move(title), items, "ok");
}

ScanFinding device_finding(const std::vector<SensorFact>& sensors, bool known_call,
                           bool view_scope) {
    std::vector<std::string> titles;
    std::vector<std::string> names;
    for (const SensorFact& sensor : sensors) {
        // Rows of a sensor that is not live are ignored too, so the names listed belong only to
        // sensors in the title. Two live sensors with two rows and one row give two joined titles
        // and three names.
        if (!sensor.live) continue;
        titles.push_back(sensor.title);
        for (const tissue::SensorUseRow& row : sensor.rows) names.push_back(row.name);
    }
    if (titles.empty())
        return finding("device", NAME_DEVICES,
                       view_scope ? "Camera, mic, and location are not in use here"
                                  : "Camera, mic, and location are not in use",
                       {}, "ok");
    return finding("device", NAME_DEVICES, fmt::format("{}", fmt::join(titles, ", ")), names,
                   known_call ? "ok" : "warn");
}

ScanFinding program_finding(const ScanProgram& program, bool stack, bool view_scope) {
    const std::vector<std::string> names = program_names(program);
    // Live access is tested first and outranks a fresh download; stack only raises the tone within
    // this branch.
    if (program.live) {
        const std::string who = names.empty() ? "an app" : names.front();
        return finding("program", NAME_SOMEONE,
                       fmt::format("{} is open. Someone else can see this PC. Was that you?", who),
                       names, stack ? "stop" : "warn");
    }
    const bool landed = program.block.downloads && !program.block.downloads->empty();
    // In view scope a download alone raises nothing: the finding falls through to the calm title,
    // though its name is still listed.
    if (!view_scope && landed) {
        const std::string who = names.empty() ? "A new app" : names.front();
        return finding("program", NAME_SOMEONE,
                       fmt::format("{} just landed on this PC. Was that you?", who), names, "warn");
    }
    return finding("program", NAME_SOMEONE,
                   view_scope ? "Nobody else is controlling what's in view"
                              : "Nobody else is controlling this PC",
                   names, "ok");
}

std::optional<ScanFinding> clipboard_finding(const moment::ClipboardLook& look, bool landing_hit,
                                             bool hold_shown) {
    if (look.shape.empty() && !look.has_url) return std::nullopt;
    std::string title = look.shape.empty() ? "" : copied_facts(look.shape).title;
    // A title from the shape wins over the link wording. With a known shape and a landing hit, the
    // title speaks of the shape and the item below still carries the link's problem.
    if (title.empty()) {
        if (landing_hit)
            title = "You copied a link that doesn't look like the real site";
        else if (!look.host.empty())
            title = "You copied a link";
        else
            title = "You copied something Kiv Check should look at";
    }
    std::vector<std::string> items;
    if (landing_hit) items.emplace_back("doesn't look like the real site");
    return finding("clipboard", NAME_COPIED, std::move(title), items, hold_shown ? "stop" : "warn");
}

// The tone is fixed at stop, so calling this is itself the decision to warn. A missing line and an
// empty one both get the stock sentence.
ScanFinding moment_finding(const std::optional<std::string>& moment_line) {
    const std::string title = moment_line && !moment_line->empty()
                                  ? *moment_line
                                  : std::string("Hang on. This moment looks rushed");
    return finding("moment", NAME_MOMENT, title, {}, "stop");
}

ScanPerformance performance_from(const std::optional<Json>& summary) {
    const Json board = summary.value_or(Json::object());
    ScanPerformance performance;
    performance.overall = part_of(board, "overall");
    performance.surf = part_of(board, "surf");
    performance.apps = part_of(board, "apps");
    performance.headline = text_at(board, {"surf", "performance", "headline"});
    if (performance.headline.empty())
        performance.headline = text_at(board, {"overall", "headline"});
    performance.plain = text_at(board, {"surf", "performance", "plain"});
    if (performance.plain.empty()) performance.plain = text_at(board, {"overall", "subline"});
    // The surf lines replace the apps lines, they are never merged: one usable apps line is enough
    // to leave surf out.
    performance.lines = lines_at(board, "apps");
    if (performance.lines.empty()) performance.lines = lines_at(board, "surf");
    // Either sign is enough: a "hang_on" status counts as heavy whatever the headline says, and a
    // headline such as "Memory is high" does so under any status.
    performance.heavy = text_at(board, {"overall", "status"}) == "hang_on" ||
                        contains_any(performance.headline, {"heavy", "slow", "high", "busy"});
    if (performance.headline.empty()) performance.headline = RUNNING_NORMALLY;
    return performance;
}

std::optional<ScanFinding> performance_finding(const ScanPerformance& performance) {
    // A PC that is not heavy but has lines still gets a finding, with the normal title and tone
    // ok; a heavy one without lines gets a warning with no items.
    if (!performance.heavy && performance.lines.empty()) return std::nullopt;
    std::string title = performance.heavy ? performance.headline : std::string(RUNNING_NORMALLY);
    // The board's tracker wording is not a speed finding.
    if (title.empty() || contains_any(title, {"less junk", "phoning home"}))
        title = performance.heavy ? "This PC is running slowly" : RUNNING_NORMALLY;
    return finding("performance", NAME_SPEED, std::move(title), performance.lines,
                   performance.heavy ? "warn" : "ok");
}

}  // namespace kiv::act
