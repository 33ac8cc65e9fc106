// The site niche: what a site is built for (crypto, banking or pay, gift cards, remote help,
// downloads, shopping), from cue words in its host name and, when given, its page title, page
// text and the page functions the page-face test found. Looks at nothing but the text it is
// given; the patterns are built once. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::voice {

struct SiteNiche {
    std::string niche = "unknown";       // the highest-ranked intent, else "unknown"
    std::vector<std::string> intents;    // the intents found, highest rank first
    std::vector<std::string> why;        // one cue word per intent found, in test order
    std::vector<std::string> functions;  // the functions given, empty ones dropped
    std::string page_stack_hint;         // what the page is built with, or empty
    std::string host;  // trimmed, lower case, trailing dots and one leading "www." removed

    Json to_json() const;
};

SiteNiche classify(std::string_view host = {}, std::string_view body = {},
                   std::string_view title = {}, const std::vector<std::string>& functions = {});

// The content of the page's generator meta tag, else the earliest page-stack word in the page
// (in the page's own case), trimmed and cut to 80 characters; empty when there is neither.
std::string page_stack_hint(std::string_view body);

// The niche in words for the "built for" line: "banking or pay" for bankish, "this kind of
// page" for unknown or any other word.
std::string soft_label(std::string_view niche);

}  // namespace kiv::voice
