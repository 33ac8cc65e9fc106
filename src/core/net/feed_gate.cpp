#include "core/net/feed_gate.h"

#include <array>

#include "common/host_name.h"
#include "common/text.h"
#include "core/net/fetch_url.h"
#include "core/net/host_vetting.h"

namespace kiv::net {
namespace {

// Code hosting (sites, pages, raw content and release objects, one publisher's pages host),
// two mirrors of code repositories, one object store, and the block-list and threat-feed
// publishers' own hosts.
constexpr std::array<std::string_view, 21> KNOWN_FEED_HOSTS = {
    "github.com",
    "raw.githubusercontent.com",
    "objects.githubusercontent.com",
    "github.io",
    "gitlab.com",
    "codeberg.org",
    "malware-filter.gitlab.io",
    "cdn.jsdelivr.net",
    "cdn.statically.io",
    "s3.amazonaws.com",
    "easylist.to",
    "fanboy.co.nz",
    "adtidy.org",
    "abuse.ch",
    "disconnect.me",
    "phishing.army",
    "cert.pl",
    "someonewhocares.org",
    "pgl.yoyo.org",
    "mvps.org",
    "oisd.nl",
};

bool same_or_below(std::string_view host, std::string_view feed_host) {
    if (feed_host.empty()) return false;
    if (host == feed_host) return true;
    return host.size() > feed_host.size() && host.ends_with(feed_host) &&
           host[host.size() - feed_host.size() - 1] == '.';
}

}  // namespace

bool feed_host_allowed(std::string_view host, const FeedGateWidening& widening) {
    const std::string name = normalize_host(host);
    if (name.empty()) return false;
    for (const std::string_view known : KNOWN_FEED_HOSTS) {
        if (same_or_below(name, known)) return true;
    }
    for (const std::string& extra : widening.hosts) {
        if (same_or_below(name, normalize_host(extra))) return true;
    }
    return false;
}

FeedGateAnswer feed_url_allowed(std::string_view url, const FeedGateWidening& widening) {
    FeedGateAnswer out;
    const std::string text = trim(url);
    const auto refuse = [&out](std::string reason) {
        out.reason = std::move(reason);
        return out;
    };
    if (!starts_with_ci(text, "https:")) return refuse("https_only");
    // Text the strict reading refuses names no host a list could be fetched from.
    FetchUrl parsed = read_fetch_url(text);
    if (!parsed.error.empty()) return refuse("no_host");
    if (!feed_host_allowed(parsed.host, widening)) return refuse("feed_host_not_allowed");
    // A user name or password would be sent to the feed host with every download and kept in
    // sources.json.
    if (parsed.credentials) return refuse("credentials");
    HostVetting vetted = host_resolves_public(parsed.host, widening.addresses, widening.resolve);
    if (!vetted.ok()) return refuse(vetted.status.word);
    out.ok = true;
    out.url = std::move(parsed.url);
    out.host = std::move(parsed.host);
    out.port = parsed.port;
    out.addresses = std::move(vetted.value);
    return out;
}

bool is_gate_refusal(std::string_view word) {
    return word == "https_only" || word == "no_host" || word == "feed_host_not_allowed" ||
           word == "credentials" || word == "need_dns_name" || word == "demo_host" ||
           word == "resolve_failed" || word == "private_or_local_ip" || word == "no_public_ip";
}

}  // namespace kiv::net
