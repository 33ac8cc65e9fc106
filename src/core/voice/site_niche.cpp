/*
 * Guesses what a site is built for by searching its host, its title and page text, and its page
 * functions for cue words. `classify` cleans the inputs, tests each cue row once, and reorders the
 * hits by rank so that the first becomes the niche. It also asks page_stack_hint what the page is
 * built with, a separate search that has no say in the niche. The compiled patterns are shared by
 * later calls and are not changed after they are built.
 */
#include "core/voice/site_niche.h"

#include <algorithm>
#include <array>
#include <memory>

#include <re2/re2.h>

#include "common/host_name.h"
#include "common/text.h"

namespace kiv::voice {
namespace {

constexpr std::size_t HINT_MAX = 80;

// Highest first.
constexpr std::array<std::string_view, 6> INTENT_ORDER = {"remote_help", "gift",     "crypto",
                                                          "bankish",     "download", "shop"};

// One intent's cues. Host cues are substrings of the host; in text cues "\s*" lets a space be
// any run of white space or none. A page function word also proves the intent.
struct CueRow {
    // Must be spelled as in INTENT_ORDER: classify copies intents out through that list, so an
    // intent missing there would show up in `why` but not in `intents`.
    std::string_view intent;
    std::string_view why;
    std::string_view host_cues;
    std::string_view text_cues;
    // Unused slots hold "". They match nothing only because classify drops empty function names
    // before testing.
    std::array<std::string_view, 2> functions;
};

// In test order.
constexpr std::array<CueRow, 6> CUES = {{
    {"crypto",
     "crypto_cues",
     R"(binance|coinbase|kraken|blockchain|metamask|phantom|solana|ethereum|bitcoin|btc|eth)"
     R"(|wallet|uniswap|opensea|nft|crypto\.com)",
     R"(wallet|seed\s*phrase|private\s*key|crypto|bitcoin|ethereum|metamask|connect\s*wallet)",
     {"crypto", ""}},
    {"remote_help",
     "remote_cues",
     R"(anydesk|teamviewer|rustdesk|ultraviewer|splashtop|remotepc)"
     R"(|logmein)",
     R"(anydesk|teamviewer|remote\s*access|remote\s*desktop|quick\s*assist)",
     {"remote", ""}},
    {"gift",
     "gift_cues",
     R"(itunes|steamcommunity|steam.*card|gift.?card)",
     R"(gift\s*card|itunes|steam\s*card|prepaid\s*card)",
     {"", ""}},
    {"bankish",
     "bank_cues",
     R"(bank|chase|wellsfargo|barclays|hsbc|lloyds|natwest|revolut|monzo|gtbank|opay|palmpay)"
     R"(|kuda|paypal|stripe|checkout|westernunion\.com)",
     R"(internet\s*banking|account\s*number|routing|iban|swift|wire\s*transfer|sort\s*code)",
     {"money", "card"}},
    {"download",
     "download_cues",
     R"(download|installer|setup|softonic|filehippo|get\.adobe)",
     R"(download\s+(?:chrome|edge|firefox|setup)|install\s+now|\.exe|chromeinstaller)",
     {"download", ""}},
    {"shop",
     "shop_cues",
     R"(shop|store|amazon|ebay|etsy|walmart|jumia|konga|aliexpress)",
     R"(add\s*to\s*cart|buy\s*now|checkout|shipping)",
     {"", ""}},
}};

// Held by pointer because an RE2 object cannot be copied.
struct CompiledCues {
    std::unique_ptr<RE2> host;
    std::unique_ptr<RE2> text;
};

// Page text reaches the patterns in its own case, so they have to ignore case themselves.
std::unique_ptr<RE2> case_blind(std::string_view pattern) {
    RE2::Options options;
    options.set_case_sensitive(false);
    return std::make_unique<RE2>(pattern, options);
}

// Built on the first call; C++ makes that initialization run once even when threads race for it.
// Entry i belongs to CUES[i], and classify relies on the two sharing an index.
const std::array<CompiledCues, CUES.size()>& compiled_cues() {
    static const std::array<CompiledCues, CUES.size()> compiled = [] {
        std::array<CompiledCues, CUES.size()> out;
        for (std::size_t i = 0; i < CUES.size(); ++i) {
            out[i] = {case_blind(CUES[i].host_cues), case_blind(CUES[i].text_cues)};
        }
        return out;
    }();
    return compiled;
}

std::string niche_host(std::string_view host) {
    std::string name = to_lower_ascii(trim_view(host));
    while (!name.empty() && name.back() == '.') name.pop_back();
    return std::string(strip_www(name));
}

// Names are compared whole and case-sensitively with both slots, so "card" proves bankish but
// "Card" does not.
bool has_function(const std::vector<std::string>& functions, const CueRow& row) {
    return std::any_of(functions.begin(), functions.end(), [&](const std::string& function) {
        return std::find(row.functions.begin(), row.functions.end(), function) !=
               row.functions.end();
    });
}

std::string hint_of(std::string_view text) { return utf8_prefix(trim(text), HINT_MAX); }

}  // namespace

Json SiteNiche::to_json() const {
    return {{"niche", niche},
            {"intents", intents},
            {"why", why},
            {"functions", functions},
            {"page_stack_hint", page_stack_hint},
            {"host", host}};
}

SiteNiche classify(std::string_view host, std::string_view body, std::string_view title,
                   const std::vector<std::string>& functions) {
    SiteNiche out;
    out.host = niche_host(host);
    std::string text(title);
    // Title and body are searched as one text, so a cue can start in one and end in the other:
    // title "Gift" and body "card" match the gift row.
    text += ' ';
    text += body;
    // Dropping empty names is needed for the tests below: an "" would equal the blank slots in
    // CUES and prove gift or shop without any cue.
    for (const std::string& function : functions) {
        if (!function.empty()) out.functions.push_back(function);
    }

    const auto& compiled = compiled_cues();
    std::vector<std::string_view> found;
    for (std::size_t i = 0; i < CUES.size(); ++i) {
        // One proof of the three is enough, and the cheaper host test comes first, so a host hit
        // skips the search through the page text.
        const bool hit = (!out.host.empty() && RE2::PartialMatch(out.host, *compiled[i].host)) ||
                         RE2::PartialMatch(text, *compiled[i].text) ||
                         has_function(out.functions, CUES[i]);
        if (!hit) continue;
        found.push_back(CUES[i].intent);
        out.why.emplace_back(CUES[i].why);
    }
    // Hits were gathered in test order and are copied out here in rank order. For the title
    // "crypto remote desktop" the intents are remote_help, crypto, while `why` keeps crypto_cues,
    // remote_cues.
    for (const std::string_view intent : INTENT_ORDER) {
        if (std::find(found.begin(), found.end(), intent) != found.end()) {
            out.intents.emplace_back(intent);
        }
    }
    if (!out.intents.empty()) out.niche = out.intents.front();
    out.page_stack_hint = page_stack_hint(body);
    return out;
}

std::string page_stack_hint(std::string_view body) {
    // A tag may put its attributes in either order, so there is one pattern for name before
    // content and one for the reverse. "[^>]*" keeps each match inside a single tag.
    static const RE2 name_first(
        R"((?i)<meta\b[^>]*\bname\s*=\s*["']?generator["']?[^>]*\bcontent\s*=\s*["']([^"']*)["'])");
    static const RE2 content_first(
        R"((?i)<meta\b[^>]*\bcontent\s*=\s*["']([^"']*)["'][^>]*\bname\s*=\s*["']?generator\b)");
    // Leftmost match; at one place the word listed first wins.
    static const RE2 stack_word(
        R"((?i)(wordpress|shopify|squarespace|webflow|react|next\.js|vue\.js|cloudflare|netlify)"
        R"(|vercel|wix\.com|surge\.sh|github\.io))");
    // The searches stop at the first match, so a generator tag wins over a stack word that comes
    // earlier in the page.
    std::string found;
    if (RE2::PartialMatch(body, name_first, &found) ||
        RE2::PartialMatch(body, content_first, &found) ||
        RE2::PartialMatch(body, stack_word, &found)) {
        return hint_of(found);
    }
    return {};
}

std::string soft_label(std::string_view niche) {
    struct Label {
        std::string_view niche;
        std::string_view label;
    };
    static constexpr std::array<Label, 6> LABELS = {{{"crypto", "crypto"},
                                                     {"bankish", "banking or pay"},
                                                     {"gift", "gift cards"},
                                                     {"remote_help", "remote help"},
                                                     {"download", "downloads"},
                                                     {"shop", "shopping"}}};
    // The table's keys are lower case, so "Bankish" still finds "banking or pay".
    const std::string word = to_lower_ascii(niche);
    for (const Label& row : LABELS) {
        if (word == row.niche) return std::string(row.label);
    }
    return "this kind of page";
}

}  // namespace kiv::voice
