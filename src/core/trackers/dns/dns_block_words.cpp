#include "core/trackers/dns/dns_block_words.h"

#include <algorithm>

#include "common/hook.h"
#include "common/text.h"
#include "core/check/kiv_voice.h"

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
    const check::ActivityTip tip = check::activity_tip("dns_block", host, category, details);
    return {tip.what, tip.why, check::translate("dns_block", host, category, details)};
}

bool has_text(const Json& details, const char* key) {
    const Json* value = find_member(details, key);
    return value != nullptr && value->is_string() && !value->get<std::string>().empty();
}

}  // namespace

Json soft_block_details(std::string_view host, std::string_view category, const Json& extra,
                        const BlockWordsFn& voice) {
    std::string name = trim(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    std::string kind = to_lower_ascii(trim_view(category));
    if (kind.empty()) kind = "tracker";
    Json details = extra.is_object() ? extra : Json::object();
    {
        try {
            const BlockWords words =
                voice ? voice(name, kind, details) : library_words(name, kind, details);
            details["soft_what"] = words.what.empty() ? fallback_what(name) : words.what;
            details["soft_why"] = words.why.empty() ? fallback_why(name) : words.why;
            details["soft_line"] =
                words.line.empty() ? details["soft_what"].get<std::string>() : words.line;
            return details;
        } catch (...) {
            // Falls through: only what is missing gets the fixed sentences.
            hook::log_failure("dns_resolver", "Block words", name, std::current_exception());
        }
    }
    if (!has_text(details, "soft_what")) details["soft_what"] = fallback_what(name);
    if (!has_text(details, "soft_why")) details["soft_why"] = fallback_why(name);
    if (!has_text(details, "soft_line")) details["soft_line"] = details["soft_what"];
    return details;
}

}  // namespace kiv::trackers

namespace kiv::trackers {
namespace {

bool is_plain_block(const Json& details) {
    return details.is_object() && details.size() == 1 && details.contains("query_type");
}

}  // namespace

BlockWordsMemo::BlockWordsMemo(std::size_t keep, BlockWordsFn voice)
    : voice_(std::move(voice)), kept_(std::max<std::size_t>(keep, 1)) {}

Json BlockWordsMemo::details(std::string_view host, std::string_view category, Json extra) {
    if (category.empty()) category = "tracker";
    if (!is_plain_block(extra)) return soft_block_details(host, category, extra, voice_);
    // Touched even under another category: the sentences made below are kept as the newest.
    if (const Kept* kept = kept_.touch(host); kept != nullptr && kept->category == category) {
        extra["soft_what"] = kept->words.what;
        extra["soft_why"] = kept->words.why;
        extra["soft_line"] = kept->words.line;
        return extra;
    }
    Json details = soft_block_details(host, category, extra, voice_);
    keep(host, category, details);
    return details;
}

void BlockWordsMemo::keep(std::string_view host, std::string_view category, const Json& details) {
    BlockWords words{string_member(details, "soft_what"), string_member(details, "soft_why"),
                     string_member(details, "soft_line")};
    // A host blocked before under another category has its sentences replaced.
    kept_.put(host, Kept{std::string(category), std::move(words)});
}

}  // namespace kiv::trackers
