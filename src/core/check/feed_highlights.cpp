/*
 * Turns a resolved money pause into a stored feed row and reads such rows back.
 * highlight_from_hold settles the clipboard shape first, feeds it into the script key, cleans the
 * signals and names the bank from the host. with_hold_row then gives the updates that put the row
 * at the front of the stored list, and store_row_fields later lays extra fields over it by id.
 * feed_rows merges hold and notice rows for display. The classifiers work from fixed tables and
 * keep no state; what lasts lives in the state document.
 */
#include "core/check/feed_highlights.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/public_suffix.h"
#include "common/text.h"
#include "core/persist/app_state.h"

namespace kiv::check {
namespace {

struct Brand {
    std::string_view fragment;  // the name in lower case without spaces
    std::string_view name;
};

// Scanned top to bottom by bank_label_for_host, first match wins. Several fragments may share one
// name, which bank_display_names then lists once. Keep the size equal to the number of rows: a
// spare slot would be an empty brand and show up as an empty display name.
constexpr std::array<Brand, 29> BANK_BRANDS = {{
    {"gtbank", "GTBank"},
    {"gttbank", "GTBank"},
    {"accessbank", "Access Bank"},
    {"zenithbank", "Zenith Bank"},
    {"uba", "UBA"},
    {"firstbank", "FirstBank"},
    {"fidelitybank", "Fidelity Bank"},
    {"unionbank", "Union Bank"},
    {"stanbic", "Stanbic IBTC"},
    {"ecobank", "Ecobank"},
    {"opay", "OPay"},
    {"palmpay", "PalmPay"},
    {"kuda", "Kuda"},
    {"moniepoint", "Moniepoint"},
    {"chase", "Chase"},
    {"bankofamerica", "Bank of America"},
    {"wellsfargo", "Wells Fargo"},
    {"capitalone", "Capital One"},
    {"americanexpress", "American Express"},
    {"barclays", "Barclays"},
    {"hsbc", "HSBC"},
    {"lloyds", "Lloyds"},
    {"natwest", "NatWest"},
    {"santander", "Santander"},
    {"revolut", "Revolut"},
    {"monzo", "Monzo"},
    {"starling", "Starling"},
    {"wise", "Wise"},
    {"paypal", "PayPal"},
}};

struct ShapeRule {
    std::string_view first;
    std::string_view second;
    std::string_view shape;
};

// Order decides when several words occur: a reason of clipboard_gift with a rail of wire_shape
// gives transfer-like, because the wire rule stands first.
constexpr std::array<ShapeRule, 5> SHAPE_RULES = {{
    {"clipboard_wire", "wire_shape", "transfer-like"},
    {"clipboard_phone", "phone_land", "otp-like"},
    {"clipboard_gift", "gift_shape", "gift-like"},
    {"clipboard_crypto", "crypto_shape", "crypto-like"},
    {"clipboard_remote", "remote_shape", "remote-session-like"},
}};

constexpr std::size_t SIGNAL_URL_MAX = 80;

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return contains(text, needle); });
}

// The space between parts keeps a word from being found across a boundary: wire followed by _shape
// does not read as wire_shape.
std::string joined_lower(std::initializer_list<std::string_view> parts,
                         const std::vector<std::string>& rails) {
    std::string text;
    auto add = [&](std::string_view part) {
        if (!text.empty()) text += ' ';
        text += part;
    };
    for (std::string_view part : parts) add(part);
    for (const std::string& rail : rails) add(rail);
    return to_lower_ascii(text);
}

std::vector<std::string> non_empty(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    for (const std::string& item : items) {
        if (!trim(item).empty()) out.push_back(item);
    }
    return out;
}

// Needs a digit and at least six characters, so 483920 is dropped while tag42 stays. A colon or a
// dot exempts a signal, which keeps addresses, host names and prefixed signals such as
// shortener:name1.
bool code_like(std::string_view signal) {
    const bool has_digit = std::any_of(signal.begin(), signal.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    return has_digit && signal.size() >= 6 && !contains(signal, ":") && !contains(signal, ".");
}

Json text_list(const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const std::string& item : items) out.push_back(item);
    return out;
}

// The time of a row as stored: a number, else 0.
double row_time(const Json& row) { return number_member(row, "at"); }

}  // namespace

std::string shape_from_reason(std::string_view reason, const std::vector<std::string>& rails) {
    const std::string text = joined_lower({reason}, rails);
    for (const ShapeRule& rule : SHAPE_RULES) {
        if (contains(text, rule.first) || contains(text, rule.second))
            return std::string(rule.shape);
    }
    return {};
}

// The order of the tests is the precedence: a live remote session outranks a deceptive link, which
// outranks the gift, crypto and wire words. The words are sought in the lower-cased reason, script
// id, rails, shape and surface together, while the shape itself is compared exactly. An otp-like
// shape counts only with remote_live; alone it falls through to the later tests.
std::string script_key_for(const ScriptFacts& facts) {
    const std::string text = joined_lower({facts.reason, facts.script_id}, facts.rails) + " " +
                             to_lower_ascii(facts.clipboard_shape) + " " +
                             to_lower_ascii(facts.surface);
    const std::string_view shape = facts.clipboard_shape;
    if (facts.remote_live && shape == "otp-like") return "otp_remote";
    if (facts.remote_live || contains_any(text, {"bank_during_remote", "remote_rush"}))
        return "remote_coach";
    if (contains_any(text, {"lookalike", "punycode", "ip_literal", "deception", "email_site"}))
        return "lookalike_walk";
    if (contains_any(text, {"shortener", "short_link"})) return "short_link";
    if (shape == "gift-like" || contains(text, "gift")) return "gift_rush";
    if (shape == "crypto-like" || contains(text, "crypto")) return "crypto_rush";
    if (shape == "transfer-like" || contains_any(text, {"wire", "payapp"})) return "wire_rush";
    return "generic_rush";
}

// Signals are cleaned in order until limit are kept, so earlier ones win. A long address becomes
// 77 characters plus three dots. Duplicates are tested after that cut, so two long addresses with
// the same first 77 characters become one.
std::vector<std::string> sanitize_signals(const std::vector<std::string>& signals,
                                          std::size_t limit) {
    std::vector<std::string> out;
    for (const std::string& raw : signals) {
        if (out.size() >= limit) break;
        std::string signal = trim(raw);
        if (signal.empty() || code_like(signal)) continue;
        if ((starts_with_ci(signal, "http://") || starts_with_ci(signal, "https://")) &&
            signal.size() > SIGNAL_URL_MAX)
            signal = signal.substr(0, SIGNAL_URL_MAX - 3) + "...";
        if (std::find(out.begin(), out.end(), signal) == out.end())
            out.push_back(std::move(signal));
    }
    return out;
}

// Compares whole words, so a brand inside a longer word does not count. For a label first-bank the
// words are first-bank, first, bank and firstbank, and the last one hits the table. Subdomains
// play no part: a brand in front of another registrable name yields an empty result.
std::string bank_label_for_host(std::string_view host) {
    std::string name = to_lower_ascii(trim(host));
    while (name.ends_with('.')) name.pop_back();
    if (name.starts_with("www.")) name.erase(0, 4);
    if (name.empty()) return {};
    const std::string registrable(registrable_domain(name, SuffixRules::icann));
    if (registrable.empty()) return {};
    // The registrable name's own label: what the site is called, without its suffix.
    const std::string label = registrable.substr(0, registrable.find('.'));
    std::vector<std::string> words{label};
    std::string compact;
    std::string part;
    // The hyphen added at the end closes the last part, so no extra step is needed after the loop.
    // compact gathers the same characters without hyphens.
    for (const char c : label + "-") {
        if (c == '-') {
            if (!part.empty()) words.push_back(part);
            part.clear();
        } else {
            part += c;
            compact += c;
        }
    }
    words.push_back(compact);
    for (const Brand& brand : BANK_BRANDS) {
        if (std::find(words.begin(), words.end(), brand.fragment) != words.end())
            return std::string(brand.name);
    }
    return {};
}

std::vector<std::string_view> bank_display_names() {
    std::vector<std::string_view> names;
    for (const Brand& brand : BANK_BRANDS) {
        if (std::find(names.begin(), names.end(), brand.name) == names.end())
            names.push_back(brand.name);
    }
    return names;
}

Json highlight_from_hold(const HoldFacts& pause, std::string_view line, std::string_view outcome) {
    const double now = kiv::now();
    const std::string host = trim(!pause.display_host.empty() ? pause.display_host : pause.domain);
    const std::vector<std::string> rails = non_empty(pause.rails);
    // The shape read from the reason and rails beats the pause's own shape word. It must be
    // settled before script_key_for runs, since both the key and the stored clipboard_shape come
    // from it.
    std::string shape = shape_from_reason(pause.reason, rails);
    if (shape.empty()) shape = trim(pause.clipboard_shape);
    const std::string surface = trim(pause.surface);
    const std::string script_key = script_key_for({.reason = pause.reason,
                                                   .rails = rails,
                                                   .script_id = pause.script_id,
                                                   .remote_live = pause.remote_live,
                                                   .clipboard_shape = shape,
                                                   .surface = surface});
    std::string id = pause.id;
    // A row keeps its pause's id so that store_row_fields and find_hold_row can reach it later.
    // The clock-based id is used when random_uuid gives nothing.
    if (id.empty())
        id = random_uuid().value_or("hl-" + std::to_string(static_cast<long long>(now)));
    std::string soft_line = trim(pause.soft_line);
    if (soft_line.empty()) soft_line = trim(line);
    // Zero or negative times become the current time. The at value matters beyond display, because
    // feed_rows merges by it.
    return Json{{"id", id},
                {"line", std::string(line)},
                {"at", pause.resolved_at > 0 ? pause.resolved_at : now},
                {"created_at", pause.created_at > 0 ? pause.created_at : now},
                {"kind", pause.fire_drill ? "fire_drill" : "kiv_check"},
                {"surface", surface},
                {"outcome", std::string(outcome)},
                {"domain", host},
                {"host", host},
                {"ascii_host", trim(pause.ascii_host)},
                {"reason", pause.reason},
                {"rails", text_list(rails)},
                {"script_id", pause.script_id},
                {"script_key", script_key},
                {"band", pause.band},
                {"soft_line", soft_line},
                {"remote_live", pause.remote_live},
                {"clipboard_shape", shape},
                {"fire_drill", pause.fire_drill},
                {"signals", text_list(sanitize_signals(pause.signals))},
                {"bank_label", bank_label_for_host(host)},
                {"check_verdict", pause.check_verdict},
                {"source", pause.source},
                {"you_ip", pause.you_ip},
                {"site_ip", pause.site_ip},
                {"site_url", pause.site_url},
                {"destination_host", pause.destination_host},
                {"niche", pause.niche},
                {"program", pause.program},
                {"route", pause.route},
                {"page_stack_hint", pause.page_stack_hint},
                {"functions", text_list(pause.functions)}};
}

persist::StateUpdates with_hold_row(const Json& document, const Json& row) {
    // The new row goes in first and old rows follow until 40 are held: with 40 stored, 39 stay and
    // the last one drops out. Rows with a repeated id are not merged; lookups then find the newer
    // one.
    Json rows = Json::array({row});
    if (const Json* stored = persist::member(document, persist::state::HOLD_HIGHLIGHTS);
        stored != nullptr && stored->is_array()) {
        for (const Json& old : *stored) {
            if (rows.size() == HOLD_HIGHLIGHTS_KEEP) break;
            rows.push_back(old);
        }
    }
    persist::StateUpdates updates;
    updates.set(persist::state::HOLD_HIGHLIGHTS, std::move(rows));
    updates.set(persist::state::LAST_FEED_LINE, string_member(row, "line"));
    return updates;
}

bool store_row_fields(std::string_view id, const Json& fields) {
    const std::string wanted = trim(id);
    if (wanted.empty() || !fields.is_object()) return false;
    bool found = false;
    const persist::StateSave saved = persist::update_state([&](const Json& document) {
        // Reset on entry, so the result reflects the latest run should update_state call this more
        // than once.
        found = false;
        const Json* stored = persist::member(document, persist::state::HOLD_HIGHLIGHTS);
        if (stored == nullptr || !stored->is_array()) return Json::object();
        Json rows = *stored;
        for (Json& row : rows) {
            if (!row.is_object() || string_member(row, "id") != wanted) continue;
            // Named keys are added or replaced and the rest of the row stays. Just the first row
            // with this id is changed.
            for (const auto& [key, value] : fields.items()) row[key] = value;
            found = true;
            break;
        }
        if (!found) return Json::object();
        persist::StateUpdates updates;
        updates.set(persist::state::HOLD_HIGHLIGHTS, std::move(rows));
        return updates.json();
    });
    return saved.ok && found;
}

Json feed_rows(const Json& document, std::size_t limit) {
    const Json* holds = persist::member(document, persist::state::HOLD_HIGHLIGHTS);
    const Json* notices = persist::member(document, persist::state::FEED_HIGHLIGHTS);
    const Json none = Json::array();
    const Json& a = holds != nullptr && holds->is_array() ? *holds : none;
    const Json& b = notices != nullptr && notices->is_array() ? *notices : none;
    // Each list is kept newest first: merging them keeps each list's own order.
    Json out = Json::array();
    std::size_t i = 0;
    std::size_t j = 0;
    while (out.size() < limit && (i < a.size() || j < b.size())) {
        // The end of the notices is tested before b[j] is read, and the end of the holds before
        // a[i]. On equal times the hold goes first: holds at 50 and 30 with notices at 40 and 30
        // give 50, 40, 30 from the holds, then 30. A row without a numeric time counts as 0.
        const bool take_hold = j == b.size() || (i < a.size() && row_time(a[i]) >= row_time(b[j]));
        out.push_back(take_hold ? a[i++] : b[j++]);
    }
    return out;
}

std::optional<Json> find_highlight(const Json& rows, std::string_view note_id) {
    const std::string wanted = trim(note_id);
    if (wanted.empty() || !rows.is_array()) return std::nullopt;
    for (const Json& row : rows) {
        const Json* id = find_member(row, "id");
        if (id == nullptr) continue;
        // An id stored as a number is compared through its JSON text, so a numeric 12 matches a
        // wanted text of 12.
        const std::string text = id->is_string() ? id->get<std::string>() : id->dump();
        if (text == wanted) return row;
    }
    return std::nullopt;
}

std::optional<Json> find_hold_row(std::string_view note_id) {
    return find_highlight(persist::get(persist::state::HOLD_HIGHLIGHTS, Json::array()), note_id);
}

}  // namespace kiv::check
