/*
 * Judges a link by its text through two routes. hides_land turns the text into a URL, splits off
 * host and path, and weighs the host's first label against the number and form of the path
 * segments. urls_in_text cuts a sample, decodes it into a LinkScan and runs three finders over it,
 * each answering with the end of a link that starts at a given character. The looser host-and-code
 * finds then have to pass hides_land, so both routes share one idea of a short link.
 */
#include "core/sense/links/link_shape.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/host_name.h"
#include "common/text.h"
#include "core/sense/site/site_reach.h"

namespace kiv::sense {
namespace {

// Compared with the whole first label: "go.acme.example" matches, "gofer.example" does not.
constexpr std::array<std::string_view, 12> SHORT_LABELS = {
    "l", "r", "s", "t", "u", "go", "ln", "to", "cut", "lnk", "link", "click"};

// A first path segment that marks an ordinary page of a shop or a site.
constexpr std::array<std::string_view, 27> PAGE_WORDS = {
    "p",        "dp",       "gp",       "id",       "sku",        "blog",       "cart",
    "docs",     "help",     "item",     "news",     "shop",       "about",      "store",
    "account",  "article",  "catalog",  "contact",  "listing",    "product",    "support",
    "articles", "category", "checkout", "products", "categories", "collections"};

// In characters, not bytes; a longer segment reads as a title, not as a code.
constexpr std::size_t LONG_SEGMENT = 20;

// Letters and digits of any script, counted in characters.
bool is_token(std::string_view text, int least, int most) {
    // Compiled once, on the first call. The length is checked apart from the pattern, so one
    // pattern serves different limits.
    static const RE2 token("[\\pL\\pN]+");
    const std::size_t length = utf8_length(text);
    return length >= static_cast<std::size_t>(least) && length <= static_cast<std::size_t>(most) &&
           RE2::FullMatch(text, token);
}

// Empty segments are dropped: "a//b/" gives "a" and "b". The parts are views into `path` and live
// no longer than its text.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (!segment.empty()) out.push_back(segment);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

std::string_view first_label(std::string_view host) { return host.substr(0, host.find('.')); }

// ---- Scanning a text for links, character by character ----

struct Character {
    std::size_t at = 0;  // byte offset
    char32_t value = 0;
};

// Keeps the byte offset of each character, so the finders can count in characters and still cut
// the exact bytes. next_code_point shortens `text` from the front, so the offset is taken before
// it.
std::vector<Character> characters(std::string_view text) {
    std::vector<Character> out;
    const std::size_t size = text.size();
    while (!text.empty()) {
        const std::size_t at = size - text.size();
        out.push_back({at, next_code_point(text)});
    }
    return out;
}

// The run ends at 0x200A, so the zero-width space 0x200B does not end a link.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii_alnum(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A word character in the wide sense; letters of other scripts count.
bool is_word(char32_t c) { return is_ascii_alnum(c) || c == '_' || (c >= 0x80 && !is_space(c)); }

bool ends_link(char32_t c) { return is_space(c) || c == '<' || c == '>' || c == '"' || c == '\''; }

// Holds a view of the text, not a copy: the text must outlive the scan. Positions are character
// indexes; text() turns them into byte offsets.
class LinkScan {
public:
    explicit LinkScan(std::string_view text) : text_(text), chars_(characters(text)) {}

    std::size_t size() const { return chars_.size(); }

    // The link may start at `i`: nothing word-like, no dot and no slash right before it.
    bool free_before(std::size_t i) const {
        if (i == 0) return true;
        const char32_t c = chars_[i - 1].value;
        return !is_word(c) && c != '.' && c != '/';
    }

    // `word` must be lower case, since only the scanned side is folded.
    bool matches_ci(std::size_t i, std::string_view word) const {
        if (i + word.size() > chars_.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            const char32_t c = chars_[i + k].value;
            // Characters outside ASCII never match, which also keeps the argument of tolower in
            // its valid range.
            if (c >= 0x80 || std::tolower(static_cast<int>(c)) != word[k]) return false;
        }
        return true;
    }

    // The end of the link characters from `i` on.
    std::size_t link_end(std::size_t i) const {
        while (i < chars_.size() && !ends_link(chars_[i].value)) ++i;
        return i;
    }

    // Past the end it gives 0, which is no label character, dot or slash, so the finders' loops
    // stop there without a bounds check.
    char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i].value : 0; }

    // `from` must be a real position; `to` may be size(), which means the end of the text.
    std::string text(std::size_t from, std::size_t to) const {
        const std::size_t begin = chars_[from].at;
        const std::size_t end = to < chars_.size() ? chars_[to].at : text_.size();
        return std::string(text_.substr(begin, end - begin));
    }

private:
    std::string_view text_;
    std::vector<Character> chars_;
};

// "http://" or "https://" followed by link characters; the end when one starts at `i`.
std::optional<std::size_t> full_link(const LinkScan& scan, std::size_t i) {
    std::size_t after = 0;
    if (scan.matches_ci(i, "https://")) {
        after = i + 8;
    } else if (scan.matches_ci(i, "http://")) {
        after = i + 7;
    } else {
        return std::nullopt;
    }
    const std::size_t end = scan.link_end(after);
    // A scheme with nothing after it is no link. What stands before the scheme is not checked, so
    // a link glued to a word is still found.
    if (end == after) return std::nullopt;
    return end;
}

const std::vector<std::string_view>& shorteners_longest_first() {
    // Built on the first call and shared after that; the views point at string literals, so they
    // stay valid.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out(SHORTENERS.begin(), SHORTENERS.end());
        std::stable_sort(out.begin(), out.end(), [](std::string_view a, std::string_view b) {
            return a.size() > b.size();
        });
        return out;
    }();
    return names;
}

std::optional<std::size_t> bare_shortener_link(const LinkScan& scan, std::size_t i) {
    // Without this, "chat.co/abc" would yield "t.co/abc" from its middle.
    if (!scan.free_before(i)) return std::nullopt;
    for (const std::string_view name : shorteners_longest_first()) {
        const std::size_t slash = i + name.size();
        if (!scan.matches_ci(i, name) || scan.at(slash) != '/') continue;
        const std::size_t end = scan.link_end(slash + 1);
        // The name needs at least one link character after its slash: "bit.ly/" alone is passed
        // over.
        if (end > slash + 1) return end;
    }
    return std::nullopt;
}

// Two or more labels of letters, digits and hyphens, "/", and a code of 3 to 16 letters or
// digits that nothing word-like, no dot and no slash follows.
std::optional<std::size_t> host_and_code_link(const LinkScan& scan, std::size_t i) {
    if (!scan.free_before(i)) return std::nullopt;
    const auto label_char = [](char32_t c) { return is_ascii_alnum(c) || c == '-'; };
    std::size_t k = i;
    int labels = 0;
    while (true) {
        const std::size_t start = k;
        while (label_char(scan.at(k))) ++k;
        // An empty label, as in "a..b" or after a closing dot, rules the place out.
        if (k == start) return std::nullopt;
        ++labels;
        if (scan.at(k) != '.') break;
        ++k;
    }
    // One label is not enough: "and/or1" is plain text, while "x.io/ab12" has two labels and goes
    // on to its code.
    if (labels < 2 || scan.at(k) != '/') return std::nullopt;
    const std::size_t code = ++k;
    while (is_ascii_alnum(scan.at(k))) ++k;
    const std::size_t length = k - code;
    if (length < 3 || length > 16) return std::nullopt;
    const char32_t next = scan.at(k);
    // The code must be the whole path: "x.io/ab12, then" is taken, "x.io/ab12/cd" and
    // "x.io/ab12.png" are not.
    if (k < scan.size() && (is_word(next) || next == '.' || next == '/')) return std::nullopt;
    return k;
}

// `find` must return an end beyond its start, or the loop would not move on. A hit continues after
// its end, so the finds of one pass do not overlap.
template <class Finder>
void collect(const LinkScan& scan, Finder find, bool bare, std::vector<std::string>& found) {
    for (std::size_t i = 0; i < scan.size();) {
        const std::optional<std::size_t> end = find(scan, i);
        if (!end) {
            ++i;
            continue;
        }
        std::string link = scan.text(i, *end);
        while (!link.empty() &&
               std::string_view(".,);]").find(link.back()) != std::string_view::npos)
            link.pop_back();
        if (bare) link = "https://" + link;
        found.push_back(std::move(link));
        // The uncut end is used, so the removed marks are not scanned again.
        i = *end;
    }
}

}  // namespace

bool is_shortener(std::string_view host) {
    const std::string name = reach_host(host);
    // A host that does not normalise matches no shortener.
    if (name.empty()) return false;
    return std::any_of(SHORTENERS.begin(), SHORTENERS.end(),
                       [&](std::string_view shortener) { return is_host_under(name, shortener); });
}

bool redirect_shaped_host(std::string_view host) {
    if (is_shortener(host)) return true;
    const std::string name = reach_host(host);
    // A lone "go" is a word or a local name, so a dot is required.
    if (name.find('.') == std::string::npos) return false;
    const std::string_view label = first_label(name);
    return std::find(SHORT_LABELS.begin(), SHORT_LABELS.end(), label) != SHORT_LABELS.end();
}

std::string link_url(std::string_view text) {
    const std::string_view link = trim_view(text);
    if (link.find("://") != std::string_view::npos) return std::string(link);
    const std::size_t start = link.find_first_not_of('/');
    if (start == std::string_view::npos) return {};
    const std::string_view rest = link.substr(start);
    const std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find('.') == std::string_view::npos) return {};
    return "https://" + std::string(rest);
}

std::string_view link_path(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    const std::string_view rest = url.substr(scheme + 3);
    const std::size_t start = rest.find_first_of("/?#");
    if (start == std::string_view::npos || rest[start] != '/') return {};
    const std::string_view path = rest.substr(start);
    return path.substr(0, path.find_first_of("?#"));
}

// A known shortener with any path hides its land. Other hosts are judged by segments: one token of
// 3 to 16 characters, or two segments on a redirect-shaped host with a token second. A text
// without a URL, host or path gives false.
bool hides_land(std::string_view link) {
    const std::string url = link_url(link);
    if (url.empty()) return false;  // a text without a URL names no host
    const std::string host = reach_host(url);
    std::string_view path = link_path(url);
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    if (host.empty() || path.empty()) return false;
    if (is_shortener(host)) return true;

    const std::vector<std::string_view> parts = segments(path);
    if (parts.size() > 1) {
        // A shop or site page is ruled out before the host is looked at:
        // "go.acme.example/docs/ab12" is false, "go.acme.example/x/ab12" true.
        if (std::find(PAGE_WORDS.begin(), PAGE_WORDS.end(), to_lower_ascii(parts[0])) !=
            PAGE_WORDS.end())
            return false;
        if (std::any_of(parts.begin(), parts.end(), [](std::string_view segment) {
                return utf8_length(segment) > LONG_SEGMENT;
            }))
            return false;
        return redirect_shaped_host(host) && parts.size() == 2 && is_token(parts[1], 3, 24);
    }
    if (!is_token(parts[0], 3, 16)) return false;
    // "x.io/ab12" passes with a label of one character; "example.com/ab12" fails, as "example" has
    // seven and is no go-link word.
    return redirect_shaped_host(host) || utf8_length(first_label(host)) <= 6;
}

std::vector<std::string> urls_in_text(std::string_view text) {
    // Must stay a named local, because the scan keeps a view of it.
    const std::string head = utf8_prefix(text, TEXT_SCAN_CHARACTERS);
    const LinkScan scan(head);
    std::vector<std::string> full;
    std::vector<std::string> shortened;
    std::vector<std::string> coded;
    collect(scan, full_link, false, full);
    collect(scan, bare_shortener_link, true, shortened);
    // The passes are independent: a bare "bit.ly/abc" is found by this one and the one before, and
    // the check for doubles below keeps one. The host of a full link is not found again, since a
    // slash stands before it.
    collect(scan, host_and_code_link, true, coded);
    // Drops ordinary pages that merely look like a host and a code, such as "example.com/about".
    std::erase_if(coded, [](const std::string& link) { return !hides_land(link); });

    std::vector<std::string> out;
    for (const auto* group : {&full, &shortened, &coded}) {
        for (const std::string& link : *group) {
            // The groups fill the limit in order, so six full links leave no room for bare ones.
            if (out.size() == TEXT_LINKS) return out;
            if (std::find(out.begin(), out.end(), link) == out.end()) out.push_back(link);
        }
    }
    return out;
}

}  // namespace kiv::sense
