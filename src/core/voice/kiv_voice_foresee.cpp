// The page purpose notice: what a page is built for, from its functions, niche and surface.
#include <array>

#include "common/text.h"
#include "core/voice/kiv_voice_notices.h"
#include "core/voice/kiv_voice_text.h"
#include "core/voice/site_niche.h"

namespace kiv::voice {
namespace {

using voice_text::cat;

// Pairs a function word with the phrase that goes after "is built for" in the notice, which is why
// each name carries its own article where it needs one.
struct FunctionName {
    std::string_view word;
    std::string_view name;
};

constexpr std::array<FunctionName, 8> FUNCTION_NAMES{{
    {"password", "a password ask"},
    {"login", "a login"},
    {"money", "a money ask"},
    {"card", "a card form"},
    {"remote", "someone else on this PC"},
    {"download", "a download ask"},
    {"urgent", "urgency"},
    {"prize", "a prize rush"},
}};

// Limits how many phrases the notice lists, not how many input words are read.
constexpr std::size_t FUNCTIONS_NAMED = 3;

// Expects a word already trimmed and lower-cased. An unknown word gives an empty view, which
// named_functions takes as a sign to skip it.
std::string_view soft_name(std::string_view word) {
    for (const auto& row : FUNCTION_NAMES) {
        if (row.word == word) return row.name;
    }
    return {};
}

// The soft names of the first three named functions, joined with ", "; a repeated word is
// named again.
std::string named_functions(std::span<const std::string> functions) {
    std::string names;
    std::size_t count = 0;
    for (const auto& function : functions) {
        // The lowered word is a temporary, but the view returned by soft_name points into the
        // static table, so it is still valid on the next lines.
        const std::string_view name = soft_name(to_lower_ascii(trim(function)));
        if (name.empty()) continue;
        if (count > 0) names += ", ";
        names += name;
        // Only words with a soft name are counted. "login", "other", "card", "money", "prize"
        // gives "a login, a card form, a money ask" and the loop stops before "prize".
        if (++count == FUNCTIONS_NAMED) break;
    }
    return names;
}

}  // namespace

NoticeCopy foresee_functions(std::string_view domain, std::span<const std::string> functions,
                             std::string_view surface, std::string_view niche) {
    // Kept in a named string because the host view below may point into it and is used until the
    // notice is built.
    const std::string host_text = trim(domain);
    const std::string_view host = voice_text::or_else(host_text, "this page");
    const std::string names = named_functions(functions);
    // An empty niche and the exact word "unknown" both count as no niche, so neither reaches
    // soft_label.
    const bool has_niche = !niche.empty() && niche != "unknown";
    const std::string label = has_niche ? voice::soft_label(niche) : std::string();

    std::string plain;
    // The branches run from the most specific facts to the least. The surface matters only when
    // there is neither a niche nor a named function: a pay page with a login is worded by its
    // login.
    if (has_niche && !names.empty()) {
        plain = cat({"Hang on. ", host, " sits in ", label, " and is built for ", names,
                     ", before anything bad lands. If it's you, go on."});
    } else if (has_niche) {
        plain = cat({"Hang on. ", host, " is built for ", label,
                     ". Kiv stays with this path. If it's you, go on."});
    } else if (!names.empty()) {
        plain = cat({"Hang on. ", host, " is built for ", names,
                     ", before anything bad lands. If it's you, go on."});
    } else if (surface == "pay") {
        plain = cat({"Hang on. ", host, " is built to take money. If it's you, go on."});
    } else if (surface == "download") {
        plain = cat({"Hang on. ", host, " is built to push a download. If it's you, go on."});
    } else {
        plain = cat({"Hang on. Kiv can see what ", host, " is built to do. If it's you, go on."});
    }
    return {std::string(HOLD_TITLE), plain};
}

}  // namespace kiv::voice
