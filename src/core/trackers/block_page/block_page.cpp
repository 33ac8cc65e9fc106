/*
 * Renders the page shown for a blocked host and guards its two buttons with a signed token that
 * can be spent once. Rendering mints the token, the page's script posts it back with the host, and
 * verify_block_token checks its form, age and signature before marking it used. The signing key
 * lives only in this process, so a token from an earlier run fails. Apart from that, a short
 * memory of offered hosts records the category each was blocked for. Spent tokens and offers each
 * have their own mutex.
 */
#include "core/trackers/block_page/block_page.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/host_name.h"
#include "common/json.h"
#include "common/logging.h"
#include "common/text.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("block_notice"); }

constexpr std::string_view DEFAULT_BASE = "http://127.0.0.1:8000";
// Seconds during which a repeated offer for the same host changes nothing.
constexpr double OFFER_GAP = 45.0;
constexpr std::size_t OFFER_KEEP = 64;
// Limit on spent tokens that have not expired; at the limit verify_block_token refuses further
// ones.
constexpr std::size_t USED_TOKENS_KEEP = 4096;

// Escapes both kinds of quote, so the result fits an attribute as well as text. Each input
// character is visited once, so "&lt;" becomes "&amp;lt;" and is shown as it was typed.
std::string html_escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A JSON string that cannot end the script element it sits in.
std::string script_string(std::string_view text) {
    // Cleaned first because dump throws on invalid UTF-8, and a host or category may hold any
    // bytes.
    const std::string json = Json(to_valid_utf8(text)).dump();
    std::string out;
    for (const char c : json) {
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
    return out;
}

// The views point at literals, so they outlive the local copy. An empty or unlisted category gets
// the last line.
std::string_view why_line(std::string_view category) {
    const std::string c = to_lower_ascii(trim_view(category));
    if (c == "custom") return "You asked Kiv to keep this site away on this PC.";
    if (c == "tracker" || c == "ad") return "Kiv stopped a tracker from following you here.";
    if (c == "malware" || c == "miner") return "Kiv kept a dangerous address away from this PC.";
    if (c == "practice") return "This was only practice on this PC.";
    if (c == "money") return "Kiv paused this path while money looked rushed.";
    return "Kiv kept this address away on this PC.";
}

std::string dashboard_base(std::string_view open_kiv_url) {
    std::string base(trim_view(open_kiv_url));
    if (base.empty() || base.find("://") == std::string::npos)
        base = std::string(DEFAULT_BASE) + "/";
    base = base.substr(0, base.find('?'));
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) base = DEFAULT_BASE;
    return base;
}

// Keeps only a to z, so "Ad-Ware 2" becomes "adware". No dot or newline can survive, and these are
// what separate the parts of a token and of the signed message.
std::string safe_category(std::string_view raw) {
    std::string out;
    for (const char c : to_lower_ascii(trim_view(raw)))
        if (c >= 'a' && c <= 'z') out += c;
    return out;
}

// The per-run token key and the tokens already spent (each until it would expire anyway).
struct Tokens {
    std::mutex mutex;
    // Empty until token_key first draws it. If the random source fails it stays empty and the next
    // call tries again.
    std::string key;
    // Maps the full token text to its expiry.
    std::map<std::string, double> used;
};
Tokens& tokens() {
    static Tokens instance;
    return instance;
}

// Returns a copy made under the lock, so callers can sign without holding it. The mutex is not
// recursive: nobody may call this while holding it.
std::string token_key() {
    std::lock_guard lock(tokens().mutex);
    if (tokens().key.empty()) tokens().key = secure_random(32).value_or(std::string());
    return tokens().key;
}

// Signs host, category, expiry and nonce together, so changing one of them breaks the signature.
// The newlines keep neighbours apart: "ab" with "c" signs differently from "a" with "bc". Gives an
// empty string when HMAC fails.
std::string token_mac(const std::string& key, std::string_view host, std::string_view category,
                      long long expiry, std::string_view nonce) {
    const std::string message = std::string(host) + "\n" + std::string(category) + "\n" +
                                std::to_string(expiry) + "\n" + std::string(nonce);
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(),
             &size) == nullptr)
        return {};
    return hex_encode(std::string_view(reinterpret_cast<const char*>(out.data()), size));
}

// Empty text fails too, so a token with no nonce or no signature is refused.
bool all_of_chars(std::string_view text, std::string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// `last` and `order` hold the same hosts, each once, and must change together under the mutex.
struct Offers {
    std::mutex mutex;
    // host -> (last offer, category), with the insertion order kept beside it.
    std::map<std::string, std::pair<double, std::string>> last;
    // Oldest first offer at the front; the front is the next to be dropped.
    std::vector<std::string> order;
};
Offers& offers() {
    static Offers instance;
    return instance;
}

// The page's policy lets nothing be loaded from outside, so the font families named here have to
// be installed ones.
constexpr std::string_view STYLE =
    R"(:root{color-scheme:light;--paper:#f7f1e6;--ink:#2a241c;--muted:#6e6458;--line:rgba(42,36,28,0.12);--lamp:#c4a574;--lamp-soft:rgba(196,165,116,0.35);--mark:#5c4a32}
*{box-sizing:border-box}
body{margin:0;min-height:100vh;display:grid;place-items:center;padding:28px 20px;font-family:"Segoe UI",system-ui,-apple-system,"Helvetica Neue",Arial,sans-serif;color:var(--ink);background:radial-gradient(circle at 50% 18%,var(--lamp-soft),transparent 52%),linear-gradient(165deg,#efe6d6 0%,var(--paper) 45%,#e8dfd0 100%)}
.card{width:min(440px,100%);padding:32px 30px 26px;border-radius:20px;border:1px solid var(--line);background:rgba(255,250,242,0.82);box-shadow:inset 0 1px 0 rgba(255,255,255,0.7),0 18px 48px rgba(42,36,28,0.12);animation:enter .55s cubic-bezier(0.22,1,0.36,1)}
@keyframes enter{from{opacity:0;transform:translateY(10px) scale(.98)}to{opacity:1;transform:none}}
.mark{width:46px;height:46px;border-radius:14px;display:grid;place-items:center;background:color-mix(in srgb,var(--lamp) 28%,white);color:var(--mark);font-family:Georgia,"Times New Roman",serif;font-size:1.35rem;font-weight:700;letter-spacing:-0.04em;margin-bottom:18px;box-shadow:0 0 0 1px rgba(196,165,116,0.45)}
h1{font-family:Georgia,"Times New Roman",serif;font-weight:700;font-size:clamp(1.55rem,4vw,1.85rem);line-height:1.15;letter-spacing:-0.03em;margin:0 0 8px}
.host{font-size:1rem;font-weight:700;color:var(--mark);word-break:break-all;margin:0 0 16px}
p{color:var(--muted);font-size:1.02rem;line-height:1.5;margin:0 0 12px}
.actions{display:flex;flex-direction:column;gap:10px;margin-top:22px}
button{width:100%;min-height:44px;padding:0 16px;border-radius:12px;border:0;font:inherit;font-weight:700;font-size:.95rem;color:#fffaf2;background:var(--mark);cursor:pointer}
button:hover{background:#463726;transform:translateY(-1px)}
button:disabled{opacity:.6;cursor:wait}
button.ghost{color:var(--mark);background:transparent;border:1px solid var(--line)}
button.ghost:hover{background:rgba(255,255,255,0.55)}
.note{font-size:.86rem;color:var(--muted);line-height:1.4;margin:4px 0 0}
#status{min-height:1.2em;margin-top:12px;font-size:.9rem;color:var(--mark);font-weight:600}
.foot{margin-top:20px;padding-top:14px;border-top:1px solid var(--line);font-size:.86rem;color:var(--muted)}
.foot a{font-weight:600;color:var(--mark)})";

// Needs the five KIV_ variables declared before it. With an empty KIV_HOST the buttons do nothing.
// On another origin than KIV_API a press only moves to Kiv's copy of the page, where the person
// presses again; that copy carries its own token. Success leads to KIV_GO, while a failure enables
// both buttons again and shows a text.
constexpr std::string_view SCRIPT = R"(
(function () {
  var cont = document.getElementById("btn-continue");
  var never = document.getElementById("btn-never");
  var status = document.getElementById("status");
  function busy(on, label) {
    cont.disabled = on; never.disabled = on;
    status.textContent = label || "";
  }
  function errorText(body, fallback) {
    var d = body && body.detail;
    if (Array.isArray(d)) return (d[0] && d[0].msg) || fallback;
    return d || (body && body.error) || (body && body.message) || fallback;
  }
  function post(path, label, fallback) {
    if (!KIV_HOST) return;
    // Served at the blocked site's own address, the press would be refused there: it is made
    // from Kiv's own copy of this page.
    if (window.location.origin !== KIV_API) {
      window.location.href = KIV_API + "/blocked?host=" + encodeURIComponent(KIV_HOST) +
        "&category=" + encodeURIComponent(KIV_CATEGORY);
      return;
    }
    busy(true, label);
    fetch(KIV_API + path, {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({domain: KIV_HOST, token: KIV_TOKEN})
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (body) {
        if (!r.ok) { busy(false, errorText(body, "Could not update")); return; }
        window.location.href = KIV_GO;
      });
    }).catch(function () { busy(false, fallback); });
  }
  cont.addEventListener("click", function () { post("/api/blocked/continue", "Opening\u2026", "Could not continue"); });
  never.addEventListener("click", function () { post("/api/blocked/never", "Saving\u2026", "Could not save"); });
})();
)";

// `category` is shown; the buttons' token carries `token_category`.
std::string page_with_token(std::string_view raw_host, std::string_view category,
                            std::string_view token_category, std::string_view open_kiv_url) {
    // Minting and verifying normalize the host in the same way, so the spelling posted back may
    // differ from the one signed.
    const std::string host = normalize_host(raw_host);
    const std::string base = dashboard_base(open_kiv_url);
    // Without a host the page has no site to continue to, so it points at the dashboard and
    // carries no token.
    const std::string go = host.empty() ? base + "/" : "https://" + host + "/";
    const std::string token = host.empty() ? std::string() : mint_block_token(host, token_category);
    const std::string nonce = hex_encode(secure_random(16).value_or("kiv-block-page-n"));
    // No outside fonts or styles; the script may talk to the dashboard and nothing else.
    const std::string policy = "default-src 'none'; style-src 'nonce-" + nonce +
                               "'; script-src 'nonce-" + nonce + "'; connect-src " + base +
                               "; img-src 'none'; base-uri 'none'; form-action 'none'";
    std::string page;
    page += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // A policy in a meta element governs only what follows it, so it has to stand before the style
    // and script elements.
    page +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_escape(policy) + "\">\n";
    page += "<title>Kiv blocked this site</title>\n";
    page += "<style nonce=\"" + nonce + "\">" + std::string(STYLE) + "</style>\n</head>\n<body>\n";
    page += "<main class=\"card\">\n<div class=\"mark\" aria-hidden=\"true\">K</div>\n";
    page += "<h1>Kiv blocked this site</h1>\n";
    // The host appears twice in the page and is escaped for each place: as HTML here, as a script
    // string below.
    page += "<p class=\"host\">" + (host.empty() ? std::string("this site") : html_escape(host)) +
            "</p>\n";
    page += "<p>" + html_escape(why_line(category)) + "</p>\n";
    page += "<div class=\"actions\">\n";
    page += "<button id=\"btn-continue\" type=\"button\">Continue to site</button>\n";
    page += "<p class=\"note\">Lets this page load for a while. Kiv still watches.</p>\n";
    page += "<button id=\"btn-never\" class=\"ghost\" type=\"button\">Never block</button>\n";
    page += "<p class=\"note\">Kiv won't block this ever on this PC.</p>\n</div>\n";
    page += "<div id=\"status\" role=\"status\" aria-live=\"polite\"></div>\n";
    page += "<div class=\"foot\">Quiet note from Kiv. <a href=\"" + html_escape(base + "/") +
            "\">Open Kiv</a></div>\n</main>\n";
    // The script stands last because it looks up the buttons as soon as it runs. Its variables
    // come before SCRIPT for the same reason.
    page += "<script nonce=\"" + nonce + "\">\nvar KIV_HOST = " + script_string(host) +
            ";\nvar KIV_GO = " + script_string(go) + ";\nvar KIV_API = " + script_string(base) +
            ";\nvar KIV_TOKEN = " + script_string(token) +
            ";\nvar KIV_CATEGORY = " + script_string(category) + ";" + std::string(SCRIPT) +
            "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace

std::string render_block_page(std::string_view host, std::string_view category,
                              std::string_view open_kiv_url) {
    return page_with_token(host, category, category, open_kiv_url);
}

// The page words and KIV_CATEGORY follow the shown category, but verifying the token gives back
// the verdict's one. This keeps what a link says from changing what the token stands for.
std::string render_linked_block_page(std::string_view host, std::string_view shown_category,
                                     std::string_view verdict_category,
                                     std::string_view open_kiv_url) {
    return page_with_token(host, shown_category, verdict_category, open_kiv_url);
}

std::string block_http_message(std::string_view host, std::string_view category, int status,
                               std::string_view open_kiv_url) {
    // The body is built first because the head states its length in bytes.
    const std::string page = render_block_page(host, category, open_kiv_url);
    const char* reason = status == 403 ? "Forbidden" : "OK";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(page.size()) + "\r\n";
    out += "Connection: close\r\n";
    // The page holds a token for one use, so a stored copy could offer one that is already spent.
    out += "Cache-Control: no-store\r\n";
    out += "X-Kiv: blocked\r\n\r\n";
    return out + page;
}

// An empty address makes dashboard_base fall back to DEFAULT_BASE.
std::string block_http_response(std::string_view host, std::string_view category, int status) {
    return block_http_message(host, category, status, {});
}

std::string mint_block_token(std::string_view raw_host, std::string_view category) {
    const std::string key = token_key();
    const auto nonce = secure_random(16);
    // Without a key or a nonce no token is made. The page still renders, and its empty token is
    // refused later for having no parts.
    if (key.empty() || !nonce) return {};
    // Rounded down to whole seconds so that the printed expiry is exactly the number that was
    // signed.
    const auto expiry = static_cast<long long>(std::floor(now() + BLOCK_TOKEN_SECONDS));
    const std::string cat = safe_category(category);
    // The nonce keeps two pages rendered in the same second from sharing one use.
    const std::string salt = hex_encode(*nonce);
    // The cleaned category is signed, not the raw one, because it is all that verify_block_token
    // can read back from the token.
    return std::to_string(expiry) + "." + cat + "." + salt + "." +
           token_mac(key, normalize_host(raw_host), cat, expiry, salt);
}

// Checks run from form to age to signature, and only a token that passes them all is recorded as
// used. Made-up tokens therefore take no room in the list.
BlockTokenCheck verify_block_token(std::string_view raw_host, std::string_view token) {
    // expiry "." category "." nonce "." mac
    std::array<std::string_view, 4> parts;
    std::string_view rest = token;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first three parts each need a dot after them and the last takes all that remains. A
        // fifth part would thus land in the signature, where its dot fails the hex test.
        const auto dot = i + 1 < parts.size() ? rest.find('.') : std::string_view::npos;
        if (i + 1 < parts.size() && dot == std::string_view::npos) return {};
        parts[i] = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    const auto [expiry_text, cat_text, nonce, mac] = parts;
    constexpr std::string_view DIGITS = "0123456789";
    constexpr std::string_view HEX = "0123456789abcdef";
    // Eighteen digits stay below the largest long long, about 9.2 times 10 to the 18th, so stoll
    // cannot overflow. Testing for digits first keeps it from throwing on other text.
    if (expiry_text.size() > 18 || !all_of_chars(expiry_text, DIGITS) ||
        !all_of_chars(nonce, HEX) || !all_of_chars(mac, HEX))
        return {};
    const std::string cat(cat_text);
    // Accepts the category only in its cleaned form: "money" passes, "Money" does not.
    if (cat != safe_category(cat)) return {};
    const long long expiry = std::stoll(std::string(expiry_text));
    const double t = now();
    // A token is still good at the very second it expires.
    if (static_cast<double>(expiry) < t) return {};
    const std::string key = token_key();
    if (key.empty()) return {};
    const std::string host = normalize_host(raw_host);
    // The signature is computed again from the posted host, so a token minted for one host fails
    // for another. The comparison takes no less time for a near match.
    if (host.empty() || !constant_time_equals(token_mac(key, host, cat, expiry, nonce), mac))
        return {};
    // Taken only now, since token_key above locks the same mutex.
    std::lock_guard lock(tokens().mutex);
    auto& used = tokens().used;
    // An expired entry can be forgotten because the age test above refuses that token anyway.
    std::erase_if(used, [t](const auto& entry) { return entry.second < t; });
    // When full, a new token is refused; dropping an old entry would let a spent one work again.
    if (used.size() >= USED_TOKENS_KEEP) return {};
    // emplace fails when the token is already there. Under the lock, two presses at once with the
    // same token let just one through.
    if (!used.emplace(std::string(token), static_cast<double>(expiry)).second) return {};
    return {true, cat};
}

// Only classifies the category; asking for the API token is left to the caller.
bool passes_only_with_api_token(std::string_view category) {
    const std::string c = to_lower_ascii(trim_view(category));
    return c == "malware" || c == "miner";
}

// Tracker and ad blocks have their own line on the page but are not offered one.
bool offers_notice(std::string_view category) {
    static constexpr std::array<std::string_view, 5> NOTICE = {"miner", "money", "custom",
                                                               "malware", "practice"};
    const std::string c = to_lower_ascii(trim_view(category));
    return std::find(NOTICE.begin(), NOTICE.end(), c) != NOTICE.end();
}

void offer_block_page(std::string_view raw_host, std::string_view category) {
    if (!offers_notice(category)) return;
    const std::string host = normalize_host(raw_host);
    // Names without a dot, such as "localhost", are not remembered.
    if (host.empty() || host.find('.') == std::string::npos) return;
    const double t = now();
    std::lock_guard lock(offers().mutex);
    auto& last = offers().last;
    auto& order = offers().order;
    // A known host inside the gap keeps its earlier time and category. Offers at 100, 130 and 150
    // seconds: the second is dropped, the third is stored and starts a new gap from 150. The
    // host's place in `order` stays, so dropping goes by first offer and not by latest.
    if (auto it = last.find(host); it != last.end()) {
        if (t - it->second.first < OFFER_GAP) return;
        it->second = {t, to_lower_ascii(trim_view(category))};
        return;
    }
    last.emplace(host, std::make_pair(t, to_lower_ascii(trim_view(category))));
    order.push_back(host);
    // The 65th host pushes out the first, from both containers.
    while (order.size() > OFFER_KEEP) {
        last.erase(order.front());
        order.erase(order.begin());
    }
    log()->debug("block page offered for {} ({})", host, category);
}

// No age is tested here: a category is given until its host is pushed out, well past the 45 second
// gap if few hosts follow. A host never offered, or already dropped, gives nullopt.
std::optional<std::string> offered_category(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    std::lock_guard lock(offers().mutex);
    const auto it = offers().last.find(host);
    if (it == offers().last.end()) return std::nullopt;
    return it->second.second;
}

}  // namespace kiv::trackers
