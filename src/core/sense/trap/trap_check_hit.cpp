// The deception card the trap makes from its own decision, for a check with no page hit.

#include "common/text.h"
#include "core/sense/trap/trap.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::sense {
namespace {

// Turns a trap result into the card a person sees. The fields common to both kinds of card are
// filled first; then a foreseen page takes its words from the voice notices, and anything else
// takes one of four fixed pairs picked by act and surface. Both ways end the plain line with the
// result's alone line.
struct CardWords {
    std::string_view headline;
    std::string_view after_host;  // follows the host in the plain line
};

constexpr CardWords OFF_BROWSER = {"Hang on. This wants you out of the browser",
                                   " is trying to pull you off Chrome. If it's you, go on."};
constexpr CardWords DOWNLOAD = {"Hang on. This download may not be the real one",
                                " doesn't look like the usual place for that. If it's you, go on."};
constexpr CardWords PAY = {"Hang on. This may not be the real place to pay",
                           " doesn't look like the usual place to pay. If it's you, go on."};
constexpr CardWords LINK = {"Hang on. This link may not be the real one",
                            " doesn't match what it claims. If it's you, go on."};

// The act is tested before the surface, so "off_chrome" on a "pay" surface still gives
// OFF_BROWSER. An empty or unlisted surface falls to LINK.
const CardWords& card_words(std::string_view act, std::string_view surface) {
    if (act == "off_chrome") return OFF_BROWSER;
    if (surface == "download") return DOWNLOAD;
    if (surface == "pay") return PAY;
    return LINK;
}

// {"a", "b"} gives "a,b"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ',';
        out += word;
    }
    return out;
}

}  // namespace

sense::DeceptionHit trap_check_hit(std::string_view host_text, const TrapResult& result) {
    const std::string host = trap_host(host_text);
    sense::DeceptionHit hit;
    hit.kind = "deception";
    hit.domain = host;
    hit.who = host;
    hit.glass = false;
    hit.why = joined(result.reasons);
    hit.signal = "W1";
    hit.strength = "strong";
    // Filled before the branch below, since both ways of choosing the words read it.
    hit.surface = !result.surface.empty() ? result.surface : std::string("link");
    hit.intents = result.intents;
    hit.you_ip = result.you_ip;
    hit.site_ip = result.site_ip;

    // One of the three signs is enough: a result with functions but another act still gets the
    // foreseen card.
    if (result.act == "foresee" || result.foresee || !result.functions.empty()) {
        const voice::NoticeCopy copy =
            voice::foresee_functions(host, result.functions, hit.surface, result.niche);
        hit.headline = !copy.headline.empty() ? copy.headline : std::string("Hang on");
        // The outer trim drops the joining space when the copy's line or the alone line is empty.
        hit.plain = trim(copy.plain + " " + trim(result.alone_line));
        hit.foresee = true;
        hit.functions = result.functions;
        hit.niche = !result.niche.empty() ? result.niche : std::string("unknown");
        hit.page_stack_hint = result.page_stack_hint;
        return hit;
    }
    const CardWords& words = card_words(result.act, hit.surface);
    hit.headline = words.headline;
    hit.plain = trim(host + std::string(words.after_host) + " " + trim(result.alone_line));
    return hit;
}

}  // namespace kiv::sense
