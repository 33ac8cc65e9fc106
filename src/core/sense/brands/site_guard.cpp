/*
 * Judges a host name by a series of independent checks, each of which normalizes the host itself
 * and returns a finished hit or nothing. check_host runs the name checks in a fixed order, takes
 * the first hit, and turns to the host-knowledge package's page look only when they all pass.
 * Hosts with a known brand tail are let through by several checks, unless trust is switched off.
 * deception_is_hard then sorts a hit by its kind and strength.
 */
#include "core/sense/brands/site_guard.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "common/host_name.h"
#include "common/idna.h"
#include "common/text.h"
#include "core/sense/brands/brand_tables.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/clone_look.h"
#include "core/sense/brands/host_knowledge.h"
#include "core/sense/links/link_shape.h"
#include "core/trackers/verdict/host_labels.h"
#include "core/trackers/verdict/trust_policy.h"

namespace kiv::sense {
namespace {

// Name fragments of fake mail sign-in pages.
constexpr std::array<std::string_view, 10> EMAIL_HOST_HINTS = {
    "mail-login",     "webmail",      "email-verify",  "secure-mail",    "account-verify",
    "verify-account", "login-secure", "signin-secure", "update-billing", "confirm-email"};

// Top-level domains of schools, governments, home networks and test names: never "fresh".
constexpr std::array<std::string_view, 12> FRESH_SKIP_TLDS = {
    "edu",  "gov",   "lan",     "mil",     "arpa",     "home",
    "test", "local", "example", "invalid", "internal", "localhost"};

// The plain texts start with a space because hit_of puts the host right before them; the headlines
// stand alone.
constexpr std::string_view IP_HEADLINE = "This address is just numbers";
constexpr std::string_view IP_PLAIN =
    " is a raw IP address. Banks and shops rarely ask you to open one. You can continue if you "
    "trust it.";
constexpr std::string_view PUNYCODE_HEADLINE = "This website name looks unusual";
constexpr std::string_view PUNYCODE_PLAIN =
    " uses characters that can hide a fake address. Real brands almost never need this. You can "
    "continue if you trust it.";
constexpr std::string_view EMAIL_HEADLINE = "This login page looks odd";
constexpr std::string_view EMAIL_PLAIN =
    " looks like a fake sign-in page for email or accounts. You can continue if you trust it.";
constexpr std::string_view SHORTENER_HEADLINE = "This link hides where you will land";
constexpr std::string_view SHORTENER_PLAIN =
    " hides where you will land. If someone is rushing you, Ask Kiv before you open it.";
constexpr std::string_view FRESH_HEADLINE = "This site is new to Kiv";
constexpr std::string_view FRESH_PLAIN =
    " is not a usual brand address. If someone just sent it, check the real site before you "
    "continue.";
constexpr std::string_view WALL_HEADLINE = "Hang on. This may not be a real site";
// Has no full stop, because check_wall may add the part about the host behind the page before
// WALL_END closes the sentence.
constexpr std::string_view WALL_PLAIN = " isn't a usual place to sign in or pay";
constexpr std::string_view WALL_BEHIND = ", and Kiv can see ";
constexpr std::string_view WALL_BEHIND_END = " behind it";
constexpr std::string_view WALL_END = ". If it's you, go on.";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Copies every text into the hit, so the views passed in need not outlive the call. Strength stays
// empty unless the caller gives one.
DeceptionHit hit_of(std::string_view kind, std::string_view signal, const std::string& host,
                    std::string_view headline, std::string_view plain_after_host,
                    std::string_view strength = {}) {
    DeceptionHit hit;
    hit.kind = kind;
    hit.domain = host;
    hit.signal = signal;
    hit.strength = strength;
    hit.headline = headline;
    hit.plain = host + std::string(plain_after_host);
    return hit;
}

std::string without(std::string_view text, char dropped) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != dropped) out += c;
    }
    return out;
}

// Empty labels are dropped, so "a..b." gives "a" and "b". The results are views into `host`, so
// the string behind it must outlive them.
std::vector<std::string_view> labels_of(std::string_view host) {
    std::vector<std::string_view> labels;
    while (!host.empty()) {
        const std::size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (!label.empty()) labels.push_back(label);
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would never end.
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return labels;
}

}  // namespace

// With trust switched off this is false for every host, so the checks that skip brand hosts look
// at those too. check_ip_literal and check_shortener don't ask it.
bool is_safe_tail(std::string_view host) { return !trackers::no_trust() && brand_tail(host); }

std::string host_from_url_match(std::string_view part) {
    std::string_view text = trim_view(part);
    // The path goes first, so that an at sign in it, as in "shop.example/@user", isn't taken for
    // the end of a user name.
    text = text.substr(0, text.find('/'));
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos) text.remove_prefix(at + 1);
    // A bracketed IPv6 address ends at its bracket, so "[2001:db8::1]:443" gives "2001:db8::1" and
    // the port falls away.
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) return guard_norm(text.substr(1, close - 1));
    }
    // Exactly one colon means a port, as in "shop.example:8080". Several mean a bare IPv6 address,
    // which has to stay whole.
    if (std::count(text.begin(), text.end(), ':') == 1) text = text.substr(0, text.find(':'));
    return guard_norm(text);
}

std::optional<DeceptionHit> check_ip_literal(std::string_view host) {
    static const RE2 ipv4("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}");
    const std::string name = guard_norm(host);
    const bool v4 = RE2::FullMatch(name, ipv4);
    // The colon is required because a plain name such as "cafe" is made of hex digits as well.
    const bool v6 = name.find(':') != std::string::npos &&
                    name.find_first_not_of("0123456789abcdef:") == std::string::npos;
    if (!v4 && !v6) return std::nullopt;
    return hit_of("ip_literal", "W5", name, IP_HEADLINE, IP_PLAIN);
}

std::optional<DeceptionHit> check_punycode(std::string_view host) {
    const std::string name = guard_norm(host);
    if (name.empty() || is_safe_tail(name)) return std::nullopt;
    const std::vector<std::string_view> labels = labels_of(name);
    // Any label counts, not just the first, so an encoded name is found below or above other
    // labels.
    const bool encoded = std::any_of(labels.begin(), labels.end(), [](std::string_view label) {
        return label.starts_with("xn--");
    });
    // Catches names that still hold raw non-ASCII characters, which carry no xn-- prefix.
    if (!encoded && is_ascii(name)) return std::nullopt;
    return hit_of("punycode", "W2", name, PUNYCODE_HEADLINE, PUNYCODE_PLAIN);
}

std::optional<DeceptionHit> check_lookalike(std::string_view host) {
    return sense::look_name(host);
}

std::optional<DeceptionHit> check_email_host(std::string_view host) {
    const std::string name = guard_norm(host);
    if (name.empty() || is_safe_tail(name)) return std::nullopt;
    // Two forms of the host are searched, so a hint is found however its words are joined.
    // "mail.login.example.com" becomes "mail-login-example-com" and holds "mail-login";
    // "maillogin.example.com" has no separator there, but its dotless form holds "maillogin".
    std::string dashed = name;
    std::replace(dashed.begin(), dashed.end(), '.', '-');
    const std::string dotless = without(name, '.');
    for (const std::string_view hint : EMAIL_HOST_HINTS) {
        if (dashed.find(hint) != std::string::npos ||
            dotless.find(without(hint, '-')) != std::string::npos) {
            return hit_of("email_site", "W6", name, EMAIL_HEADLINE, EMAIL_PLAIN);
        }
    }
    return std::nullopt;
}

std::optional<DeceptionHit> check_shortener(std::string_view host) {
    const std::string name = guard_norm(host);
    // The shape test decides alone, with no exemption for brand tails.
    if (name.empty() || !sense::redirect_shaped_host(name)) return std::nullopt;
    return hit_of("shortener", "W4", name, SHORTENER_HEADLINE, SHORTENER_PLAIN);
}

std::optional<DeceptionHit> check_fresh_host(std::string_view host) {
    const std::string name = guard_norm(host);
    if (name.empty() || name.find('.') == std::string::npos || is_safe_tail(name)) {
        return std::nullopt;
    }
    const std::vector<std::string_view> labels = labels_of(name);
    // A name can hold a dot and still have a single label, as "com." does, and then there is no
    // separate first label to judge.
    if (labels.size() < 2) return std::nullopt;
    const std::string_view tld = labels.back();
    if (listed(FRESH_SKIP_TLDS, tld)) return std::nullopt;

    // Only the leftmost label is measured, so digits and dashes further right don't count.
    const std::string_view first = labels.front();
    const auto digits =
        std::count_if(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto hyphens = std::count(first.begin(), first.end(), '-');
    // Messy on any top-level domain: two dashes with a digit, as in "my-best-shop1", or at least
    // 16 characters with four digits.
    const bool messy = (hyphens >= 2 && digits >= 1) || (first.size() >= 16 && digits >= 4);
    // On a listed top-level domain one sign is enough: "win-now" counts by its dash, "shop24" by
    // its two digits.
    const bool cheap_bait =
        listed(FRESH_TLDS, tld) && (hyphens >= 1 || digits >= 2 || first.size() >= 12);
    if (!messy && !cheap_bait) return std::nullopt;
    return hit_of("fresh", "W4", name, FRESH_HEADLINE, FRESH_PLAIN, "weak");
}

std::optional<DeceptionHit> check_wall(std::string_view host, std::string_view page) {
    const std::string name = guard_norm(host);
    if (name.empty() || is_safe_tail(name)) return std::nullopt;
    // The package is asked about an address, so without a page the host's own front page stands
    // in.
    const std::string address = page.empty() ? "https://" + name + "/" : std::string(page);
    const std::optional<PageSee> seen = host_knowledge()->see(address);
    // No answer and an answer without the scam mark end the same way, so without a package this
    // check never hits.
    if (!seen || !seen->scam) return std::nullopt;

    DeceptionHit hit = hit_of("deception", "W1", name, WALL_HEADLINE, WALL_PLAIN, "strong");
    // Always set on a wall hit: when the package names no one, the host stands for itself. The
    // test below relies on that when it reads the value.
    hit.who = seen->who.empty() ? name : seen->who;
    hit.glass = seen->glass;
    // The party behind is mentioned only when it differs from the host. For "a.example" fronting
    // "b.example" the text reads "a.example isn't a usual place to sign in or pay, and Kiv can see
    // b.example behind it. If it's you, go on."
    if (seen->glass && *hit.who != name) {
        hit.plain += std::string(WALL_BEHIND) + *hit.who + std::string(WALL_BEHIND_END);
    }
    hit.plain += WALL_END;
    return hit;
}

std::optional<DeceptionHit> check_host(std::string_view host) {
    using Check = std::optional<DeceptionHit> (*)(std::string_view);
    // Order matters, since a host that fits several checks is reported under the first: an encoded
    // name that also contains "webmail" comes out as punycode. check_fresh_host isn't in the
    // chain, so a merely messy name gives no hit here.
    static constexpr std::array<Check, 5> NAME_CHECKS = {
        check_ip_literal, check_punycode, check_lookalike, check_email_host, check_shortener};
    for (const Check check : NAME_CHECKS) {
        if (std::optional<DeceptionHit> hit = check(host)) return hit;
    }
    return check_wall(host);
}

bool deception_is_hard(const DeceptionHit* hit) {
    if (hit == nullptr) return false;
    // These two kinds are built without a strength, so the kind alone has to decide.
    if (hit->kind == "punycode" || hit->kind == "ip_literal") return true;
    // The named kinds are hard only when strong. Others, such as email_site, shortener and fresh,
    // are never hard, whatever their strength.
    const bool named = hit->kind == "lookalike" || hit->kind == "clone" || hit->kind == "deception";
    return named && hit->strength == "strong";
}

}  // namespace kiv::sense
