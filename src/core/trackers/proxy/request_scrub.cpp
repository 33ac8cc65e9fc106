/*
 * Rewrites one plain-HTTP request before it is forwarded and counts what was changed.
 * prepare_http_request() passes the target through clean_url() and the headers through
 * scrub_http_headers(), then joins both results with a summary for that request. The steps keep no
 * state between requests except the process-wide counters, which scrub_stats() reads.
 */
#include "core/trackers/proxy/request_scrub.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "common/form_coding.h"
#include "common/host_name.h"
#include "common/text.h"

namespace kiv::trackers {
namespace {

// Compared in lower case.
constexpr std::array<std::string_view, 88> TRACKING_PARAMS = {
    "__hsfp",
    "__hssc",
    "__hstc",
    "_hsenc",
    "_hsmi",
    "ad_id",
    "adset_id",
    "affiliate_id",
    "campaign_id",
    "click_id",
    "clickid",
    "cx_articlerank",
    "cx_testid",
    "cx_testvariant",
    "dclid",
    "ef_id",
    "epik",
    "fb_action_ids",
    "fb_action_types",
    "fb_source",
    "fbclid",
    "from_ad",
    "gad_campaignid",
    "gad_source",
    "gbraid",
    "gclid",
    "gclsrc",
    "hsa_acc",
    "hsa_ad",
    "hsa_cam",
    "hsa_grp",
    "hsa_kw",
    "hsa_mt",
    "hsa_net",
    "hsa_src",
    "hsa_tgt",
    "hsa_ver",
    "hsctatracking",
    "igshid",
    "is_retargeting",
    "li_fat_id",
    "mc_cid",
    "mc_eid",
    "mc_tc",
    "mkt_tok",
    "msclkid",
    "mtm_campaign",
    "mtm_cid",
    "mtm_content",
    "mtm_group",
    "mtm_kwd",
    "mtm_medium",
    "mtm_placement",
    "mtm_source",
    "ncid",
    "nr_email_referer",
    "oly_anon_id",
    "oly_enc_id",
    "otp_id",
    "pk_campaign",
    "pk_kwd",
    "pk_source",
    "rb_clickid",
    "ref_src",
    "ref_url",
    "s_cid",
    "s_kwcid",
    "sc_campaign",
    "sc_channel",
    "sc_content",
    "sc_country",
    "sc_geo",
    "sc_medium",
    "sc_outcome",
    "scm",
    "smid",
    "spm",
    "spm_id_from",
    "sscid",
    "trk",
    "trkcampaign",
    "ttclid",
    "twclid",
    "vero_id",
    "vmcid",
    "wbraid",
    "wickedid",
    "yclid",
};

// Matched against the start of the lower-case name. An entry without an underscore also catches
// longer words, so "spm" covers "spm_id_from" and "spmx" alike.
constexpr std::array<std::string_view, 13> TRACKING_PREFIXES = {
    "utm_", "mtm_", "pk_", "piwik_", "ga_",  "hsa_",   "mc_",
    "mkt_", "spm",  "scm", "vero_",  "oly_", "twclid",
};

// Each counter is atomic by itself, so requests on several threads can add without a lock, but the
// four are not updated as one unit.
struct Counters {
    std::atomic<std::uint64_t> params_stripped{0};
    std::atomic<std::uint64_t> referers_scrubbed{0};
    std::atomic<std::uint64_t> headers_hardened{0};
    std::atomic<std::uint64_t> requests_cleaned{0};
};
// Built on first use, which the language makes thread-safe for a local static.
Counters& counters() {
    static Counters instance;
    return instance;
}

std::string header_name(std::string_view name) { return to_lower_ascii(trim_view(name)); }

// The host of a header value or request host: no scheme, user, port, path or brackets.
std::string host_only(std::string_view raw) {
    std::string value = to_lower_ascii(trim_view(raw));
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (value.rfind(scheme, 0) != 0) continue;
        std::string_view rest = std::string_view(value).substr(scheme.size());
        // The path is cut before the user part is looked for, so an '@' in a path or query cannot
        // be taken for the end of a user name.
        rest = rest.substr(0, rest.find_first_of("/?#"));
        if (const auto at = rest.rfind('@'); at != std::string_view::npos)
            rest.remove_prefix(at + 1);
        std::string host;
        if (!rest.empty() && rest.front() == '[') {
            const auto close = rest.find(']');
            host = std::string(
                rest.substr(1, close == std::string_view::npos ? rest.size() - 1 : close - 1));
        } else {
            host = std::string(rest.substr(0, rest.find(':')));
        }
        if (!host.empty()) value = host;
        break;
    }
    value = value.substr(0, value.find('/'));
    if (value.empty() || value.front() != '[') value = value.substr(0, value.find(':'));
    return value;
}

}  // namespace

// Surrounding blanks and letter case do not matter, and an empty name is never a match. The exact
// list is tried before the prefixes.
bool is_tracking_param(std::string_view key) {
    const std::string lower = to_lower_ascii(trim_view(key));
    if (lower.empty()) return false;
    if (std::find(TRACKING_PARAMS.begin(), TRACKING_PARAMS.end(), lower) != TRACKING_PARAMS.end())
        return true;
    return std::any_of(TRACKING_PREFIXES.begin(), TRACKING_PREFIXES.end(),
                       [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

// Takes "/a?utm_source=x&id=5#top" to "/a?id=5#top" with removed 1. Text in which nothing matches
// comes back byte for byte.
CleanedUrl clean_url(std::string_view url) {
    if (url.empty() || url.find_first_of("?#") == std::string_view::npos)
        return {std::string(url), 0};
    // The generic split: the fragment first, then the query; the rest stays as written.
    std::string_view head = url;
    // Cut off before the '?' is looked for, since a '?' after '#' belongs to the fragment:
    // "/a#b?utm_source=x" has no query and is returned as it came.
    std::string_view fragment;
    if (const auto hash = head.find('#'); hash != std::string_view::npos) {
        fragment = head.substr(hash + 1);
        head = head.substr(0, hash);
    }
    const auto question = head.find('?');
    if (question == std::string_view::npos) return {std::string(url), 0};
    const std::string_view prefix = head.substr(0, question);
    const std::string_view query = head.substr(question + 1);

    std::vector<std::pair<std::string, std::string>> kept;
    int removed = 0;
    std::size_t start = 0;
    // The bound includes size() so that an empty last piece is visited and skipped; after the last
    // piece start is size() + 1, which ends the loop.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        // With no '=', eq is npos and the substr below takes the whole piece as the key.
        const auto eq = pair.find('=');
        std::string key = form_decode(pair.substr(0, eq));
        std::string value =
            eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        // The key is tested after decoding, so "utm%5Fsource" is recognised as "utm_source".
        if (is_tracking_param(key)) {
            ++removed;
        } else {
            kept.emplace_back(std::move(key), std::move(value));
        }
    }
    // Kept pairs are decoded and encoded again below, which can change their spelling. Returning
    // here spares a target with nothing to remove from that.
    if (removed == 0) return {std::string(url), 0};

    std::string out(prefix);
    // When every pair was removed the '?' goes too: "/a?gclid=1" becomes "/a".
    if (!kept.empty()) {
        out += '?';
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i > 0) out += '&';
            out += form_encode(kept[i].first) + "=" + form_encode(kept[i].second);
        }
    }
    if (!fragment.empty()) {
        out += '#';
        out += fragment;
    }
    counters().params_stripped += static_cast<std::uint64_t>(removed);
    return {std::move(out), removed};
}

// Copies the headers in their order, leaving out or rewriting some on the way. DNT and Sec-GPC are
// appended at the end when the client sent none, so the result has both.
ScrubbedHeaders scrub_http_headers(const HeaderList& headers, std::string_view request_host) {
    ScrubbedHeaders out;
    const std::string host = host_only(request_host);
    bool saw_dnt = false;
    bool saw_gpc = false;
    for (const auto& [name, value] : headers) {
        const std::string lower = header_name(name);
        if (lower == "referer") {
            const std::string from = host_only(value);
            // The Referer goes only when both hosts are known and neither lies under the other. A
            // page on example.com asking cdn.example.com keeps it, while a.example.com asking
            // b.example.com loses it.
            if (!from.empty() && !host.empty() && !is_host_under(host, from) &&
                !is_host_under(from, host)) {
                ++out.actions.referer;
                ++counters().referers_scrubbed;
                continue;
            }
        } else if (lower == "dnt") {
            // A DNT header that came with the request is rewritten to "1" in its place, whatever
            // it held. actions.dnt stays 0 then, as it marks an added header; Sec-GPC below works
            // the same way.
            saw_dnt = true;
            out.headers.emplace_back("DNT", "1");
            continue;
        } else if (lower == "sec-gpc") {
            saw_gpc = true;
            out.headers.emplace_back("Sec-GPC", "1");
            continue;
        } else if (lower == "x-forwarded-for" || lower == "forwarded" || lower == "via") {
            // Dropped with no entry in actions, so this alone does not make a request count as
            // hardened.
            continue;
        }
        out.headers.emplace_back(name, value);
    }
    if (!saw_dnt) {
        out.headers.emplace_back("DNT", "1");
        out.actions.dnt = 1;
    }
    if (!saw_gpc) {
        out.headers.emplace_back("Sec-GPC", "1");
        out.actions.gpc = 1;
    }
    // Counts once for a request, however many of the three actions were taken, while
    // referers_scrubbed above counts each dropped header.
    if (out.actions.referer || out.actions.dnt || out.actions.gpc) ++counters().headers_hardened;
    return out;
}

PreparedRequest prepare_http_request(std::string_view method, std::string_view target,
                                     const HeaderList& headers, std::string_view request_host) {
    PreparedRequest out;
    CleanedUrl cleaned = clean_url(target);
    ScrubbedHeaders scrubbed = scrub_http_headers(headers, request_host);
    out.summary.params_stripped = cleaned.removed;
    out.summary.referer_scrubbed = scrubbed.actions.referer;
    out.summary.headers_hardened =
        (scrubbed.actions.dnt || scrubbed.actions.gpc || scrubbed.actions.referer) ? 1 : 0;
    // A request with both a stripped parameter and a changed header still adds one.
    if (out.summary.params_stripped > 0 || out.summary.headers_hardened > 0)
        ++counters().requests_cleaned;
    // Must come before the move below, which empties cleaned.text. The UTF-8 repair applies to
    // this line; out.target keeps the cleaned text as it is.
    out.request_line = to_valid_utf8(std::string(method) + " " + cleaned.text + " HTTP/1.1\r\n");
    out.target = std::move(cleaned.text);
    out.headers = std::move(scrubbed.headers);
    return out;
}

// The four loads are separate, so while requests are running the values can come from slightly
// different moments.
ScrubStats scrub_stats() {
    return {counters().params_stripped.load(), counters().referers_scrubbed.load(),
            counters().headers_hardened.load(), counters().requests_cleaned.load()};
}

// The views point at string literals, so they stay valid for the life of the program.
FreedomPromise freedom_promise() {
    return {"You can go",
            "Stops trackers on this PC. Tracker names are stopped, including names that hide "
            "another site behind them. The page stays locked.",
            "Not anonymous. Not untraceable. Kiv does not decrypt TLS. Kiv stops known ad "
            "networks and trackers, including names that hide those sites behind them. Kiv "
            "does not stop first-party ads, fingerprinting, or encrypted API bodies. Kiv "
            "cannot erase old broker lists."};
}

}  // namespace kiv::trackers
