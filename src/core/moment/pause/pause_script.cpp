/*
 * Picks the words a pause shows from its reason, its host and the trail of a followed link.
 * panic_script lower-cases reason and host into a Moment and asks trail_script first; when that
 * gives nothing, rule_script walks a ladder of tests and the first that fits returns. The order of
 * that ladder is therefore the ranking: moving a rule changes which script wins for a reason that
 * holds several words. Nothing is kept between calls.
 */
#include "core/moment/pause/pause_script.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>

#include "common/host_name.h"
#include "common/text.h"
#include "core/moment/pause/decoy_trail.h"
#include "core/moment/score/moment_rails.h"
#include "core/moment/score/moment_score.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::moment {
namespace {

constexpr std::string_view SENSOR_EDUCATION =
    "Kiv stopped this site's sensors in the browser. Kiv cannot stop malware that already owns "
    "the PC.";
constexpr std::string_view MISMATCH_START = "This address does not match what it claims";
constexpr std::string_view MISMATCH_END = ". I'm right here.";

// The reason and the host a script is picked from, both lower case.
struct Moment {
    std::string reason;
    std::string host;

    bool has(std::string_view word) const {
        return reason.find(word) != std::string::npos || host_has_word(host, word);
    }
    bool has_any(std::span<const std::string_view> words) const {
        return std::any_of(words.begin(), words.end(), [&](auto word) { return has(word); });
    }
    bool has_any(std::initializer_list<std::string_view> words) const {
        return has_any(std::span(words.begin(), words.size()));
    }
};

// Fills in the defaults of a rule script; a rule that needs another headline or education line
// overwrites them afterwards. The route and limit lines stay empty.
PauseScript script(std::string plain, std::string_view script_id) {
    PauseScript out;
    out.headline = voice::HOLD_TITLE;
    out.plain = std::move(plain);
    out.script_id = script_id;
    out.education_line = voice::COMPANION;
    return out;
}

PauseScript ask(std::string_view surface, std::string_view reason, std::string_view script_id) {
    return script(voice::ask_surface_line(surface, reason), script_id);
}

std::optional<PauseScript> trail_script(const Moment& m, std::string_view domain,
                                        const PauseTrail& trail) {
    const std::string_view start = trail.start_host.empty() ? domain : trail.start_host;
    // The landing is the first non-empty one of open_redirect_land, land and link_out: with land
    // "b.example" and link_out "c.example" it is "b.example". The pause's own host stands in when
    // all three are empty and the reason says redirect_land; otherwise explain gets an empty
    // landing.
    std::string_view land = trail.open_redirect_land;
    if (land.empty()) land = trail.land;
    if (land.empty()) land = trail.link_out;
    if (land.empty() && m.reason.find("redirect_land") != std::string::npos) land = m.host;
    std::optional<DecoyExplanation> decoy = explain(start, land, m.reason);
    if (!decoy) return std::nullopt;
    PauseScript out;
    out.headline = std::move(decoy->headline);
    out.plain = std::move(decoy->plain);
    out.script_id = std::move(decoy->script_id);
    out.education_line = std::move(decoy->education_line);
    out.route_line = std::move(decoy->route_line);
    out.limit_line = std::move(decoy->limit_line);
    return out;
}

PauseScript rule_script(const Moment& m, const std::optional<std::string>& chain_line) {
    const std::string_view r = m.reason;
    // The bare word is compared whole, as has("kit") would also find it inside a reason such as
    // "kitchen".
    if (m.has("kit_warn") || r == "kit") {
        PauseScript out = script(voice::kit_warn_plain({.host = m.host}), "kit_warn");
        out.headline = voice::SITE_NOT_TRUSTED;
        out.education_line = voice::ASK_KIV_CLOSE;
        return out;
    }
    // A chain line beats the single-finding rules below for these link words. Without one the same
    // reason falls through to them, so "punycode" ends as deception_link.
    if (chain_line &&
        m.has_any({"lookalike", "punycode", "deception", "shortener", "ip_literal", "chain"}))
        return script(*chain_line, "chain_walkthrough");
    if (m.has_any({"sensor_stack", "sensor_drain", "sensor_eavesdrop", "camera_need", "device_need",
                   "sensors_hard"})) {
        // Both flags may be set and both go to the voice line, but the script word names one,
        // drain first: "sensor_stack cpu screen" gives sensor_drain.
        const voice::SensorTurnOff why{.drain = m.has_any({"sensor_drain", "chewing", "cpu"}),
                                       .eaves = m.has_any({"sensor_eavesdrop", "eaves", "screen"})};
        PauseScript out = script(voice::sensors_address_line(why), why.drain   ? "sensor_drain"
                                                                   : why.eaves ? "sensor_eavesdrop"
                                                                               : "sensor_stack");
        out.education_line = SENSOR_EDUCATION;
        return out;
    }
    // Has to come before the plain shortener rule, whose word is also found inside
    // "shortener_cloaked".
    if (m.has_any({"short_hide", "shortener_cloaked"})) {
        const bool hide = m.has("short_hide");
        PauseScript out =
            script(std::string(hide ? voice::SHORT_HIDE_LINE : voice::REACH_COULD_NOT_SEE),
                   hide ? "short_hide" : "shortener_cloaked");
        out.education_line = voice::SHORT_PASTE_HINT;
        return out;
    }
    if (m.has_any({"lookalike", "punycode", "ip_literal", "email_site", "email_scam"})) {
        std::string plain(MISMATCH_START);
        if (!m.host.empty()) plain += " (" + m.host + ")";
        plain += MISMATCH_END;
        return script(std::move(plain), "deception_link");
    }
    if (m.has("shortener")) {
        PauseScript out = script(std::string(voice::SHORT_HIDE_LINE), "shortener_rush");
        out.education_line = voice::SHORT_PASTE_HINT;
        return out;
    }
    // Remote access ranks above the payment rules, so "remote gift" gives remote_rush; gift,
    // crypto and wire follow in that order.
    if (m.has("remote") || m.has_any(REMOTE_FRAGMENTS) ||
        m.has_any({"bank_during_remote", "bank_during_rush"}))
        return ask("pay", "remote", "remote_rush");
    if (m.has_any({"gift", "itunes", "steam", "clipboard_gift"}))
        return ask("pay", "gift", "gift_card_rush");
    if (m.has_any({"crypto", "binance", "coinbase", "clipboard_crypto"}))
        return ask("pay", "crypto", "crypto_rush");
    if (m.has_any({"wire", "westernunion", "moneygram", "wise", "clipboard_wire"}))
        return ask("pay", "wire", "wire_rush");
    if (m.has_any({"cashapp", "zelle"})) return ask("pay", "pay", "pay_app_rush");
    if (m.has_any({"clipboard_phone_land", "otp"}))
        return ask("", "otp clipboard code", "phone_land");
    if (m.has_any({"download", "program", "installer"}))
        return ask("download", "download", "download_rush");
    // No rule has matched by now, so here the chain line also serves reasons without a link word.
    if (chain_line) return script(*chain_line, "chain_walkthrough");
    return ask("", r, "generic_rush");
}

}  // namespace

PauseScript panic_script(std::string_view reason, std::string_view domain,
                         const PauseTrail& trail) {
    const Moment m{to_lower_ascii(reason), to_lower_ascii(domain)};
    // The domain goes in as passed, to be the start when start_host is empty; the lower-case copy
    // in m serves the word tests and the landing.
    if (std::optional<PauseScript> decoy = trail_script(m, domain, trail)) return *decoy;
    return rule_script(m, chain_script_line());
}

}  // namespace kiv::moment
