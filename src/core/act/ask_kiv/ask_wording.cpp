/*
 * Turns the words of a held moment and the markers of a look into fixed sentences. The hold's
 * words are joined into one Blob, which why_lines_from tests against WHY_CHECKS and match_script
 * against its own ordered rules. Page markers take a separate path, through marker_phrases into
 * page_saw_line. Order is priority throughout: why lines and phrases are capped, and match_script
 * returns the first rule that holds, so moving a row can change the answer. The functions share
 * only constant tables and need no call order.
 */
#include "core/act/ask_kiv/ask_wording.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "common/text.h"

namespace kiv::act::ask_kiv {
namespace {

// A row found by its whole key, unlike WhyCheck, whose fragments may hit inside a longer word.
struct Keyed {
    std::string_view key;
    std::string_view sentence;
};

// Keys stay in lower case, because surface_sentence lowers its input and then compares exactly.
constexpr std::array<Keyed, 4> SURFACES{{
    {"link", "This link doesn’t match the real site."},
    {"pay", "This page doesn’t look like the real place to pay."},
    {"download", "This download isn’t from the real source."},
    {"chain", "This looks like a fake link leading to a download, then money."},
}};

// One fragment found is enough for the sentence. Fragments must be lower case, since Blob lowers
// its text but not what it is asked for.
struct WhyCheck {
    std::initializer_list<std::string_view> fragments;
    std::string_view sentence;
};

// Tried in this order; the first four that hit are kept.
const std::array<WhyCheck, 34> WHY_CHECKS{{
    {{"kit_warn", "kit_face", "packed_face", "scam kit"}, "This page looks like a scam kit."},
    {{"investment_rush", "investment"}, "This page looks like an investment rush."},
    {{"romance_money", "romance"}, "This page looks like a romance money ask."},
    {{"tech_support_scare", "tech_support"}, "This page looks like a tech-support scare."},
    {{"delivery_fee", "delivery"}, "This page looks like a delivery fee trap."},
    {{"crypto_drain", "crypto"}, "This page wants wallet access."},
    {{"job_fee"}, "This page looks like a job fee kit."},
    {{"quiz_pay", "quiz"}, "This page looks like a quiz-to-pay kit."},
    {{"subscribe_trap", "subscribe"}, "This page looks like a subscribe trap."},
    {{"earn_watch"}, "This page looks like a pay-to-earn kit."},
    {{"sideload"}, "This page wants a sideload install."},
    {{"young_name"}, "This name is new."},
    {{"iframe", "off_host", "refresh"}, "Something on this page is pulling you somewhere else."},
    {{"lookalike", "typosquat"}, "The name looks like a real brand, but it isn’t."},
    {{"punycode"}, "The website name uses unusual characters."},
    {{"ip_literal", "ip-literal"}, "Real brands rarely use a bare number as the site."},
    {{"clone"}, "This looks like a copy of a site you use."},
    {{"short_hide", "shortener_cloaked", "shortener"}, "A short link hid where you land."},
    {{"redirect_escape"}, "The link bounced somewhere that doesn't match the claim."},
    {{"redirect_chain"}, "The link bounced across several sites."},
    {{"decoy_from_legit", "redirect_land", "open_redirect"},
     "A real site name is hiding where this link sends you."},
    {{"remote"}, "Someone else is on this PC."},
    {{"gift", "clipboard_gift"}, "Someone is pushing gift cards."},
    {{"crypto", "clipboard_crypto"}, "Someone is pushing crypto."},
    {{"wire"}, "Someone is pushing a wire or transfer."},
    {{"otp", "otp-like"}, "What you copied looked like a login code."},
    {{"clipboard"}, "What you copied looked rushed."},
    {{"download", "installer", "packed"}, "This wants a program on this PC."},
    {{"urgent"}, "The page is pushing you to hurry."},
    {{"password_form", "login"}, "The page is asking you to sign in."},
    {{"brand_echo", "brand_mismatch"}, "The page claims a brand the address doesn’t match."},
    {{"sensor", "camera", "mic"}, "Camera or mic wanted in while a rush was on."},
    {{"burst", "stack"}, "Things stacked up fast on this PC."},
    {{"first_seen", "first-seen"}, "You don’t usually open this."},
}};

// These keys serve twice: as script ids a hold may carry, and as the ids match_script's rules
// name. Removing or renaming a key the rules use breaks the unchecked lookup there.
// decoy_from_legit is named by no rule, so it is reached only through a hold's script id.
constexpr std::array<Keyed, 12> SCRIPT_LINES{{
    {"lookalike_pay", "This is the fake-link-then-pay walk-through."},
    {"lookalike_download", "This is the fake-link-then-download walk-through."},
    {"remote_money", "This is the remote-tool-near-money walk-through."},
    {"clipboard_gift_cash", "This is the paste-a-code-then-cash-out walk-through."},
    {"clipboard_otp", "This is the paste-a-code rush."},
    {"chain_walkthrough", "This looks like a stacked link → pay → download rush."},
    {"redirect_hide", "This is the hiding-link walk-through."},
    {"decoy_from_legit", "This is the real-name-then-fake-land walk-through."},
    {"brand_echo_fail", "The page says one brand; the address says another."},
    {"support_theatre", "This looks like support theatre. Rush, then remote or money."},
    {"sensor_rush", "Sensors wanted in while something else looked rushed."},
    {"kit_warn", "This is the scam-kit walk-through Kiv Face sealed."},
}};

// Exact match, first row wins. The returned view points at a string literal, so it stays valid
// after the call.
std::optional<std::string_view> keyed(std::span<const Keyed> table, std::string_view key) {
    for (const Keyed& row : table) {
        if (row.key == key) return row.sentence;
    }
    return std::nullopt;
}

// The values joined with single spaces, in lower case.
class Blob {
public:
    // The space keeps a one-word fragment from matching across two values: "gi" and "ft" give "gi
    // ft", which has no "gift". A fragment with a space in it, such as "scam kit", can still match
    // across neighbours "scam" and "kit".
    void add(std::string_view value) {
        if (added_) text_ += ' ';
        added_ = true;
        text_ += to_lower_ascii(value);
    }
    void add(const std::vector<std::string>& values) {
        for (const std::string& value : values) add(value);
    }
    // Case is not folded here, so a fragment with a capital letter would never be found.
    bool has(std::string_view fragment) const { return text_.find(fragment) != std::string::npos; }
    bool any(std::initializer_list<std::string_view> fragments) const {
        return std::any_of(fragments.begin(), fragments.end(),
                           [this](std::string_view f) { return has(f); });
    }

private:
    std::string text_;
    bool added_ = false;
};

// Compares the whole text and keeps the earlier place, so a repeated line neither moves nor uses
// up one of the capped places.
void add_once(std::vector<std::string>& lines, std::string line) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end())
        lines.push_back(std::move(line));
}

// Ends the text with exactly one dot: "Wait..." becomes "Wait.". This also lets add_once see a
// plain line written without its dot as equal to a table sentence. Text that is blank would become
// a lone ".", so the caller tests for that first.
std::string as_sentence(std::string_view text) {
    std::string out = trim(text);
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out + ".";
}

// A marker that was never set counts as not lit.
bool lit(const std::optional<bool>& flag) { return flag.value_or(false); }

}  // namespace

std::string_view surface_sentence(std::string_view surface) {
    return keyed(SURFACES, to_lower_ascii(surface)).value_or("");
}

std::vector<std::string> why_lines_from(const HoldFacts& facts) {
    std::vector<std::string> lines;
    // The surface sentence goes in first and the plain line second, so both keep their places and
    // the checks share the two to four that are left.
    if (const std::string_view surface = surface_sentence(facts.check_surface); !surface.empty())
        lines.emplace_back(surface);
    if (!trim_view(facts.plain).empty()) add_once(lines, as_sentence(facts.plain));
    // The surface and the plain line are left out of this text, so a word that stands only in the
    // caller's note lights no check. match_script does read both.
    Blob blob;
    blob.add(facts.why_held);
    blob.add(facts.rails);
    blob.add(facts.moment_signals);
    for (std::string_view value :
         {std::string_view(facts.reason), std::string_view(facts.script_id),
          std::string_view(facts.clipboard_shape), std::string_view(facts.check_line),
          std::string_view(facts.scam_why)})
        blob.add(value);
    // Example: with surface "link", plain line "Wait" and the words "urgent otp sideload", the
    // surface sentence and "Wait." come first, then the sideload and otp rows fill the four
    // places. The urgent row stands later in the table and is dropped, whatever order the words
    // came in.
    for (const WhyCheck& check : WHY_CHECKS) {
        if (lines.size() >= WHY_LINES_MAX) break;
        if (blob.any(check.fragments)) add_once(lines, std::string(check.sentence));
    }
    if (lines.size() > WHY_LINES_MAX) lines.resize(WHY_LINES_MAX);
    return lines;
}

std::optional<std::string> match_script(const HoldFacts& facts) {
    const std::string script = to_lower_ascii(facts.script_id);
    // An id the table knows settles the answer before any words are read. An unknown id falls
    // through to the rules, where its text still counts: "remote_pay_v2" holds both "remote" and
    // "pay" and can pick remote_money.
    if (auto named = keyed(SCRIPT_LINES, script)) return std::string(*named);
    // Not the same mix as in why_lines_from: the surface and plain line are in, while the
    // clipboard shape, check line and scam_why are out.
    Blob blob;
    blob.add(facts.why_held);
    blob.add(facts.rails);
    blob.add(facts.moment_signals);
    blob.add(facts.reason);
    blob.add(facts.check_surface);
    blob.add(facts.plain);
    blob.add(facts.script_id);
    const std::string surface = to_lower_ascii(facts.check_surface);
    const bool lookalike = blob.any({"lookalike", "punycode", "clone", "ip_literal"});
    const bool pay = surface == "pay" || blob.any({"gift", "crypto", "wire", "pay", "money"});
    const bool download = surface == "download" || blob.any({"download", "installer"});
    const bool remote = blob.has("remote");
    // The two words may come from different values, say "gift" in a rail and "clipboard" in a
    // signal.
    const bool pasted_gift =
        blob.has("clipboard_gift") || (blob.has("gift") && blob.has("clipboard"));
    // "code" is too common to count alone, so it needs "clipboard" beside it; "otp" is enough by
    // itself.
    const bool pasted_code = blob.has("otp") || (blob.has("clipboard") && blob.has("code"));
    const bool chain = surface == "chain" || blob.has("chain") || script == "chain_walkthrough";
    const bool hiding = blob.any({"short_hide", "redirect", "shortener"});
    const bool brand_echo = blob.any({"brand_echo", "brand_mismatch"});
    const bool sensor = blob.has("sensor");

    // The first rule that holds wins. With "remote", "lookalike" and "gift" all present,
    // remote_money and lookalike_pay both hold, and remote_money is returned. support_theatre is
    // reached only when no pay word was found, as remote with pay has already matched above.
    const std::pair<bool, std::string_view> rules[] = {
        {chain, "chain_walkthrough"},
        {blob.any({"kit_warn", "kit_face", "investment_rush"}), "kit_warn"},
        {remote && pay, "remote_money"},
        {lookalike && download, "lookalike_download"},
        {lookalike && pay, "lookalike_pay"},
        {pasted_gift && pay, "clipboard_gift_cash"},
        {pasted_code, "clipboard_otp"},
        {hiding, "redirect_hide"},
        {brand_echo, "brand_echo_fail"},
        {remote && blob.any({"support", "verify"}), "support_theatre"},
        {sensor && (pay || lookalike || remote), "sensor_rush"},
    };
    for (const auto& [holds, id] : rules) {
        // The lookup is dereferenced without a test, so each id in the rules must have a row in
        // SCRIPT_LINES.
        if (holds) return std::string(*keyed(SCRIPT_LINES, id));
    }
    return std::nullopt;
}

std::vector<std::string> marker_phrases(const std::optional<moment::PageMarkers>& markers) {
    std::vector<std::string> phrases;
    if (!markers || lit(markers->could_not_see)) return phrases;
    // Listed by priority, since only the first MARKER_PHRASES_MAX phrases stay. password_form and
    // login_copy share a phrase, which add_once keeps once: with urgent, password, login, money,
    // gift and crypto lit, the result is hurry, sign in, payment and gift cards, and crypto is
    // cut.
    const std::pair<const std::optional<bool>*, std::string_view> lit_phrases[] = {
        {&markers->urgent_copy, "pushing you to hurry"},
        {&markers->password_form, "asking you to sign in"},
        {&markers->login_copy, "asking you to sign in"},
        {&markers->money_copy, "talking about payment"},
        {&markers->gift_copy, "pushing gift cards"},
        {&markers->crypto_copy, "pushing crypto"},
        {&markers->wire_copy, "pushing a wire or transfer"},
        {&markers->remote_copy, "talking about remote access"},
        {&markers->download_copy, "pushing a download"},
        {&markers->brand_mismatch, "The name does not match the real brand"},
    };
    for (const auto& [flag, phrase] : lit_phrases) {
        if (lit(*flag)) add_once(phrases, std::string(phrase));
    }
    if (phrases.size() > MARKER_PHRASES_MAX) phrases.resize(MARKER_PHRASES_MAX);
    return phrases;
}

std::string page_saw_line(SawSource source, const std::optional<moment::PageMarkers>& markers,
                          std::string_view reach_depth) {
    const bool screen = source == SawSource::screen;
    // For a public look the depth decides first: could_not_see wins even when markers are lit. A
    // screen look ignores the depth and relies on its markers alone.
    if (!screen && reach_depth == DEPTH_COULD_NOT_SEE) return std::string(COULD_NOT_SEE_PUBLIC);
    if (screen && (!markers || lit(markers->could_not_see)))
        return std::string(COULD_NOT_SEE_SCREEN);
    const std::vector<std::string> phrases = marker_phrases(markers);
    // Nothing lit: the screen stays silent, while a public look still says how far it reached. Any
    // depth other than public_page is worded as a look at the name only.
    if (phrases.empty()) {
        if (screen) return {};
        return std::string(reach_depth == DEPTH_PUBLIC_PAGE ? REACH_PUBLIC : REACH_NAME);
    }
    std::string text = phrases.front();
    // Joins all but the last phrase with commas, then adds the last after ", and ". Three phrases
    // give "pushing you to hurry, asking you to sign in, and pushing crypto"; two also get the
    // comma.
    if (phrases.size() > 1) {
        text.clear();
        for (std::size_t i = 0; i + 1 < phrases.size(); ++i) {
            if (i > 0) text += ", ";
            text += phrases[i];
        }
        text += ", and " + phrases.back();
    }
    return screen ? "On the screen Kiv saw something " + text + "."
                  : "The public page is " + text + ".";
}

std::string name_date_line(const std::optional<sense::NameDate>& name_date) {
    if (!name_date) return {};
    // Both the seen flag and an age are needed. A date seen without an age falls through to the
    // miss test, and then to an empty line.
    if (name_date->seen && name_date->age_days) {
        const std::int64_t days = *name_date->age_days;
        // Up to 30 days the age is given in days; from 31 it is whole months of 30 days, rounded
        // down, so 95 days reads as 3 months.
        if (days < 31) return "This name is " + std::to_string(days) + " days old.";
        return "This name is " + std::to_string(std::max<std::int64_t>(1, days / 30)) +
               " months old.";
    }
    if (name_date->miss) return "Kiv could not see this name's date.";
    return {};
}

}  // namespace kiv::act::ask_kiv
