/*
 * Tests copied text against four patterns and a session-id check, then boils the hits down to one
 * spoken line and one reason word. look does the matching and clipboard_hit ranks its result.
 * report_local stands apart: it reads no text and only tidies the intents and niche its caller
 * passes in.
 */
#include "core/sense/pc/message_look.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "common/host_name.h"
#include "common/text.h"
#include "core/sense/pc/pc_clear.h"
#include "core/sense/pc/session_id_text.h"
#include "core/voice/site_niche.h"

namespace kiv::sense {
namespace {

// Holds a reference, so the pattern must outlive the marker; the statics in markers() do.
struct Marker {
    std::string_view name;
    const RE2& pattern;
};

// In the order the look lists them. Only the lone "otp" is a whole word; every other
// alternative also counts inside a longer word.
const std::array<Marker, 4>& markers() {
    // Static locals compile each pattern once, on the first call, and their initialization is
    // thread-safe. Matching against a const RE2 can be shared between threads.
    static const RE2 fee_rush(
        "(?i)(send\\s*\\$?\\d+|wire\\s*(me|now)|gift\\s*card|itunes|steam\\s*card|bitcoin|btc|usdt|"
        "pay\\s*now|urgent|act\\s*fast|within\\s*\\d+\\s*min)");
    static const RE2 otp_coach(
        "(?i)(read\\s*(me|the)\\s*(code|otp|sms)|what\\s*(code|otp)|send\\s*(me\\s*)?(the\\s*)?"
        "(code|otp)|\\botp\\b|verification\\s*code|one[-\\s]?time|authenticator)");
    static const RE2 remote_invite(
        "(?i)(anydesk|teamviewer|rustdesk|ultraviewer|session\\s*id|remote\\s*(desktop|access)|"
        "quick\\s*assist)");
    // The lone "?" literal joins the one before it and makes "your" optional, so "verify card" and
    // "verify your card" both hit.
    static const RE2 bank_impersonate(
        "(?i)(this\\s*is\\s*(your\\s*)?(bank|fraud|security)|locked\\s*account|verify\\s*(your\\s*)"
        "?"
        "(account|card)|suspend(ed)?\\s*account)");
    static const std::array<Marker, 4> all = {{{"fee_rush", fee_rush},
                                               {"otp_coach", otp_coach},
                                               {"remote_invite", remote_invite},
                                               {"bank_impersonate", bank_impersonate}}};
    return all;
}

bool has(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The first hit decides, in the same order clipboard_hit uses and not the order of markers().
// Change both together, or the line and the reason word could name different markers for one text.
std::string line_for(const MessageLook& look) {
    if (has(look.markers, "otp_coach"))
        return "This paste looks like someone asking for a code. On this PC only.";
    if (has(look.markers, "remote_invite"))
        return "This paste looks like a remote-help invite. On this PC only.";
    if (has(look.markers, "fee_rush"))
        return "This paste looks rushed about money. On this PC only.";
    if (has(look.markers, "bank_impersonate"))
        return "This paste sounds like a fake bank note. On this PC only.";
    if (!look.shapes.empty()) return "Kiv saw a money-shaped paste on this PC. Not the text.";
    return "Could not see a message shape on this PC.";
}

}  // namespace

Json MessageLook::to_json() const {
    return {{"seen", seen},   {"shapes", shapes}, {"markers", markers},
            {"inbox", inbox}, {"cloud", cloud},   {"line", line}};
}

MessageLook look(std::string_view text) {
    const std::string sample = utf8_prefix(text, MESSAGE_SAMPLE_CHARACTERS);
    MessageLook out;
    if (trim_view(sample).empty()) {
        out.line = "Could not see a message on this PC.";
        return out;
    }
    // Every pattern is tried, so one text can carry several markers: "urgent, read me the code"
    // gives fee_rush and otp_coach.
    for (const Marker& marker : markers())
        if (RE2::PartialMatch(sample, marker.pattern)) out.markers.emplace_back(marker.name);
    // rush_live() reads the process list on each call; the early return above spares blank text
    // that cost.
    const SessionIdLook shape = clipboard_shape(sample, rush_live());
    if (shape.risky) out.shapes.push_back(shape.reason);
    out.seen = !out.markers.empty() || !out.shapes.empty();
    out.line = line_for(out);
    return out;
}

ClipboardMessageHit clipboard_hit(std::string_view text) {
    const MessageLook seen = look(text);
    if (!seen.seen) return {};
    for (std::string_view marker : {"otp_coach", "remote_invite", "fee_rush", "bank_impersonate"})
        if (has(seen.markers, marker)) return {true, "clipboard_" + std::string(marker)};
    // Seen without a marker means a shape was found, so front() has an element.
    return {true, seen.shapes.front()};
}

Json LocalIntents::to_json() const {
    return {{"ok", ok},
            {"host", host},
            {"intents", intents},
            {"niche", niche},
            {"soft_labels", soft_labels},
            {"cloud", cloud},
            {"inbox", inbox},
            {"line", line}};
}

LocalIntents report_local(std::string_view host, const std::vector<std::string>& intents,
                          std::string_view niche) {
    LocalIntents out{.host = normalize_host(host)};
    for (const std::string& intent : intents)
        if (!intent.empty()) out.intents.push_back(intent);
    const std::string niche_word = to_lower_ascii(trim(niche));
    // The niche stands in only when no intent is left. With no intents, " Bank " gives the intent
    // "bank", while "unknown" adds none.
    if (out.intents.empty() && !niche_word.empty() && niche_word != "unknown")
        out.intents.push_back(niche_word);
    for (const std::string& name : out.intents) out.soft_labels.push_back(voice::soft_label(name));
    // A niche borrowed from the first intent keeps that intent's case; a given niche is
    // lower-cased.
    out.niche = !niche_word.empty()   ? niche_word
                : out.intents.empty() ? std::string("unknown")
                                      : out.intents.front();
    out.line = out.intents.empty()
                   ? "No local intents on this PC yet."
                   : "Local intents on this PC only. Kiv does not send this to a cloud.";
    return out;
}

}  // namespace kiv::sense
