/*
 * Looks through copied text for signs of a risky link or a scam message and returns one hit with
 * wording for the person. check_clipboard_url takes one of three paths: a bare host name, a short
 * link that was followed to its destination, or the worst of the first few links. check_email_text
 * works separately, from the wording first and then from the first link's host. The verdicts on
 * hosts come from the sense checks; the code here chooses among them and words the result. Only
 * the compiled patterns outlive a call.
 */
#include "core/moment/alerts/site_text_checks.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::moment {
namespace {

constexpr std::size_t EMAIL_SAMPLE = 800;
constexpr std::size_t LINK_SAMPLE = 1200;
constexpr std::size_t LINK_HOSTS_LOOKED_AT = 5;

constexpr std::string_view EMAIL_HEADLINE = "This message looks like a scam email";
constexpr std::string_view EMAIL_LOOKALIKE_PLAIN = "Copied text pushes you to sign in fast";
constexpr std::string_view EMAIL_PLAIN = "Copied text asks you to verify an account in a hurry";
constexpr std::string_view EMAIL_END = ". You can continue if you trust it.";

constexpr std::string_view SHORT_RISKY_HEADLINE = "That short link hides a risky site";
constexpr std::string_view SHORT_RISKY_END = ", which does not look like the real site.";
constexpr std::string_view SHORT_FRESH_HEADLINE = "That short link hides a new site";
constexpr std::string_view SHORT_FRESH_END = ", which Kiv has not seen as a usual brand site.";
constexpr std::string_view SHORT_HEADLINE = "Copied short link hides the destination";
constexpr std::string_view SHORT_END = ". Check the real address before you continue.";
constexpr std::string_view LINK_LOOKALIKE_HEADLINE = "That link may not be the real site";

// Higher than every index in the list, so a kind that is not listed loses to one that is.
constexpr int UNRANKED = 50;

int rank_of(std::string_view kind) {
    static constexpr std::array<std::string_view, 6> RANKED = {
        "lookalike", "punycode", "ip_literal", "email_site", "deception", "shortener"};
    // The position is the rank and a lower one is riskier: lookalike gives 0, shortener gives 5.
    // Reordering the list changes which link wins in best_link_hit.
    const auto found = std::find(RANKED.begin(), RANKED.end(), kind);
    return found == RANKED.end() ? UNRANKED : static_cast<int>(found - RANKED.begin());
}

std::string short_link_plain(const sense::FollowedShortLink& expansion, std::string_view end) {
    return "Copied short link on " + expansion.start_host + " lands on " + expansion.destination +
           std::string(end);
}

void mark_short_link(sense::DeceptionHit& hit, const sense::FollowedShortLink& expansion) {
    hit.short_link = expansion;
    hit.via = expansion.start_host;
}

// Step of a text without "/": its first word, when it looks like a host name.
std::optional<sense::DeceptionHit> bare_host_hit(std::string_view sample) {
    // Without white space the find gives npos and the whole sample is taken. "Shop.Example. look"
    // gives "Shop.Example.", which is then lowered and loses its last dot.
    const std::string_view word = sample.substr(0, sample.find_first_of(" \t\r\n\f\v"));
    std::string host = to_lower_ascii(word);
    while (!host.empty() && host.back() == '.') host.pop_back();
    // A word without a dot is ordinary text, and a leading "@" marks a handle rather than a host.
    if (host.find('.') == std::string::npos || host.starts_with('@')) return std::nullopt;
    std::optional<sense::DeceptionHit> hit = sense::check_host(host);
    if (hit) hit->pasted_host = true;
    return hit;
}

// Tries the destination as a risky host, then as a fresh one, and otherwise falls back to a plain
// shortener hit. It always returns a hit, so a short link that was followed is never passed over
// in silence.
sense::DeceptionHit landing_hit(const sense::FollowedShortLink& expansion) {
    const std::string& land = expansion.destination;
    if (std::optional<sense::DeceptionHit> hit = sense::check_host(land)) {
        mark_short_link(*hit, expansion);
        // The check's own signal and headline are kept when it has them. The plain text is always
        // replaced, because it has to name both the short host and the place it lands.
        if (hit->signal.empty()) hit->signal = "W4";
        if (hit->headline.empty()) hit->headline = SHORT_RISKY_HEADLINE;
        hit->plain = short_link_plain(expansion, SHORT_RISKY_END);
        return *hit;
    }
    if (std::optional<sense::DeceptionHit> hit = sense::check_fresh_host(land)) {
        mark_short_link(*hit, expansion);
        hit->signal = "W4";
        hit->headline = SHORT_FRESH_HEADLINE;
        hit->plain = short_link_plain(expansion, SHORT_FRESH_END);
        return *hit;
    }
    sense::DeceptionHit hit;
    hit.kind = "shortener";
    // The destination, not the short host, becomes the domain, so two short links to the same
    // place share a dedupe key in the alert store.
    hit.domain = land;
    hit.signal = "W4";
    hit.headline = SHORT_HEADLINE;
    hit.plain = short_link_plain(expansion, SHORT_END);
    mark_short_link(hit, expansion);
    return hit;
}

// The riskiest hit of the first link hosts of the text, in the copied-link wording.
std::optional<sense::DeceptionHit> best_link_hit(
    std::string_view sample, const std::optional<sense::FollowedShortLink>& expansion) {
    std::vector<std::pair<std::string, std::string>> hosts;  // host, page address
    for (const std::string& part : link_host_parts(sample)) {
        std::string host = sense::host_from_url_match(part);
        if (host.empty()) continue;
        // Repeats are dropped before the limit is applied, so three links to one host use up one
        // of the five places.
        const bool seen = std::any_of(hosts.begin(), hosts.end(),
                                      [&](const auto& known) { return known.first == host; });
        // The part ends before the path, so the page address is only the scheme and host part,
        // with https even for an http link.
        if (!seen) hosts.emplace_back(std::move(host), "https://" + part);
    }
    if (hosts.size() > LINK_HOSTS_LOOKED_AT) hosts.resize(LINK_HOSTS_LOOKED_AT);

    std::optional<sense::DeceptionHit> best;
    for (const auto& [host, page] : hosts) {
        // check_host is asked only when check_wall has nothing to say about this host.
        std::optional<sense::DeceptionHit> hit = sense::check_wall(host, page);
        if (!hit) hit = sense::check_host(host);
        // The comparison is strict, so between equal ranks the earlier link stays. Hits of kind
        // punycode (1), shortener (5) and lookalike (0), in that order, end with the lookalike.
        if (hit && (!best || rank_of(hit->kind) < rank_of(best->kind))) best = std::move(hit);
    }
    if (!best) return std::nullopt;

    if (best->signal.empty()) best->signal = "W8";
    // Only these two kinds are reworded for a copied link; the others keep the text their check
    // gave them.
    if (best->kind == "lookalike") {
        best->headline = LINK_LOOKALIKE_HEADLINE;
        best->plain = "Copied link goes to " + best->domain + ", which looks like " +
                      (best->brand.empty() ? std::string("that brand") : best->brand) +
                      " but is not the usual site. Check story vs address before you continue.";
    } else if (best->kind == "shortener") {
        best->headline = SHORT_HEADLINE;
        // An expansion that gets this far has an empty destination, since the caller sends the
        // others to landing_hit.
        if (expansion) best->short_link = expansion;
    }
    return best;
}

}  // namespace

std::vector<std::string> link_host_parts(std::string_view text) {
    static const RE2 link("(?i)https?://([^\\s/?#]+)");
    std::vector<std::string> parts;
    // FindAndConsume moves this view past each match, which is what brings the loop to its end.
    re2::StringPiece rest(text.data(), text.size());
    std::string part;
    while (RE2::FindAndConsume(&rest, link, &part)) parts.push_back(part);
    return parts;
}

std::optional<sense::DeceptionHit> check_email_text(std::string_view text) {
    // One of the four phrasings is enough, as in "Urgent: verify your account". The bounded gaps
    // keep the words close together, and since "." does not match a line break in RE2, a pair
    // split over two lines is not found.
    static const RE2 scam_text(
        "(?i)(urgent.{0,40}(verify|confirm|password|account)|(verify|confirm).{0,30}"
        "(email|account|password)|click.{0,20}(here|link).{0,40}(expire|suspend|locked)|"
        "unusual.{0,20}(sign[- ]?in|login))");
    const std::string sample = utf8_prefix(text, EMAIL_SAMPLE);
    if (!RE2::PartialMatch(sample, scam_text)) return std::nullopt;

    std::string domain;
    for (const std::string& part : link_host_parts(sample)) {
        domain = sense::host_from_url_match(part);
        // The first link that yields a host decides; later links are not looked at.
        if (!domain.empty()) break;
    }
    // A host that passes is_safe_tail ends the check despite the wording. A text without a link
    // goes on with an empty domain, so such messages from the clipboard share the dedupe key
    // "email_scam::clipboard".
    if (!domain.empty() && sense::is_safe_tail(domain)) return std::nullopt;

    sense::DeceptionHit hit;
    hit.kind = "email_scam";
    hit.domain = domain;
    hit.signal = "W8";
    hit.headline = EMAIL_HEADLINE;
    const std::optional<sense::DeceptionHit> lookalike =
        domain.empty() ? std::nullopt : sense::check_lookalike(domain);
    if (lookalike) {
        // Only the brand is taken over; the kind stays email_scam.
        hit.brand = lookalike->brand;
        hit.plain = std::string(EMAIL_LOOKALIKE_PLAIN) + " on " + domain + std::string(EMAIL_END);
    } else {
        hit.plain = std::string(EMAIL_PLAIN) + (domain.empty() ? "" : " via " + domain) +
                    std::string(EMAIL_END);
    }
    return hit;
}

std::optional<sense::DeceptionHit> check_clipboard_url(std::string_view text,
                                                       const moment::ShortLinkExpander& expand) {
    // The cut comes before the trim, so leading white space counts towards the 1200 characters.
    const std::string sample = trim(utf8_prefix(text, LINK_SAMPLE));
    if (sample.empty()) return std::nullopt;
    if (sample.find('/') == std::string::npos) return bare_host_hit(sample);

    const std::optional<sense::FollowedShortLink> expansion = expand(sample);
    // A known destination settles the result alone; other links in the same text are then not
    // checked.
    if (expansion && !expansion->destination.empty()) return landing_hit(*expansion);
    return best_link_hit(sample, expansion);
}

}  // namespace kiv::moment
