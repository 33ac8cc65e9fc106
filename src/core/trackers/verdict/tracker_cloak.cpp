/*
 * Recognizes trackers by the words in a host name and by the CNAME targets behind it. Names are
 * split into labels and tokens and matched against two fixed word tables, with length masks
 * computed at compile time to reject most tokens cheaply. probe_slipped_tracker tests the name's
 * own shape and may resolve it; hidden_tracker then puts each foreign CNAME target to the check
 * function and the optional package, and hands the answer to shape_hide when neither objects. The
 * PAC helpers export the same tables, so both sides work from the same words.
 */
#include "core/trackers/verdict/tracker_cloak.h"

#include <algorithm>
#include <cstdint>

#include "common/hook.h"
#include "common/host_name.h"
#include "common/public_suffix.h"
#include "common/text.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/net_intelligence.h"
#include "core/trackers/verdict/safe_tails.h"

namespace kiv::trackers {
namespace {

constexpr const char* LOGGER = "tracker_cloak";

// No word is longer than this.
constexpr std::size_t MAX_WORD = 15;

// Sets bit n for each word of n characters: words of 3 and 7 characters give 8 + 128 = 136. A word
// must be shorter than 32 characters to fit the mask.
template <std::size_t N>
constexpr std::uint32_t word_lengths(const std::array<std::string_view, N>& words) {
    std::uint32_t lengths = 0;
    for (const std::string_view word : words) lengths |= 1u << word.size();
    return lengths;
}

constexpr std::uint32_t HOST_WORD_LENGTHS = word_lengths(PAC_HOST_LABEL);
constexpr std::uint32_t SHAPE_WORD_LENGTHS = word_lengths(PAC_SHAPE_LABEL);

// `token` is one of `words`, ignoring case; tokens of a length no word has are settled at once.
template <std::size_t N>
bool is_word(std::string_view token, const std::array<std::string_view, N>& words,
             std::uint32_t lengths) {
    // The size test must come first: it keeps the shift below 32 and the token inside the 15-byte
    // buffer. A longer word added to a table could not match until MAX_WORD is raised.
    if (token.size() > MAX_WORD || ((lengths >> token.size()) & 1) == 0) return false;
    char lower[MAX_WORD];
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view folded(lower, token.size());
    for (const std::string_view word : words) {
        // Only the token is folded, so the table words must be lower-case. Size and first
        // character are compared first to avoid most full comparisons.
        if (word.size() == folded.size() && word[0] == folded[0] && word == folded) return true;
    }
    return false;
}

bool is_separator(char c) { return c == '.' || c == '-'; }

// Either rule holds for one label.
bool label_shaped(std::string_view label) { return host_word_rule(label) || shape_rule(label); }

template <class Visit>
bool any_label(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    // Runs one step past the end so that the last label, which has no dot after it, is visited
    // too. Empty labels are passed on as well; both word rules reject them.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '.') continue;
        if (visit(text.substr(start, i - start))) return true;
        start = i + 1;
    }
    return false;
}

bool is_cdn_apex(std::string_view apex_name) { return is_fixed_name(apex_name, CDN_APEX_SKIP); }

// A check may block a host for other reasons; only these categories make a CNAME target count as a
// hidden tracker.
const std::array<std::string_view, 5> LISTED_CLOAK_CATEGORIES = {"tracker", "ad", "ads", "malware",
                                                                 "miner"};

std::string join(const auto& words) {
    std::string out;
    for (const std::string_view word : words) {
        if (!out.empty()) out += '|';
        out += word;
    }
    return out;
}

}  // namespace

// Matches whole tokens between dots and hyphens anywhere in the text: "a-b.c" is tested as "a",
// "b" and "c". A word buried inside a longer token does not match, and empty tokens, as in "a--b",
// are skipped.
bool shape_rule(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_separator(text[i])) {
            if (i > start &&
                is_word(text.substr(start, i - start), PAC_SHAPE_LABEL, SHAPE_WORD_LENGTHS))
                return true;
            start = i + 1;
        }
    }
    return false;
}

// Tests only the part before the first dot or hyphen: "x-1" is tested as "x", while "1-x" is
// tested as "1". A label that starts with a separator has no such part and fails.
bool host_word_rule(std::string_view label) {
    std::size_t end = 0;
    while (end < label.size() && !is_separator(label[end])) ++end;
    return end > 0 && is_word(label.substr(0, end), PAC_HOST_LABEL, HOST_WORD_LENGTHS);
}

bool hostname_shaped_tracker(std::string_view hostname) {
    const NormalHost normal(hostname);
    const std::string_view name = normal.view();
    if (name.empty() || !normal.has_dot()) return false;
    // Names under a listed CDN domain are let off before any word is looked at, since their labels
    // are no evidence here.
    if (in_fixed_set(name, CDN_APEX_SKIP)) return false;
    // Without the safe tails the test runs on without them.
    const auto safe = [&] { return trackers::under_safe_tail(name); };
    if (hook::attempt({LOGGER, "safe-tail test", name}, safe, false)) return false;
    // Most names hold no word at all: settle them before the slower suffix-list look-up.
    if (!any_label(name, label_shaped)) return false;

    // The early exit above loses no hit, because both tests below look only at tokens it has
    // already covered. A name without a registrable domain is treated as all site and gets the
    // shape rule alone.
    std::string_view site = registrable_domain(name, SuffixRules::icann);
    if (site.empty()) site = name;
    const std::string_view front = name.substr(0, name.size() - site.size());
    // Words in the site's own name do not mark its sub-domains. For a.b.example.com the site is
    // example.com and front is "a.b."; the last dot is cut and the labels "a" and "b" are tested
    // with either rule.
    if (!front.empty()) return any_label(front.substr(0, front.size() - 1), label_shaped);
    return shape_rule(name);
}

std::string apex(std::string_view host) {
    const std::string name = without_empty_labels(host);
    const std::string_view site = registrable_domain(name, SuffixRules::icann);
    // Copied into a string because the view points into the local name. A host without a
    // registrable domain is its own apex.
    return site.empty() ? name : std::string(site);
}

std::vector<std::string> cname_targets(std::string_view wire) {
    std::vector<std::string> out;
    for (std::string target : answer_cname_targets(wire)) {
        if (!target.empty() && target.back() == '.') target.pop_back();
        target = to_lower_ascii(target);
        // Compared after lower-casing and dropping the end dot, so spellings of one target
        // collapse into the first, and the answer's order is kept.
        if (target.empty() || std::find(out.begin(), out.end(), target) != out.end()) continue;
        out.push_back(std::move(target));
    }
    return out;
}

std::optional<CloakHit> shape_hide(std::string_view query_name, std::string_view wire,
                                   const std::function<bool(std::string_view apex)>& skip_apex) {
    const NormalHost normal(query_name);
    const std::string_view name = normal.view();
    if (name.empty() || wire.empty()) return std::nullopt;
    const std::string asked_apex = apex(name);
    const bool asked_cdn = is_cdn_apex(asked_apex);
    for (const std::string& target : cname_targets(wire)) {
        if (target == name) continue;
        const std::string target_apex = apex(target);
        // A target under the same apex belongs to the asked site and hides nothing.
        if (target_apex == asked_apex || (skip_apex && skip_apex(target_apex))) continue;
        const bool target_cdn = is_cdn_apex(target_apex);
        if (target_cdn && asked_cdn) continue;
        if (shape_rule(target)) return CloakHit{target, "tracker"};
        // The shape rule above still applies when one side is a CDN, but the looser first-word
        // rule needs both sides to be outside the CDN list. With a CDN on both sides, neither rule
        // is tried.
        if (target_cdn || asked_cdn) continue;
        if (host_word_rule(std::string_view(target).substr(0, target.find('.'))))
            return CloakHit{target, "tracker"};
    }
    return std::nullopt;
}

// Asks the check and then the package about each target in turn; shape alone is considered only
// after all targets have passed, so a listed target late in the chain wins over an earlier one
// that merely looks like a tracker.
std::optional<CloakHit> hidden_tracker(std::string_view query_name, std::string_view wire,
                                       const CheckFn& check) {
    const NormalHost normal(query_name);
    const std::string name(normal.view());
    if (name.empty()) return std::nullopt;
    const std::string asked_apex = apex(name);
    for (const std::string& target : cname_targets(wire)) {
        if (target == name || is_host_under(target, asked_apex)) continue;
        if (check) {
            // A failing check is no block.
            const BlockVerdict verdict = hook::attempt({LOGGER, "cloak target check", target},
                                                       [&] { return check(target); });
            if (verdict.blocked && is_fixed_name(verdict.category, LISTED_CLOAK_CATEGORIES)) {
                return CloakHit{target, verdict.category};
            }
        }
        // Loaded once for each target, so the null test and the calls use the same pointer even if
        // the package is replaced meanwhile.
        if (NetIntelligence* package = net_intelligence()) {
            // A failing package counts as an empty answer.
            const auto seen_by_package = [&] {
                if (package->tracker(target)) return true;
                const NetSee seen = package->see("https://" + name + "/", target, name);
                return seen.tracker || seen.cloak;
            };
            if (hook::attempt({LOGGER, "The package's look", target}, seen_by_package, false))
                return CloakHit{target, "tracker"};
        }
    }
    return shape_hide(name, wire);
}

std::optional<CloakHit> probe_slipped_tracker(std::string_view query_name, const CheckFn& check,
                                              const ResolveWireFn& resolve_wire) {
    const NormalHost normal(query_name);
    const std::string name(normal.view());
    if (name.empty()) return std::nullopt;
    // Tested before resolving, so a name that gives itself away costs no look-up and is returned
    // as its own target.
    if (hostname_shaped_tracker(name)) return CloakHit{name, "tracker"};
    if (!resolve_wire) return std::nullopt;
    // A look-up that fails finds nothing behind the name.
    const std::optional<std::string> wire =
        hook::attempt({LOGGER, "slip look-up", name}, [&] { return resolve_wire(name); });
    if (!wire || wire->empty()) return std::nullopt;
    return hidden_tracker(name, *wire, check);
}

ShapeLabels pac_shape_labels() { return {join(PAC_HOST_LABEL), join(PAC_SHAPE_LABEL)}; }

std::vector<std::string> pac_cdn_tails() {
    std::vector<std::string> tails(CDN_APEX_SKIP.begin(), CDN_APEX_SKIP.end());
    // Sorts a copy, so the result does not depend on the order of the table.
    std::sort(tails.begin(), tails.end());
    return tails;
}

}  // namespace kiv::trackers
