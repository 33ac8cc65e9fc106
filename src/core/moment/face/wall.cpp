/*
 * Reads a page's markup and wording for signs of a scam and reports a hit only when they form a
 * telling combination. `face` normalizes the host, gathers the signs into `Flags`, compares the
 * brand named in the text with the host's own label, and passes all of it to `why_tags`. No tag
 * means no hit; otherwise the tags choose the wording, and the function words feed the niche
 * classification. The only shared state is the compiled patterns and the sorted brand list, which
 * are built on first use and then only read.
 */
#include "core/moment/face/wall.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include <re2/re2.h>
#include <re2/set.h>

#include "common/text.h"
#include "core/moment/face/kit_hosts.h"
#include "core/moment/face/kit_page.h"
#include "core/net/page_signs.h"
#include "core/sense/brands/brand_tables.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/payment_page.h"
#include "core/sense/brands/site_guard.h"
#include "core/voice/site_niche.h"

namespace kiv::moment {
namespace {

using page_face::norm_host;

// Each pattern is a function-local static: it is compiled on the first call, once even if several
// threads arrive together, and then shared. The "(?i)" in front makes every pattern ignore case.
// RE2 matches in time linear in the text, which matters on large pages. Its dot does not cross a
// line break by default, so a gap such as ".{0,40}" must lie within one line.
#define KIV_WALL_PATTERN(name, text)           \
    const RE2& name() {                        \
        static const RE2 pattern("(?i)" text); \
        return pattern;                        \
    }

// Some phrases stand in more than one pattern. "Seed phrase" is in both `bankish` and `crypto`, so
// it alone sets the money and the crypto flag, and that pair is enough for the "crypto_drain" tag.
// Changing a phrase here can therefore switch tags that seem to belong to another pattern.
KIV_WALL_PATTERN(bankish,
                 R"((?:internet\s*banking|online\s*banking|bank\s*account|customer\s*number)"
                 R"(|routing\s*number|sort\s*code|iban|swift\s*code|wire\s*transfer)"
                 R"(|confirm\s*payment|gift\s*card|crypto\s*wallet|seed\s*phrase))")
KIV_WALL_PATTERN(remote,
                 R"((?:anydesk|teamviewer|rustdesk|remote\s*(?:access|desktop)|quick\s*assist))")
KIV_WALL_PATTERN(
    card,
    R"re((?:autocomplete=["']cc-|name=["'](?:cardnumber|card-number|ccnumber|cvc|cvv|cc-exp)["'])re"
    R"re(|type=["']password["'][^>]*?(?:pin|otp)|name=["'](?:otp|one[-_]?time)))re")
KIV_WALL_PATTERN(
    prize, R"((?:you(?:'ve| have)?\s*won|claim\s*(?:your\s*)?(?:prize|reward))"
           R"(|congratulations.{0,40}winner|spin\s*(?:the\s*)?wheel|free\s*iphone|free\s*ipad)"
           R"(|you\s*are\s*today'?s\s*winner))")
KIV_WALL_PATTERN(
    download_story,
    R"((?:download\s+(?:google\s+)?chrome|google\s+chrome\s+(?:for\s+windows|setup|installer))"
    R"(|thanks\s+for\s+downloading|chrome\s+setup|install\s+chrome)"
    R"(|download\s+(?:microsoft\s+)?edge|download\s+(?:mozilla\s+)?firefox))")
KIV_WALL_PATTERN(
    exe_bait,
    R"re((?:href=["'][^"']*?\.exe|chrome\.exe|setup\.exe|chromeinstaller|browser[-_]?setup))re")
KIV_WALL_PATTERN(
    invest,
    R"((?:guaranteed\s*returns?|double\s*your\s*(?:money|investment)|crypto\s*trading\s*bot)"
    R"(|forex\s*signals?|passive\s*income\s*guaranteed|roi\s*\d{2,}\s*%)"
    R"(|invest\s*now\s*and\s*(?:earn|profit)))")
KIV_WALL_PATTERN(
    romance,
    R"((?:soulmate|military\s*deployed|send\s*me\s*(?:money|bitcoin|gift\s*cards?))"
    R"(|western\s*union\s*for\s*(?:love|me)|i\s*need\s*(?:plane|flight)\s*ticket\s*money))")
KIV_WALL_PATTERN(
    tech,
    R"((?:microsoft\s*(?:support|secure)|apple\s*support(?:\s*alert)?)"
    R"(|call\s*(?:this\s*)?number\s*now|virus\s*detected|your\s*pc\s*is\s*(?:infected|locked))"
    R"(|windows\s*defender\s*alert|error\s*code\s*0x|tech\s*support(?:\s*(?:scam|alert))?))")
KIV_WALL_PATTERN(
    delivery,
    R"((?:parcel\s*(?:held|waiting)|customs\s*fee|redelivery\s*fee|ups\s*(?:delivery\s*)?failed)"
    R"(|dhl\s*(?:held|fee)|pay\s*(?:the\s*)?(?:shipping|postage)\s*fee|package\s*on\s*hold))")
KIV_WALL_PATTERN(
    crypto,
    R"((?:seed\s*phrase|recovery\s*phrase|secret\s*recovery|connect\s*(?:your\s*)?wallet)"
    R"(|walletconnect|approve\s*(?:all\s*)?tokens|drain\s*wallet|sign\s*this\s*transaction))")
KIV_WALL_PATTERN(
    job,
    R"((?:work\s*from\s*home\s*\$|guaranteed\s*(?:weekly\s*)?income|pay\s*(?:a\s*)?training\s*fee)"
    R"(|reshipping\s*agent|check\s*clearing\s*job|earn\s*\$\d+\s*/\s*(?:day|week)))")
KIV_WALL_PATTERN(quiz,
                 R"((?:89\s*%\s*success|adhd\s*(?:quiz|test|focus)|free\s*quiz|personal\s*coach)"
                 R"(|act\s*fast.{0,60}(?:subscribe|checkout|pay)))")
KIV_WALL_PATTERN(
    subscribe,
    R"((?:subscribe\s*now|start\s*(?:your\s*)?trial|then\s*\$\d+|recurring\s*(?:charge|billing))"
    R"(|\d+\s*[- ]day\s*cancel))")
KIV_WALL_PATTERN(
    earn, R"((?:earn\s*(?:cash|money)\s*(?:watching|for\s*watching)|watch\s*videos\s*and\s*earn)"
          R"(|survey\s*cash|withdraw\s*to\s*(?:paypal|wallet)|get\s*paid\s*to\s*watch))")
KIV_WALL_PATTERN(
    sideload, R"((?:chrome\s*removed\s*us|add\s*to\s*chrome|sideload|install\s*from\s*this\s*site)"
              R"(|unpacked\s*extension|<all_urls>|\*://\*/\*))")

#undef KIV_WALL_PATTERN

bool found(std::string_view text, const RE2& pattern) { return RE2::PartialMatch(text, pattern); }

// `tag` ("script", "style") opens at `at`: "<" and the name, then no further name letter.
bool opens(std::string_view page, std::size_t at, std::string_view tag) {
    // The length is tested before the slice is compared, and the character after the name decides:
    // "<script>" and "<script src" open a script, "<scripted>" does not because a letter follows.
    const std::size_t end = at + 1 + tag.size();
    if (end > page.size() || !iequals_ascii(page.substr(at + 1, tag.size()), tag)) return false;
    return end == page.size() || !std::isalnum(static_cast<unsigned char>(page[end]));
}

// The words a reader sees: script and style elements and every tag read as blanks. One pass,
// since a page of thousands of tags would cost thousands of pattern replacements.
std::size_t visible_words(std::string_view page) {
    // Lowering ASCII letters keeps the length, so a position found in `lower` is valid in `page`
    // as well. The copy is made once, so that closing tags in any case are found without lowering
    // the page again for each element.
    const std::string lower = to_lower_ascii(page);
    std::string text;
    text.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        if (page[at] != '<') {
            text += page[at++];
            continue;
        }
        // `end` stays npos for ordinary tags, for an element never closed and for a closing tag
        // without its ">". All three then fall back to the first ">" after the opening "<".
        std::size_t end = std::string_view::npos;
        for (const std::string_view element : {"script", "style"}) {
            if (!opens(page, at, element)) continue;
            // An element never closed is only its opening tag.
            const std::size_t close = lower.find("</" + std::string(element), at);
            if (close != std::string::npos) end = lower.find('>', close);
            break;
        }
        if (end == std::string_view::npos) end = page.find('>', at);
        if (end == std::string_view::npos) break;  // an open tag to the end hides the rest
        // The blank keeps neighbouring words apart: "one<br>two" becomes "one two" and not
        // "onetwo". In the same way "a<script>x y</script>b" becomes "a b", with the script's
        // content gone.
        text += ' ';
        at = end + 1;
    }
    return page_face::word_count(text);
}

// BRANDS ordered by label length, longest first; equal lengths keep their order.
const std::vector<sense::Brand>& brand_words() {
    // The position in this list is a brand's rank. `brand_in_text` uses the same positions as
    // pattern numbers, so the order must not change once the set is built.
    static const std::vector<sense::Brand> words = [] {
        std::vector<sense::Brand> sorted(sense::BRANDS.begin(), sense::BRANDS.end());
        std::ranges::stable_sort(sorted, [](const sense::Brand& a, const sense::Brand& b) {
            return a.label.size() > b.label.size();
        });
        return sorted;
    }();
    return words;
}

// Used to bring a host label and a brand name to one form before they are compared, by dropping
// the hyphens of one and the spaces of the other.
std::string without(std::string_view text, char drop) {
    std::string out;
    for (const char c : text) {
        if (c != drop) out += c;
    }
    return out;
}

// One flag per sign. A flag alone rarely means anything; `why_tags` weighs them together and
// `function_words` lists them for the hit.
struct Flags {
    bool password = false, card = false, exe_bait = false, form_off = false, iframe_off = false,
         refresh_off = false, packed = false, urgent = false, money = false, login = false,
         remote = false, prize = false, download_story = false, invest = false, romance = false,
         tech = false, delivery = false, crypto = false, job = false, quiz = false,
         subscribe = false, earn = false, sideload = false;
};

Flags read_flags(std::string_view host, std::string_view page, std::string_view blob) {
    // Signs that live in markup, such as forms, frames and file links, are read from `page`. Signs
    // of wording are read from `blob`, which has the title in front, so a phrase that stands only
    // in the title still counts. The off-host tests need `host` to tell the page's own targets
    // from foreign ones.
    return {.password = sense::has_password_form(page),
            .card = found(page, card()),
            .exe_bait = found(page, exe_bait()),
            .form_off = form_off_host(host, page),
            .iframe_off = iframe_off_host(host, page),
            .refresh_off = refresh_off_host(host, page),
            .packed = net::looks_packed_kit(page),
            .urgent = sense::has_urgent_copy(blob),
            .money = sense::has_money_copy(blob) || found(blob, bankish()),
            .login = sense::has_login_copy(blob),
            .remote = found(blob, remote()),
            .prize = found(blob, prize()),
            .download_story = found(blob, download_story()),
            .invest = found(blob, invest()),
            .romance = found(blob, romance()),
            .tech = found(blob, tech()),
            .delivery = found(blob, delivery()),
            .crypto = found(blob, crypto()),
            .job = found(blob, job()),
            .quiz = found(blob, quiz()),
            .subscribe = found(blob, subscribe()),
            .earn = found(blob, earn()),
            .sideload = found(blob, sideload())};
}

std::vector<std::string> function_words(const Flags& f) {
    std::vector<std::string> words;
    // The words follow the order of these calls and not the order of the flags. An executable link
    // is enough for "download" here, though in `why_tags` it counts only beside a download story.
    const auto add = [&](bool on, std::string_view word) {
        if (on) words.emplace_back(word);
    };
    add(f.password, "password");
    add(f.login, "login");
    add(f.money, "money");
    add(f.urgent, "urgent");
    add(f.card, "card");
    add(f.remote, "remote");
    add(f.prize, "prize");
    add(f.download_story || f.exe_bait, "download");
    add(f.form_off, "off_host_form");
    add(f.iframe_off, "iframe");
    add(f.refresh_off, "refresh");
    add(f.invest, "invest");
    add(f.romance, "romance");
    add(f.tech, "tech_support");
    add(f.delivery, "delivery");
    add(f.crypto, "crypto");
    add(f.job, "job");
    add(f.quiz, "quiz");
    add(f.subscribe, "subscribe");
    add(f.earn, "earn");
    add(f.sideload, "sideload");
    add(f.sideload, "download");
    return words;
}

std::vector<std::string> why_tags(const Flags& f, bool mismatch, bool brand_tail,
                                  std::size_t words) {
    // `rush` serves only the investment row: promises of returns become a tag when the page also
    // asks for something or presses the reader.
    const bool rush = f.password || f.money || f.login || f.card || f.urgent || f.remote ||
                      f.quiz || f.subscribe || f.earn;
    // Most rows need two signs, so that an ordinary page is not tagged: a password form on its own
    // matches no row. A packed page and sideload wording each suffice alone. A download story also
    // needs an executable link, packing or fewer than 40 visible words, so an article of 500 words
    // about installing a browser gets no "brand_download" from its wording alone. The rows are
    // independent, so one page can collect several tags, in table order.
    const std::pair<bool, std::string_view> table[] = {
        {f.packed, "packed_landing"},
        {f.download_story && (f.exe_bait || f.packed || words < 40), "brand_download"},
        {mismatch && (f.password || f.money || f.urgent), "brand_mismatch"},
        {f.password && (f.login || f.card) && !brand_tail, "unknown_brand_login"},
        {f.password && f.urgent, "password_urgent"},
        {f.password && f.money, "password_money"},
        {f.password && f.form_off, "password_off_host"},
        {f.password && f.remote, "password_remote"},
        {f.urgent && f.money, "urgent_money"},
        {f.form_off && (f.login || f.money), "off_host_form"},
        {f.card && (f.password || f.login || f.money), "card_harvest"},
        {f.prize && (f.password || f.money || f.login || f.urgent), "prize_rush"},
        {f.iframe_off && (f.password || f.money), "iframe_off_host"},
        {f.refresh_off && (f.password || f.money || f.login || f.urgent), "refresh_off_host"},
        {f.remote && (f.password || f.money), "remote_page"},
        {f.password && f.card, "password_card"},
        {f.download_story && f.money, "download_money"},
        {f.invest && rush, "investment_rush"},
        {f.romance && (f.money || f.password || f.card), "romance_money"},
        {f.tech && (f.remote || f.password || f.money || f.urgent), "tech_support_scare"},
        {f.delivery && (f.money || f.card || f.password), "delivery_fee"},
        {f.crypto && (f.password || f.money || f.login || f.card), "crypto_drain"},
        {f.job && (f.money || f.password || f.card), "job_fee"},
        {f.quiz && (f.money || f.subscribe || f.urgent || f.card), "quiz_pay"},
        {f.subscribe && (f.money || f.quiz || f.urgent || f.card), "subscribe_trap"},
        {f.earn && (f.money || f.password || f.card || f.urgent), "earn_watch"},
        {f.sideload, "sideload_ext"},
    };
    std::vector<std::string> tags;
    for (const auto& [on, tag] : table) {
        if (on) tags.emplace_back(tag);
    }
    return tags;
}

// The tags are joined by commas without blanks, and an empty list gives an empty string.
// `word_hit` searches this text for tag names, so a new tag should not contain the name of an
// older one.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ',';
        text += word;
    }
    return text;
}

void word_hit(sense::DeceptionHit& hit, const std::string& host, const std::string& who,
              bool glass) {
    // `hit.why` must already be filled. The order of the tests is a ranking: with
    // "packed_landing,brand_download" the packed wording wins, and all tags other than these two
    // share the general wording at the end.
    if (hit.why.find("packed_landing") != std::string::npos) {
        hit.headline = "Hang on. This page is hiding what it is";
        hit.plain = host +
                    " hides the real page behind scrambled code. That's a common fake-download "
                    "trick. If it's you, go on.";
        hit.surface = "download";
    } else if (hit.why.find("brand_download") != std::string::npos) {
        hit.headline = "Hang on. This download may not be the real one";
        hit.plain = host +
                    " talks like a browser download, but it isn't the usual place. If it's you, "
                    "go on.";
        hit.surface = "download";
    } else {
        hit.headline = "Hang on. This may not be a real site";
        hit.plain = host +
                    " looks like a place to sign in or send money, but it isn't a usual brand "
                    "site";
        // This sentence goes in before the closing one, so that the line still ends with the way
        // on. It names the landing host only when the page ended up somewhere other than the asked
        // host.
        if (glass && who != host) hit.plain += ". Kiv can see " + who + " behind it";
        hit.plain += ". If it's you, go on.";
        hit.surface = "link";
    }
}

}  // namespace

std::string brand_in_text(std::string_view text) {
    // One pass of a set of whole-word patterns, one per brand in BRAND_WORDS order; the first
    // brand that occurs anywhere wins, wherever it stands.
    static const std::unique_ptr<RE2::Set> brands = [] {
        // The set is built once. All patterns must be added before `Compile`, and `Match` works
        // only after it.
        RE2::Options options;
        options.set_case_sensitive(false);
        auto set = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
        for (const sense::Brand& brand : brand_words()) {
            // Names are quoted so that a dot or plus in a brand is matched literally. The
            // surrounding groups demand a text edge or a character that is neither letter nor
            // digit; unlike "\b" they also accept an underscore as a border.
            const std::string display = RE2::QuoteMeta(std::string(brand.display));
            set->Add("(?:^|[^0-9A-Za-z])(?:" + RE2::QuoteMeta(std::string(brand.label)) + "|" +
                         display + ")(?:[^0-9A-Za-z]|$)",
                     nullptr);
        }
        set->Compile();
        return set;
    }();
    std::vector<int> hits;
    // RE2 does not promise the matched numbers in sorted order, so the smallest is searched for.
    // The smallest number is the brand with the longest label, so a longer name wins over a
    // shorter one found in the same text.
    if (!brands->Match(text, &hits) || hits.empty()) return {};
    return std::string(
        brand_words()[static_cast<std::size_t>(*std::ranges::min_element(hits))].display);
}

std::string registered_label(std::string_view host) {
    const std::string name = norm_host(host);
    // The labels are views into `name`, which has to outlive them; the result is copied into its
    // own string on return.
    std::vector<std::string_view> labels;
    std::string_view rest = name;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (!label.empty()) labels.push_back(label);
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    if (labels.empty()) return {};
    return std::string(labels.size() >= 2 ? labels[labels.size() - 2] : labels.front());
}

std::optional<sense::DeceptionHit> face(std::string_view host, std::string_view text,
                                        std::string_view title, std::string_view final_host) {
    const std::string name = norm_host(host);
    // A hit needs a usual page host and something to read; a title alone is enough. These tests
    // come before the patterns, so a call that cannot give a hit costs little.
    if (name.empty() || !page_host(name)) return std::nullopt;
    if (text.empty() && title.empty()) return std::nullopt;
    // Only the first `PAGE_BYTES_MAX` bytes are read, which bounds the work of every pattern
    // below. The title is added to `blob` on top of that limit.
    const std::string_view page = text.substr(0, page_face::PAGE_BYTES_MAX);
    const std::string blob = std::string(title) + " " + std::string(page);

    const Flags flags = read_flags(name, page, blob);
    std::string brand = brand_in_text(blob);
    // A page that names a brand its own host label does not contain is a mismatch. For a brand
    // shown as "Acme Pay", the label "acme-pay-login" becomes "acmepaylogin", which contains
    // "acmepay", so it is no mismatch; the label "shop" is one. Without a brand in the text there
    // is nothing to compare and the value stays false.
    bool mismatch =
        !brand.empty() &&
        without(registered_label(name), '-').find(without(to_lower_ascii(brand), ' ')) ==
            std::string::npos;

    std::string landing = norm_host(final_host);
    if (landing.empty()) landing = name;
    // Only a landing that differs from the asked host and has no safe tail is tested as a
    // lookalike. A match forces the mismatch even when the text names no brand or one that fits
    // the asked host.
    if (landing != name && !sense::is_safe_tail(landing)) {
        if (const std::optional<sense::DeceptionHit> look = sense::check_lookalike(landing)) {
            mismatch = true;
            if (!look->brand.empty()) brand = look->brand;
        }
    }

    // The brand tail is tested on the asked host and not on the landing. The visible words are
    // counted in the page without its title.
    const std::vector<std::string> tags =
        why_tags(flags, mismatch, sense::brand_tail(name), visible_words(page));
    // Signs that form no tag end here without a hit, whatever flags were set.
    if (tags.empty()) return std::nullopt;

    const bool glass = landing != name;
    // `domain` keeps the asked host while `who` carries the landing; without a redirect both hold
    // the same name and `glass` is false.
    sense::DeceptionHit hit{.kind = "deception",
                            .domain = name,
                            .signal = "W1",
                            .strength = "strong",
                            .who = landing,
                            .glass = glass,
                            .why = joined(tags),
                            .foresee = true,
                            .functions = function_words(flags)};
    // Comes after the hit is built, because the wording is chosen from its `why`.
    word_hit(hit, name, landing, glass);
    // The classification reads the hit's function words too, so it also has to follow the
    // construction. An empty niche is stored as "unknown", so readers of the hit never meet an
    // empty one.
    const voice::SiteNiche niche = voice::classify(name, page, title, hit.functions);
    hit.niche = niche.niche.empty() ? std::string("unknown") : niche.niche;
    hit.intents = niche.intents;
    return hit;
}

}  // namespace kiv::moment
