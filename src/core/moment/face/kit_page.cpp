/*
 * Raw page or screen text is turned into small findings by pattern searches and plain scans, with
 * no HTML parser and no state beyond the compiled patterns. Each reader first cuts its text with
 * capped. Yes-or-no questions then run one partial match, while lists and counts go through
 * each_capture, which hands every match to a callback that can stop the walk. Hosts and paths are
 * brought to one form by the kit_hosts functions before they are compared. The layout fingerprint
 * feeds the hash that the layout memory stores.
 */
#include "core/moment/face/kit_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include <re2/re2.h>

#include "common/crypto.h"
#include "common/text.h"
#include "core/moment/face/kit_hosts.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::moment::page_face {
namespace {

// The result is a view into the caller's text, not a copy, and so are the matches taken from it;
// the page must outlive them.
std::string_view capped(std::string_view text) { return text.substr(0, PAGE_BYTES_MAX); }

// Like the other patterns here, this one is a function-local static: it is compiled on the first
// call, and the language makes that first call safe across threads.
const RE2& countdown() {
    static const RE2 pattern(
        R"((?i)expires?\s*in|expir(?:es|ing)\s+in|countdown)"
        R"(|only\s+\d+\s+(?:minutes?|mins?|seconds?|hours?)\s+left|time\s+left|hurry)"
        R"(|offer\s+ends|act\s+fast|last\s+chance|limited\s+spots?|\d+\s*[- ]day\s+cancel)");
    return pattern;
}

const RE2& expiry() {
    static const RE2 pattern(R"((?i)expires?\s*in)");
    return pattern;
}

// Stock counts belong here and time counts to countdown: "only 3 left" matches this pattern, while
// "only 3 minutes left" matches only that one, because there a unit must follow the number.
const RE2& sale_clock() {
    static const RE2 pattern(
        R"((?i)only\s+\d+\s+left|sale\s+ends|while\s+stocks?\s+last|limited\s+time\s+offer)"
        R"(|%\s*off|ends\s+midnight)");
    return pattern;
}

const RE2& money_ask() {
    static const RE2 pattern(
        R"((?i)pay\s*now|gift\s*card|crypto\s*wallet|iban|wire\s*transfer|confirm\s*payment)"
        R"(|subscribe\s*now|start\s*(?:your\s*)?trial|then\s*\$\d+|personal\s*coach)"
        R"(|in[- ]app\s*purchase|earn\s*(?:cash|money)|withdraw\s*to)");
    return pattern;
}

// The quotes must pair up and the value must match whole, so name="password2" does not count. The
// name alternative is not tied to an input tag.
const RE2& password_input() {
    static const RE2 pattern(
        R"re((?i)<input[^>]+type=(?:"password"|'password')|name=(?:"(?:password|passwd|pass)"|'(?:password|passwd|pass)'))re");
    return pattern;
}

// The word boundaries keep "signing" out, while the optional space lets both "signin" and "sign
// in" through.
const RE2& screen_password() {
    static const RE2 pattern(R"((?i)\b(?:password|passwd|sign\s*in|log\s*in)\b)");
    return pattern;
}

// The group around the tag is there for each_capture, which needs something to capture even when
// the caller only counts.
const RE2& form_tag() {
    static const RE2 pattern(R"((?i)(<form\b))");
    return pattern;
}

const RE2& input_type() {
    static const RE2 pattern(R"re((?i)<input\b[^>]*?\btype\s*=\s*["']([^"']*)["'])re");
    return pattern;
}

const RE2& class_attribute() {
    static const RE2 pattern(R"re((?i)\bclass\s*=\s*["']([^"']*)["'])re");
    return pattern;
}

// Generators, stock-photo and placeholder hosts and one shop image host beside the spelled-out
// generator names.
const RE2& ai_picture() {
    static const RE2 pattern(
        R"((?i)midjourney|stablediffusion|stable[-_]?diffusion|dall[-_]?e|ai[-_]?generat)"
        R"(|/generated/|generated[-_]?img|product[-_]?(?:hero|shot)[-_]?\d)"
        R"(|lexica\.art|shutterstock\.com|istockphoto\.com|placehold\.co|placeholder\.com)"
        R"(|picsum\.photos|dummyimage\.com|cdn\.shopify\.com)");
    return pattern;
}

const RE2& img_tag() {
    static const RE2 pattern(R"((?i)(<img\b[^>]*>))");
    return pattern;
}

// An empty alt still matches here, whereas img_src needs at least one character.
const RE2& img_alt() {
    static const RE2 pattern(R"re((?i)\balt\s*=\s*["']([^"']*)["'])re");
    return pattern;
}

const RE2& img_src() {
    static const RE2 pattern(R"re((?i)\b(?:data-)?src\s*=\s*["']([^"']+)["'])re");
    return pattern;
}

// The boundaries at both ends make the match a whole word: a 90-character token is passed over,
// not cut down to a piece of wallet length.
const RE2& wallet_btc() {
    static const RE2 pattern(R"(\b((?:bc1|[13])[a-zA-HJ-NP-Z0-9]{25,62})\b)");
    return pattern;
}

const RE2& wallet_eth() {
    static const RE2 pattern(R"(\b(0x[a-fA-F0-9]{40})\b)");
    return pattern;
}

const RE2& miner() {
    static const RE2 pattern(
        R"((?i)coinhive|cryptonight|webmine|mine\.js|wasmminer|cryptoloot|deepminer|coin-hive)"
        R"(|jsecoin|miner\.start|throttleminer|minexmr\.com)");
    return pattern;
}

const RE2& outbound_link() {
    static const RE2 pattern(R"re((?i)\b(?:href|src|action)\s*=\s*["'](https?://[^"'\s>]+))re");
    return pattern;
}

// The pattern must have a capture group and must consume at least one character per match, since
// FindAndConsume moves the input on by what it matched and an empty match would loop forever. The
// callback returns true to go on and false to stop. The view it gets points into `text`.
template <class Each>
void each_capture(std::string_view text, const RE2& pattern, Each&& each) {
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece captured;
    while (RE2::FindAndConsume(&input, pattern, &captured)) {
        if (!each(std::string_view(captured.data(), captured.size()))) return;
    }
}

bool all_hex(std::string_view text) {
    return std::ranges::all_of(
        text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool plausible_wallet(std::string_view word) {
    if (starts_with_ci(word, "0x")) return word.size() == 42 && all_hex(word.substr(2));
    if (starts_with_ci(word, "bc1")) return word.size() >= 14;
    if (word.starts_with('1') || word.starts_with('3')) {
        constexpr std::array<std::size_t, 6> digest_sizes = {32, 33, 40, 41, 64, 65};
        if (all_hex(word.substr(1)) &&
            std::ranges::find(digest_sizes, word.size()) != digest_sizes.end()) {
            return false;
        }
        if (word.find_first_of("0OIl") != std::string_view::npos) return false;
        return word.size() >= 26 && word.size() <= 62;
    }
    return false;
}

// Expects text already trimmed and lower-cased. A missing alt arrives as empty text and so counts
// as generic, as does "product 12" through the prefix.
bool generic_alt(std::string_view alt) {
    return alt.empty() || alt == "product" || alt == "image" || alt == "photo" || alt == "item" ||
           alt == "picture" || alt.starts_with("product");
}

}  // namespace

DeadlineRead deadline_from_text(std::string_view text) {
    const std::string_view page = capped(text);
    const bool expires = RE2::PartialMatch(page, expiry());
    const bool urgent = RE2::PartialMatch(page, countdown());
    // Joining the two results keeps one rule for the facts: expires_in is never set without
    // urgent, even if the countdown pattern is later changed.
    return {.deadline = {.urgent = urgent || expires, .expires_in = expires},
            .sale = RE2::PartialMatch(page, sale_clock())};
}

// Sets make the input types and classes sorted and free of repeats, so reordering the markup does
// not change the result; forms are counted with repeats. One form with inputs of type "text" and
// "PASSWORD" and a class of "b a" gives "1|password,text|a b". A page with none of these gives
// "0||", never empty text.
std::string layout_fingerprint(std::string_view html) {
    const std::string_view page = capped(html);
    std::set<std::string> types;
    each_capture(page, input_type(), [&](std::string_view type) {
        types.insert(to_lower_ascii(type));
        return true;
    });
    std::set<std::string> classes;
    each_capture(page, class_attribute(), [&](std::string_view value) {
        std::size_t at = 0;
        while (at < value.size()) {
            // The last token has no space after it, so the end is clamped to the value's size;
            // `at` then passes the size and the loop ends. Doubled spaces give empty tokens, which
            // are skipped.
            const std::size_t end = std::min(value.find_first_of(" \t\r\n\f", at), value.size());
            std::string token = to_lower_ascii(trim_view(value.substr(at, end - at)));
            if (!token.empty()) classes.insert(std::move(token));
            at = end + 1;
        }
        return true;
    });
    std::size_t forms = 0;
    each_capture(page, form_tag(), [&](std::string_view) {
        ++forms;
        return true;
    });

    std::string text = std::to_string(forms) + "|";
    bool first = true;
    for (const std::string& type : types) {
        if (!first) text += ',';
        text += type;
        first = false;
    }
    text += '|';
    std::size_t kept = 0;
    for (const std::string& token : classes) {
        // The cut comes after sorting, so which tokens are kept depends on their spelling and not
        // on their place in the page.
        if (kept == CLASS_TOKENS_MAX) break;
        if (kept++ > 0) text += ' ';
        text += token;
    }
    return text;
}

// These hashes are the keys in the layout memory's file, so a change to the fingerprint's format
// or to this length stops pages from matching the entries already stored.
std::string layout_hash_from_html(std::string_view html) {
    return sha256_hex(layout_fingerprint(html)).substr(0, 32);
}

bool password_field(std::string_view html) {
    return RE2::PartialMatch(capped(html), password_input());
}

bool screen_password_words(std::string_view text) {
    return RE2::PartialMatch(capped(text), screen_password());
}

Take take_from_html(std::string_view html, std::string_view address) {
    // The path is lower-cased, so the literals below must be lower case too. An address with a
    // scheme loses its query here, so "?file=/setup" alone is no download; one without a scheme is
    // searched whole.
    const std::string path = address_path(address);
    Take take{.money = RE2::PartialMatch(capped(html), money_ask()),
              .download = path.find("/download") != std::string::npos ||
                          path.find(".exe") != std::string::npos ||
                          path.find(".msi") != std::string::npos ||
                          path.find(".apk") != std::string::npos ||
                          path.find("/setup") != std::string::npos,
              .password = password_field(html)};
    // Must come after the three flags are set, as it is built from them.
    take.resource = take.money || take.download || take.password;
    return take;
}

// The tests run from cheap to costly: one search over the whole page, then the image tags one by
// one. A page with fewer than two image tags can be positive only through that first search.
bool ai_image_soft(std::string_view html) {
    const std::string_view page = capped(html);
    if (page.empty()) return false;
    if (RE2::PartialMatch(page, ai_picture())) return true;
    std::vector<std::string_view> tags;
    each_capture(page, img_tag(), [&](std::string_view tag) {
        tags.push_back(tag);
        return true;
    });
    if (tags.size() < 2) return false;
    std::size_t generic = 0;
    std::vector<std::string> alts;
    for (std::size_t i = 0; i < tags.size() && i < IMG_TAGS_MAX; ++i) {
        std::string alt;
        const bool has_alt = RE2::PartialMatch(tags[i], img_alt(), &alt);
        alt = to_lower_ascii(trim_view(alt));
        std::string src;
        if (RE2::PartialMatch(tags[i], img_src(), &src) &&
            RE2::PartialMatch(to_lower_ascii(src), ai_picture())) {
            return true;
        }
        if (generic_alt(alt)) ++generic;
        // Only alts with text are compared with each other, so three images all called "blue mug"
        // count as the same even beside a fourth without an alt.
        if (has_alt && !alt.empty()) alts.push_back(std::move(alt));
    }
    if (alts.size() >= 3 &&
        std::ranges::all_of(alts, [&](const std::string& alt) { return alt == alts.front(); })) {
        return true;
    }
    // With 4 to 7 images the floor of three generic alts decides; from 8 on it is half of them, so
    // 10 images need 5.
    return tags.size() >= 4 && generic >= std::max<std::size_t>(3, tags.size() / 2);
}

std::vector<std::string> wallets_from_text(std::string_view text, std::size_t limit) {
    const std::size_t most = std::max<std::size_t>(1, limit);
    const std::string_view page = capped(text);
    std::vector<std::string> found;
    std::set<std::string> seen;
    const auto take = [&](std::string_view candidate) {
        if (!plausible_wallet(candidate)) return true;
        // The case of a hex address does not change which address it is, so two spellings of one
        // count once. In the other forms case can matter, so those are compared as written. The
        // result keeps the first spelling found.
        std::string key =
            starts_with_ci(candidate, "0x") ? to_lower_ascii(candidate) : std::string(candidate);
        if (seen.insert(std::move(key)).second) found.emplace_back(candidate);
        return found.size() < most;
    };
    each_capture(page, wallet_btc(), take);
    // The check is needed because `take` adds a wallet before it tests the limit: with the list
    // already full, a second walk would put one too many in it.
    if (found.size() < most) each_capture(page, wallet_eth(), take);
    return found;
}

bool miner_lit(std::string_view text) { return RE2::PartialMatch(capped(text), miner()); }

std::vector<std::string> outbound_http_hosts(std::string_view html, std::string_view page_host,
                                             std::size_t limit) {
    const std::size_t most = std::max<std::size_t>(1, limit);
    const std::string own = norm_host(page_host);
    std::vector<std::string> hosts;
    std::set<std::string, std::less<>> judged;
    each_capture(capped(html), outbound_link(), [&](std::string_view link) {
        if (!judged.emplace(link_authority(link)).second) return true;
        std::string host = host_from_url(link);
        if (host.empty() || std::ranges::find(hosts, host) != hosts.end()) return true;
        if (same_site(own, host) || sense::is_safe_tail(host)) return true;
        hosts.push_back(std::move(host));
        return hosts.size() < most;
    });
    return hosts;
}

std::size_t word_count(std::string_view text) {
    // A plain scan: one pattern search per word would cost thousands of searches a page.
    std::size_t count = 0;
    std::size_t run = 0;
    for (const char c : capped(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // Counting at exactly the third letter gives each run one count however long it grows,
            // and needs no closing step at the end of the text: "to buy kits" gives 2.
            if (++run == 3) ++count;
        } else {
            run = 0;
        }
    }
    return count;
}

bool long_url(std::string_view address) {
    const std::string_view text = trim_view(address);
    const std::size_t scheme = text.find("://");
    if (scheme == std::string_view::npos) return false;
    const std::string_view rest = text.substr(scheme + 3);
    const std::size_t start = rest.find_first_of("/?#");
    if (start == std::string_view::npos) return false;
    const std::string_view tail = rest.substr(start);
    // The leading "/" or "?" is part of the count and the fragment is not, so a slash followed by
    // 79 characters is just long enough.
    return tail.substr(0, tail.find('#')).size() >= 80;
}

}  // namespace kiv::moment::page_face
