/*
 * Judges a host by its name in look_name and by its page in look_page, and builds each hit through
 * make_hit, which has the wording filled in last. look_name reads the host into a HostName once,
 * lets exempt hosts leave, then passes it through the name tests and stops at the first hit.
 * look_page goes on only for pages with sign-in, money or urgent signals, reads a claim from the
 * title, site name and heading, and reports it when the landing host does not fit. No state is
 * held here; the sites of this PC are fetched by the functions that need them.
 */
#include "core/sense/brands/clone_look.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "core/sense/brands/brand_claim.h"
#include "core/sense/brands/brand_tables.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/clone_names.h"
#include "core/sense/brands/edit_distance.h"
#include "core/sense/brands/known_roots.h"
#include "core/sense/brands/payment_page.h"
#include "core/sense/brands/this_pc_sites.h"

namespace kiv::sense {
namespace {

using namespace clone_names;

// The shortest labels in BRANDS, such as "hsbc" and "wise", just reach this length.
constexpr std::size_t BRAND_KEY_MIN = 4;
constexpr std::size_t PART_KEY_MIN = 4;
// Equal to the largest distance is_typo accepts; keep the two in step, or typo_strength would
// measure with another limit.
constexpr std::size_t TYPO_CAP = 2;
// The test is "greater than", so a label counts as long from 19 characters on.
constexpr std::size_t LONG_LABEL = 18;
constexpr std::size_t SITE_NAME_MAX = 80;
constexpr std::size_t HEADING_MAX = 120;

// ---- Wording ----

std::string replaced(std::string_view text, std::string_view host, std::string_view name) {
    std::string out;
    // Only the template is scanned, never the inserted text, so a "{name}" inside a host or brand
    // is copied as it stands and cannot expand again.
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with("{host}")) {
            out += host;
            i += 6;
        } else if (text.substr(i).starts_with("{name}")) {
            out += name;
            i += 6;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Reads `kind`, `clone_kind`, `domain`, `brand` and `original`, so all of them must be set before
// the call.
void word(DeceptionHit& hit) {
    struct Wording {
        std::string_view headline;
        std::string_view plain;
    };
    static constexpr Wording LOOKALIKE = {
        "Hang on. This may not be real {name}",
        "{host} looks a bit like {name}, but it isn't the usual site. If it's you, go on."};
    static constexpr Wording THIS_PC = {
        "Hang on. This looks like a copy of a site you use",
        "{host} looks like a copy of {name}, but it isn't the usual address. If it's you, go on."};
    static constexpr Wording KIT = {
        "Hang on. This login page looks like a copy kit",
        "{host} has the shape of a fake sign-in page. If it's you, go on."};
    static constexpr Wording CLAIM = {
        "Hang on. This page doesn't match the address",
        "{host} says {name}, but that isn't where you landed. If it's you, go on."};
    static constexpr Wording OTHER = {
        "Hang on. This may not be a real site",
        "{host} doesn't look like a usual place to sign in or pay. If it's you, go on."};

    // A claim on a site of this PC has no brand, only an original; this fallback gives its
    // sentence a name.
    const std::string& name = hit.brand.empty() ? hit.original : hit.brand;
    // A wording that uses {name} is chosen only when there is a name to put in. KIT and OTHER
    // mention the host alone and need no such check.
    const Wording* wording = &OTHER;
    if (hit.kind == "lookalike" && !hit.brand.empty()) {
        wording = &LOOKALIKE;
    } else if (hit.clone_kind == "this_pc" && !hit.original.empty()) {
        wording = &THIS_PC;
    } else if (hit.clone_kind == "kit") {
        wording = &KIT;
    } else if (hit.clone_kind == "claim" && !name.empty()) {
        wording = &CLAIM;
    }
    hit.headline = replaced(wording->headline, hit.domain, name);
    hit.plain = replaced(wording->plain, hit.domain, name);
}

// `signal` and `backed` are the same for every hit made here. The strength is "strong" unless the
// caller passes another, which listed_lookalike does for its typos.
DeceptionHit make_hit(std::string_view kind, std::string_view clone_kind, std::string_view domain,
                      std::string_view brand, std::string_view original,
                      std::string_view strength = "strong") {
    DeceptionHit hit;
    hit.kind = kind;
    hit.clone_kind = clone_kind;
    hit.domain = domain;
    hit.brand = brand;
    hit.original = original;
    hit.signal = "W1";
    hit.strength = strength;
    hit.backed = true;
    word(hit);
    return hit;
}

// ---- Name steps ----

bool hits_root(std::string_view key, const KnownRoot& root) {
    // Roots and their dashless forms share the first letter; most keys differ right there.
    if (key.empty() || key.front() != root.root.front()) return false;
    if (key == root.root || key == root.flat) return true;
    // A longer key counts only when a dash or digit follows the root: for a root "acme",
    // "acme-login" and "acme2" hit but "acmes" does not. The size test also keeps the index below
    // in range.
    if (key.size() <= root.root.size() || !key.starts_with(root.root)) return false;
    const char next = key[root.root.size()];
    return next == '-' || (next >= '0' && next <= '9');
}

// Works in both directions through same_site: a host under an official one passes, and so does a
// parent of an official one.
bool is_official(std::string_view host, const KnownRoot& root) {
    return std::any_of(root.official.begin(), root.official.end(),
                       [&](const std::string& official) { return same_site(host, official); });
}

std::optional<DeceptionHit> known_root_lookalike(const HostName& name) {
    // `keys` holds views, so this string needs a name of its own to stay alive through the loop.
    const std::string first_flat = without_dashes(name.first);
    const std::array<std::string_view, 4> keys = {name.registered, name.first, first_flat,
                                                  before_dash(name.first)};
    for (const KnownRoot& root : known_roots()) {
        const bool hit = std::any_of(keys.begin(), keys.end(),
                                     [&](std::string_view key) { return hits_root(key, root); });
        // An official host of one root does not end the search; the remaining roots are still
        // tried against it.
        if (hit && !is_official(name.host, root)) {
            return make_hit("lookalike", "listed", name.host, root.display, root.display);
        }
    }
    return std::nullopt;
}

// One candidate label in the forms the brand test compares.
struct Candidate {
    std::string label;               // as written, with dashes
    std::string flat;                // without dashes
    std::string leet;                // `flat` de-leeted
    std::vector<std::string> parts;  // dash parts of at least 4 characters, each with its de-leet
};

// "paypa1-secure" gives flat "paypa1secure", leet "paypalsecure" and the parts "paypa1", "paypal"
// and "secure". The last has no digits to change, so its second form is a duplicate and is
// dropped.
Candidate candidate_of(std::string_view label) {
    Candidate candidate{std::string(label), without_dashes(label), {}, {}};
    candidate.leet = deleet(candidate.flat);
    for (const std::string_view part : dash_parts(label)) {
        if (part.size() < PART_KEY_MIN) continue;
        for (std::string form : {std::string(part), deleet(part)}) {
            const auto& parts = candidate.parts;
            if (std::find(parts.begin(), parts.end(), form) == parts.end()) {
                candidate.parts.push_back(std::move(form));
            }
        }
    }
    return candidate;
}

// "login.cdn.paypa1.com" gives candidates for "login" and "paypa1"; "cdn" is left out as
// infrastructure. Only the own labels are filtered that way: the first and registered labels are
// added whatever they are.
std::vector<Candidate> candidates_of(const HostName& name) {
    std::vector<std::string> labels;
    const auto add = [&](const std::string& label) {
        if (!label.empty() && std::find(labels.begin(), labels.end(), label) == labels.end()) {
            labels.push_back(label);
        }
    };
    // The order matters: for a given brand, listed_lookalike takes its strength from the first
    // candidate that hits.
    add(name.first);
    add(name.registered);
    for (const std::string& label : name.own_labels) {
        if (!is_infrastructure_label(label)) add(label);
    }
    std::vector<Candidate> candidates;
    candidates.reserve(labels.size());
    for (const std::string& label : labels) candidates.push_back(candidate_of(label));
    return candidates;
}

// Meant for a form that is_typo accepted. Against "microsoft", "microsofft" is one edit and
// strong, "mcrosofft" is two and medium. Keys of up to five characters allow one edit only, so
// their typos come out strong.
std::string_view typo_strength(std::string_view form, std::string_view key) {
    return sense::levenshtein(form, key, TYPO_CAP) == 1 ? "strong" : "medium";
}

// The strength of the candidate's hit on the brand key, or empty.
std::string_view brand_strength(const Candidate& c, std::string_view key) {
    // Exact forms come before typos because is_typo rejects a distance of zero.
    if (c.flat == key || c.leet == key) return "strong";
    if (std::find(c.parts.begin(), c.parts.end(), key) != c.parts.end()) return "strong";
    // The leet form catches a disguised brand with bait behind it: "paypa1login" becomes
    // "paypallogin", which is "paypal" followed by "login".
    if (is_bait_suffix(c.flat, key) || is_bait_suffix(c.leet, key)) return "strong";
    if (c.label.find('-') != std::string::npos) {
        const std::string_view front = before_dash(c.label);
        if (front == key || deleet(front) == key) return "strong";
    }
    // A form already tried gives the same answer again, so each is tried once.
    if (is_typo(c.leet, key) || (c.flat != c.leet && is_typo(c.flat, key))) {
        return typo_strength(c.leet, key);
    }
    for (const std::string& part : c.parts) {
        if (part != c.flat && part != c.leet && is_typo(part, key)) {
            return typo_strength(part, key);
        }
    }
    return {};
}

std::optional<DeceptionHit> listed_lookalike(const HostName& name) {
    const std::vector<Candidate> candidates = candidates_of(name);
    // Brands are the outer loop, so a medium typo of an earlier row is returned even when a later
    // row would give a strong hit.
    for (const sense::Brand& brand : sense::BRANDS) {
        const std::string key = without_dashes(brand.label);
        if (key.size() < BRAND_KEY_MIN) continue;
        for (const Candidate& candidate : candidates) {
            // The view points at a string literal or is empty, so it stays valid after the
            // candidate is gone.
            const std::string_view strength = brand_strength(candidate, key);
            if (strength.empty()) continue;
            return make_hit("lookalike", "listed", name.host, brand.display, brand.display,
                            strength);
        }
    }
    return std::nullopt;
}

std::optional<DeceptionHit> this_pc_clone(const HostName& name) {
    const ThisPcSites sites = this_pc_sites();
    for (const HostName& site : *sites) {
        // The brand stays empty and the imitated site goes into `original`, which makes word()
        // choose the THIS_PC text.
        if (copies_site(name, site)) return make_hit("clone", "this_pc", name.host, "", site.host);
    }
    return std::nullopt;
}

// Neither a dash, a cheap ending nor a money word is enough alone: "pay.acme.com" passes,
// "pay.acme.top" and "login-acme.com" are hits. "wallet" and "billing" stand in both the bait and
// the money lists, so "wallet.acme.com" is a hit by that one word.
bool kit_shape(const HostName& name) {
    const bool hyphen = name.first.find('-') != std::string::npos;
    const bool cheap = is_cheap_tld(name.tld);
    const bool long_label = name.first.size() > LONG_LABEL;
    const int bait = bait_count(name.host);
    const bool money = is_money_host(name);
    return bait >= 2 || (hyphen && bait >= 1) || (money && (cheap || bait >= 1)) ||
           (cheap && (bait >= 1 || money || long_label));
}

}  // namespace

// The tests run from those that can name what is imitated to the kit shape, which cannot; moving
// the kit test up would lose the brand or site from the hit.
std::optional<DeceptionHit> look_name(std::string_view host) {
    const HostName name = read_host(host);
    if (name.host.empty() || name.labels.size() < 2 || name.public_suffix) return std::nullopt;
    // An exact brand label is itself a strong hit in brand_strength, so hosts under a trusted tail
    // have to leave before the name tests.
    if (sense::brand_tail(name.host) || is_infrastructure(name)) return std::nullopt;
    if (auto hit = known_root_lookalike(name)) return hit;
    if (auto hit = listed_lookalike(name)) return hit;
    if (auto hit = this_pc_clone(name)) return hit;
    if (kit_shape(name)) return make_hit("clone", "kit", name.host, "", "");
    return std::nullopt;
}

// Unlike look_name, this has no test for a dot or a public suffix, so a bare "secure-login" is
// judged by its shape and gives true.
bool kit_look(std::string_view host) {
    const HostName name = read_host(host);
    if (name.host.empty() || sense::brand_tail(name.host) || is_infrastructure(name)) {
        return false;
    }
    return kit_shape(name);
}

std::string brand_in_page(const std::vector<std::string_view>& fields) {
    // The temporary list lives until the end of this statement, and the claim owns its text, so
    // nothing dangles afterwards.
    const std::optional<BrandClaim> claim = claimed_brand(fields, *this_pc_sites());
    return claim ? claim->name : std::string();
}

std::optional<DeceptionHit> look_page(std::string_view host, const PageSeen& page) {
    const std::string name = sense::guard_norm(host);
    if (name.empty() || sense::brand_tail(name)) return std::nullopt;
    if (page.reach_depth == "could_not_see") return std::nullopt;
    if (page.body.empty() && page.title.empty()) return std::nullopt;

    // The space keeps the last word of the title from merging with the first of the body.
    std::string copy(page.title);
    copy += ' ';
    copy += page.body;
    const bool signals = sense::has_password_form(page.body) || sense::has_login_copy(copy) ||
                         sense::has_money_copy(copy) || sense::has_urgent_copy(copy);
    // Without this gate an article that merely names a brand in its title would go on to the claim
    // test.
    if (!signals) return std::nullopt;

    const std::string site_name = utf8_prefix(trim(sense::og_site_name(page.body)), SITE_NAME_MAX);
    // Spaces are collapsed before the cut so that they do not use up the limit, and trimmed after
    // it because the cut can fall just behind a word.
    const std::string heading =
        trim(utf8_prefix(collapse_spaces(sense::first_h1(page.body)), HEADING_MAX));
    const ThisPcSites this_pc = this_pc_sites();
    const std::optional<BrandClaim> claim =
        claimed_brand({page.title, site_name, heading}, *this_pc);
    if (!claim) return std::nullopt;

    const std::string final_host = sense::guard_norm(page.final_host);
    // When the landing host is unknown, the host asked about stands in for it.
    const std::string landing = final_host.empty() ? name : final_host;
    if (claim_fits_landing(landing, *claim, *this_pc)) return std::nullopt;
    // The hit names the host asked about, not the landing host. For a site of this PC `brand`
    // stays empty and only `original` is set.
    return make_hit("clone", "claim", name, claim->listed ? claim->name : "", claim->name);
}

}  // namespace kiv::sense
