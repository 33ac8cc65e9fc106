/*
 * Decides whether a feed URL may be fetched and in what form. feed_url_allowed checks the text,
 * lets curl parse it, tests the host against the known and added feed hosts, and then vets the
 * addresses it resolves to. The first failed step gives the reason word, so a host outside the
 * lists is never looked up. A pass returns the rebuilt URL with the host, port and vetted
 * addresses, which belong together.
 */
#include "core/sense/feed_gate.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "common/host_name.h"
#include "common/text.h"
#include "core/sense/host_vetting.h"

namespace kiv::sense {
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

// The character before the matched tail must be a dot, so the match falls on a label boundary:
// "pages.github.io" is below "github.io", but "notgithub.io" is not, since a "t" stands there.
bool same_or_below(std::string_view host, std::string_view feed_host) {
    if (feed_host.empty()) return false;
    if (host == feed_host) return true;
    return host.size() > feed_host.size() && host.ends_with(feed_host) &&
           host[host.size() - feed_host.size() - 1] == '.';
}

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;
using CurlText = std::unique_ptr<char, TextFree>;

// Gives null when the part is absent or curl fails. Curl allocates the text, so it must be
// released with curl_free, which CurlText does.
CurlText url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return nullptr;
    return CurlText(text);
}

}  // namespace

bool feed_host_allowed(std::string_view host, const FeedGateWidening& widening) {
    const std::string name = normalize_host(host);
    if (name.empty()) return false;
    for (const std::string_view known : KNOWN_FEED_HOSTS) {
        if (same_or_below(name, known)) return true;
    }
    for (const std::string& extra : widening.hosts) {
        // Added hosts are normalized like the asked name, so case or form does not matter. An
        // entry that normalizes to nothing matches no host.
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
    // curl would read "https:///x" or "https:x" as naming a host; no host is named there.
    const std::string_view rest = std::string_view(text).substr(6);
    // The first test guards the two substr(2) calls, which would throw on a rest shorter than two
    // characters. The backslash is refused like a third slash.
    if (!rest.starts_with("//") || rest.substr(2).starts_with('/') ||
        rest.substr(2).starts_with('\\'))
        return refuse("no_host");
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return refuse("no_host");
    const CurlText host = url_part(parsed.get(), CURLUPART_HOST);
    std::string name = host ? normalize_host(host.get()) : std::string();
    // The list check and the vetting get an IPv6 literal without brackets; sent_host puts them
    // back for the URL.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name.empty()) return refuse("no_host");
    if (!feed_host_allowed(name, widening)) return refuse("feed_host_not_allowed");
    HostVetting vetted = host_resolves_public(name, widening.addresses, widening.resolve);
    if (!vetted.ok) return refuse(vetted.error.empty() ? "denied" : vetted.error);
    // The URL sent names the host in the form that was vetted, so that the pinned address is
    // the one the client uses.
    const bool literal_v6 = name.find(':') != std::string::npos;
    const std::string sent_host = literal_v6 ? "[" + name + "]" : name;
    curl_url_set(parsed.get(), CURLUPART_HOST, sent_host.c_str(), 0);
    // The flag makes curl give the scheme's port, 443, when the URL names none, so the caller has
    // a port to pin.
    const CurlText port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    // Must come after the host is set, or the URL would still carry the host as it was typed.
    const CurlText whole = url_part(parsed.get(), CURLUPART_URL);
    if (!port || !whole) return refuse("no_host");
    out.ok = true;
    out.url = whole.get();
    out.host = std::move(name);
    out.port = std::atoi(port.get());
    out.addresses = std::move(vetted.addresses);
    return out;
}

// Tells a refusal by the gate or the host vetting from a transfer failure such as "Timeout". A new
// refusal word has to be added here to be recognized.
bool is_gate_refusal(std::string_view word) {
    return word == "https_only" || word == "no_host" || word == "feed_host_not_allowed" ||
           word == "need_dns_name" || word == "demo_host" || word == "resolve_failed" ||
           word == "private_or_local_ip" || word == "no_public_ip";
}

}  // namespace kiv::sense
