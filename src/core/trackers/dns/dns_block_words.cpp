/*
 * Produces the three sentences shown for a blocked DNS name. BlockWordsMemo::words first looks for
 * sentences kept for the host, and otherwise calls soft_block_words, which cleans up its input,
 * asks the injected voice or the voice library, and fills whatever came back empty with fixed
 * text. Only plain blocks pass through the memo, whose table has no lock.
 */
#include "core/trackers/dns/dns_block_words.h"

#include <algorithm>

#include "common/hook.h"
#include "common/text.h"
#include "core/voice/kiv_voice.h"

namespace kiv::trackers {
namespace {

std::string fallback_what(const std::string& host) {
    return host.empty() ? std::string("Trackers.") : "Stopped a tracker. " + host + ".";
}

std::string fallback_why(const std::string& host) {
    return "This PC tried to reach " + (host.empty() ? std::string("a tracking address") : host) +
           ". Kiv blocked the name lookup so that tracker couldn't load or send data from here.";
}

BlockWords library_words(std::string_view host, std::string_view category, const Json& details) {
    const voice::ActivityTip tip = voice::activity_tip("dns_block", host, category, details);
    return {tip.what, tip.why, voice::translate("dns_block", host, category, details)};
}

}  // namespace

BlockWords soft_block_words(std::string_view host, std::string_view category, const Json& facts,
                            const BlockWordsFn& voice) {
    std::string name = trim(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    // " Malware " becomes "malware"; a blank category becomes "tracker".
    std::string kind = to_lower_ascii(trim_view(category));
    if (kind.empty()) kind = "tracker";
    const Json details = facts.is_object() ? facts : Json::object();
    BlockWords words;
    try {
        words = voice ? voice(name, kind, details) : library_words(name, kind, details);
    } catch (...) {
        // Only what the facts do not say yet gets the fixed sentences.
        hook::log_failure("dns_resolver", "Block words", name, std::current_exception());
        words = {string_member(details, "soft_what"), string_member(details, "soft_why"),
                 string_member(details, "soft_line")};
    }
    if (words.what.empty()) words.what = fallback_what(name);
    if (words.why.empty()) words.why = fallback_why(name);
    // Comes after the two fallbacks, so it copies a `what` that is already filled.
    if (words.line.empty()) words.line = words.what;
    return words;
}

// A keep of 0 is raised to 1, so the table can hold at least one host.
BlockWordsMemo::BlockWordsMemo(std::size_t keep, BlockWordsFn voice)
    : voice_(std::move(voice)), kept_(std::max<std::size_t>(keep, 1)) {}

BlockWords BlockWordsMemo::words(std::string_view host, std::string_view category,
                                 const flow::DnsFacts& facts) {
    // Done before the lookup, so "" and "tracker" share one kept entry.
    if (category.empty()) category = "tracker";
    if (facts.cloak || facts.words)
        return soft_block_words(host, category, facts.to_json(), voice_);
    // Touched even under another category: the sentences made below are kept as the newest.
    if (const Kept* kept = kept_.touch(host); kept != nullptr && kept->category == category)
        return kept->words;
    // Host and category are stored as the caller spelled them, while soft_block_words trims and
    // lower-cases its own copies. "Tracker" after "tracker" therefore counts as another category
    // and is worded again.
    BlockWords words = soft_block_words(host, category, facts.to_json(), voice_);
    keep(host, category, words);
    return words;
}

void BlockWordsMemo::keep(std::string_view host, std::string_view category,
                          const BlockWords& words) {
    // A host blocked before under another category has its sentences replaced.
    kept_.put(host, Kept{std::string(category), words});
}

}  // namespace kiv::trackers
