/*
 * Reads which brand a page's text claims and then tests that claim against the host where the page
 * landed. Each field becomes a FieldWords, which can be asked for a single word, a phrase or
 * several words run together; listed brands are asked first, then the sites of this PC. The
 * BrandClaim that comes out carries `listed`, and claim_fits_landing branches on it, so both
 * functions should get the same `this_pc` list. Nothing is kept between calls.
 */
#include "core/sense/brands/brand_claim.h"

#include <algorithm>

#include "common/text.h"
#include "core/sense/brands/brand_tables.h"
#include "core/sense/brands/clone_names.h"

namespace kiv::sense {
namespace {

using clone_names::HostName;
using clone_names::read_host;

// label_keys already drops keys under four characters, so this bound matters only if that one is
// lowered.
constexpr std::size_t PC_KEY_MIN = 4;
// Counted with the dots gone: "ab.com" gives 5 and is skipped, "abc.com" gives 6 and is tried.
constexpr std::size_t PC_FLAT_MIN = 6;
constexpr std::size_t SHORT_WORD = 2;

bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Non-ASCII bytes end a word just as spaces do. A tag splits too, so "Pay<b>Pal</b>" gives "pay"
// and "pal"; a "<" that opens no tag is a plain separator.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        // A moved-from string has no promised content, so it is cleared before the next word is
        // built.
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            // A tag is "<", at least one character, ">"; it ends the word before it.
            const std::size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos && close > i + 1) {
                flush();
                i = close;
                continue;
            }
        }
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (is_word_char(lower)) {
            word.push_back(lower);
        } else {
            flush();
        }
    }
    flush();
    return words;
}

// The visible words of one field, with where each word starts and ends when they are run
// together.
class FieldWords {
public:
    explicit FieldWords(std::string_view text) : words_(words_of(text)) {
        // For "wells fargo" the edges are 0, 5 and 11. Words are never empty, so the edges rise
        // strictly, which the binary search in has_run needs.
        edges_.push_back(0);
        for (const std::string& word : words_) {
            joined_ += word;
            edges_.push_back(joined_.size());
        }
        // The outer spaces let the first and last word match in the same way as those in the
        // middle.
        spaced_.push_back(' ');
        for (const std::string& word : words_) {
            spaced_ += word;
            spaced_ += ' ';
        }
    }

    bool empty() const { return words_.empty(); }

    bool has_word(std::string_view word) const {
        return std::find(words_.begin(), words_.end(), word) != words_.end();
    }

    // The words of `phrase` (already words, joined by single spaces) stand in a row.
    bool has_phrase(std::string_view phrase) const {
        std::string needle = " ";
        needle += phrase;
        needle += ' ';
        return spaced_.find(needle) != std::string::npos;
    }

    // `text` is one or more whole words run together.
    bool has_run(std::string_view text) const {
        if (text.empty()) return false;
        for (std::size_t e = 0; e + 1 < edges_.size(); ++e) {
            const std::size_t start = edges_[e];
            // With the words "my", "shop" and "online" the edges are 0, 2, 6 and 12: "shoponline"
            // runs from 2 to 12 and matches, while "shopon" would end at 8, inside a word.
            if (joined_.compare(start, text.size(), text) != 0) continue;
            if (std::binary_search(edges_.begin(), edges_.end(), start + text.size())) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::string> words_;
    std::string joined_;
    std::vector<std::size_t> edges_;  // word starts in `joined_`, and its end
    std::string spaced_;              // " word word "
};

// The display name as words joined by spaces; empty when a word is too short to be told apart
// from ordinary text ("of" in "Bank of America").
std::string phrase_of(std::string_view display) {
    const std::vector<std::string> words = words_of(display);
    std::string phrase;
    for (const std::string& word : words) {
        if (word.size() <= SHORT_WORD) return {};
        if (!phrase.empty()) phrase += ' ';
        phrase += word;
    }
    return phrase;
}

// Table order decides, not the order in the text: "Google and PayPal" claims PayPal, whose row
// comes first.
std::optional<BrandClaim> listed_claim(const FieldWords& words) {
    for (const sense::Brand& brand : sense::BRANDS) {
        const std::string phrase = phrase_of(brand.display);
        if (words.has_word(brand.label) || (!phrase.empty() && words.has_phrase(phrase))) {
            return BrandClaim{std::string(brand.display), true};
        }
    }
    return std::nullopt;
}

std::optional<BrandClaim> this_pc_claim(const FieldWords& words,
                                        const std::vector<HostName>& this_pc) {
    for (const HostName& site : this_pc) {
        for (const std::string& key : clone_names::label_keys(site)) {
            if (key.size() >= PC_KEY_MIN && words.has_run(key)) return BrandClaim{site.host, false};
        }
        // Written out in a page, "shop.example.com" splits into three words, which has_run finds
        // again as "shopexamplecom".
        std::string flat = site.host;
        std::erase(flat, '.');
        if (flat.size() >= PC_FLAT_MIN && words.has_run(flat)) {
            return BrandClaim{site.host, false};
        }
    }
    return std::nullopt;
}

bool label_holds(std::string_view registered, std::string_view word) {
    // An empty word would be found in every label, so it is refused first.
    return !word.empty() && registered.find(word) != std::string_view::npos;
}

}  // namespace

// An earlier field wins outright: a site of this PC named in the first field is returned before a
// listed brand in the second.
std::optional<BrandClaim> claimed_brand(const std::vector<std::string_view>& fields,
                                        const std::vector<HostName>& this_pc) {
    for (const std::string_view field : fields) {
        const FieldWords words(field);
        if (words.empty()) continue;
        if (auto claim = listed_claim(words)) return claim;
        if (auto claim = this_pc_claim(words, this_pc)) return claim;
    }
    return std::nullopt;
}

bool claim_fits_landing(std::string_view landing_host, const BrandClaim& claim,
                        const std::vector<HostName>& this_pc) {
    const HostName landing = read_host(landing_host);
    if (landing.host.empty() || claim.name.empty()) return true;
    if (!claim.listed) {
        // copies_site is false for the site itself, so same_site has to be asked as well.
        return std::any_of(this_pc.begin(), this_pc.end(), [&](const HostName& site) {
            return clone_names::same_site(landing.host, site.host) ||
                   clone_names::copies_site(landing, site);
        });
    }
    const std::string registered = landing.registered;
    const std::string registered_flat = clone_names::without_dashes(registered);
    // "Wells Fargo" becomes "wellsfargo", the form a registered label can hold.
    std::string name = to_lower_ascii(claim.name);
    std::erase(name, ' ');
    std::erase(name, '-');
    if (label_holds(registered_flat, name)) return true;
    // One display name can have several rows: a Microsoft claim also fits a registered label
    // holding "outlook" or "office365".
    return std::any_of(sense::BRANDS.begin(), sense::BRANDS.end(), [&](const sense::Brand& b) {
        return b.display == claim.name &&
               (label_holds(registered, b.label) || label_holds(registered_flat, b.label));
    });
}

}  // namespace kiv::sense
