/*
 * Submits a signed SHA-256 claim hash to a Rekor transparency log over HTTP and fetches entries
 * back by UUID. Both public calls check their input and the log's address before any network use,
 * then share exchange, which makes one blocking request and tells "no answer" apart from an HTTP
 * answer of any status. The callers judge the status and body themselves. Failures come back as
 * text in the result, and there is no retry and no state kept here between calls.
 */
#include "core/witness/transparency_log.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "common/base64.h"
#include "common/ip_address.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "core/net/curl_global.h"
#include "core/net/system_roots.h"

namespace kiv::witness {
namespace {

// 1 MiB. An answer of exactly this size still passes; one byte more ends the transfer.
constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{1} << 20;
constexpr std::size_t ERROR_CHARS = 200;
constexpr std::string_view COULD_NOT_INCLUDE = "could_not_include";
constexpr std::string_view UNREACHABLE = "could not reach Rekor";
constexpr std::string_view BAD_UUID = "Rekor UUID is not 64 or 80 hex characters";
constexpr std::string_view BAD_ADDRESS =
    "Transparency log address must be https (plain http only to loopback)";

// The DER prefix of an Ed25519 SubjectPublicKeyInfo (RFC 8410); the 32 key bytes follow.
constexpr unsigned char ED25519_SPKI_PREFIX[] = {0x30, 0x2A, 0x30, 0x05, 0x06, 0x03,
                                                 0x2B, 0x65, 0x70, 0x03, 0x21, 0x00};

// These deleters let unique_ptr release libcurl's objects on every early return. Each kind has its
// own release function, and they cannot be swapped.
struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

// libcurl allocates the text, so it has to be released with curl_free. Null means the part is
// missing or could not be read.
std::unique_ptr<char, TextFree> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return nullptr;
    return std::unique_ptr<char, TextFree>(text);
}

// The URL parser keeps the brackets of an IPv6 host, so "[::1]" is cut to "::1" before it is
// parsed as an address.
bool is_loopback_literal(std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const auto address = parse_ip(host);
    return address && address->is_loopback();
}

struct Endpoint {
    std::string url;  // the entries endpoint; empty when the base address is refused
    std::string scheme;
};

Endpoint entries_endpoint(std::string_view base_url) {
    std::string base = trim(base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || base.empty() ||
        curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return {};
    const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    const auto host = url_part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host) return {};
    const std::string word = to_lower_ascii(scheme.get());
    // Plain http is let through only for a loopback address, where the request does not leave this
    // machine.
    if (word != "https" && !(word == "http" && is_loopback_literal(host.get()))) return {};
    return {base + std::string(REKOR_V1), word};
}

// `came` is about transport only: a 404 or 500 has it set, with `status` telling the outcome.
struct Answer {
    bool came = false;  // an HTTP answer arrived; else `error` says why not
    long status = 0;
    std::string body;
    std::string location;
    std::string error;
};

struct Transfer {
    std::string body;
    bool too_large = false;
};

// libcurl may call this many times for one answer, so the limit is tested against the running
// total. Returning fewer bytes than were offered makes libcurl abort, and `too_large` lets
// exchange report the real reason instead of a general write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > MAX_ANSWER_BYTES) {
        transfer->too_large = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// One request; `post_body` makes it a JSON POST, else a GET.
Answer exchange(const Endpoint& endpoint, const std::string& url,
                const std::optional<std::string>& post_body, double timeout_seconds) {
    net::init_curl_once();
    Answer out;
    const std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    // Without a handle there is nothing to ask for an error text, so the general one is used.
    if (!easy) {
        out.error = std::string(UNREACHABLE);
        return out;
    }
    CURL* e = easy.get();
    std::unique_ptr<curl_slist, ListFree> headers;
    const auto add_header = [&headers](const char* line) {
        // curl keeps the old list when it cannot grow it, so a failed append loses nothing.
        if (curl_slist* grown = curl_slist_append(headers.get(), line)) {
            headers.release();
            headers.reset(grown);
        }
    };
    add_header("Accept: application/json");
    Transfer transfer;
    char error[CURL_ERROR_SIZE] = {};
    // At least 1 ms, since libcurl reads 0 as "no limit of your own". A timeout of 0.0004 seconds
    // would otherwise be cut to 0 and lift the overall limit.
    const long timeout_ms = std::max(1L, static_cast<long>(timeout_seconds * 1000.0));
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Holds the transfer to the scheme that entries_endpoint accepted.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, endpoint.scheme.c_str());
    // Redirects are not followed, so the request goes only to the checked address. A 3xx comes
    // back as an ordinary answer, which the callers count as a failure.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // an empty proxy also shuts out the environment's
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, net::trust_system_roots);
    // Both limits have the same value, but the second covers the whole request, so connecting and
    // transferring together must fit in it.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms);
    // Stops early when the server announces a larger size. An answer sent without a length gets
    // past this, which is why collect counts as well.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_ANSWER_BYTES));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    if (post_body) {
        add_header("Content-Type: application/json");
        add_header("Expect:");  // the answer comes without a 100-continue round first
        // libcurl does not copy this text; `post_body` must stay alive and unchanged until the
        // request has ended. The explicit size saves libcurl from measuring it as a C string.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, post_body->c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post_body->size()));
    }
    // Set after the last add_header, so the pointer handed over is the head of the finished list.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    const CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK) {
        // The most telling reason comes first: our own size limit, then libcurl's detailed text,
        // then its general text for the code.
        out.error = transfer.too_large ? "Rekor answer too large"
                    : error[0] != '\0' ? std::string(error)
                                       : curl_easy_strerror(code);
        if (out.error.empty()) out.error = std::string(UNREACHABLE);
        return out;
    }
    out.came = true;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
    curl_header* location = nullptr;
    // The -1 picks the last request of the transfer. The value belongs to the handle, so it is
    // copied into `out` before the handle goes.
    if (curl_easy_header(e, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK)
        out.location = trim(location->value);
    out.body = std::move(transfer.body);
    return out;
}

bool is_success(long status) { return status >= 200 && status < 300; }

// Shows the start of the server's own message, made valid UTF-8 before it is cut so that stray
// bytes do not reach the result. A 502 with an empty body gives "HTTP 502".
std::string http_error_text(const Answer& answer) {
    std::string text = utf8_prefix(to_valid_utf8(answer.body), ERROR_CHARS);
    return text.empty() ? "HTTP " + std::to_string(answer.status) : text;
}

// The last path segment of a Location such as "/api/v1/log/entries/<uuid>".
std::string uuid_of_location(std::string_view location) {
    // find gives npos, the largest value, when a mark is missing, so the minimum is the first mark
    // present, or the whole text. "/entries/ab/?x=1" is cut to "/entries/ab/", then to
    // "/entries/ab", and yields "ab".
    const std::size_t end = std::min(location.find('?'), location.find('#'));
    std::string_view path = location.substr(0, end);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

IncludeResult refused(std::string error) {
    IncludeResult out;
    out.status = std::string(COULD_NOT_INCLUDE);
    out.error = std::move(error);
    return out;
}

// The UUID is lowercased before it goes into `lookup`, so the stored code and the address agree
// whatever case the server used.
IncludeResult included(const std::string& endpoint, std::string uuid) {
    IncludeResult out;
    out.ok = out.included = true;
    out.status = "network";
    out.rekor_uuid = to_lower_ascii(uuid);
    out.lookup = endpoint + "/" + out.rekor_uuid;
    return out;
}

// True for an empty text as well, so callers must check the length themselves.
bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The signature arrives here as raw bytes and is encoded in standard base64. The PEM text is
// encoded once more as a whole, although its body is base64 already, because the entry format
// takes the complete key file as content.
Json request_body(const std::string& claim_hash, const std::string& sig, const std::string& pem) {
    return {
        {"apiVersion", "0.0.1"},
        {"kind", "hashedrekord"},
        {"spec",
         {
             {"data", {{"hash", {{"algorithm", "sha256"}, {"value", claim_hash}}}}},
             {"signature",
              {{"content", base64_encode(sig)}, {"publicKey", {{"content", base64_encode(pem)}}}}},
         }},
    };
}

}  // namespace

bool is_rekor_uuid(std::string_view uuid) {
    return (uuid.size() == 64 || uuid.size() == 80) && is_hex(uuid);
}

// The caller must pass exactly 32 bytes, as the prefix states a fixed length. Those and the 12
// prefix bytes make 44, or 60 base64 characters, so the body fits on one line; the loop would wrap
// longer text at 64.
std::string ed25519_public_pem(std::string_view raw_key) {
    std::string der(reinterpret_cast<const char*>(ED25519_SPKI_PREFIX), sizeof ED25519_SPKI_PREFIX);
    der += raw_key;
    const std::string body = base64_encode(der);
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (std::size_t at = 0; at < body.size(); at += 64) pem += body.substr(at, 64) + "\n";
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

IncludeResult include_claim_hash(const IncludeRequest& request,
                                 const TransparencyLogOptions& options) {
    // Lowercased so that one hash is always submitted in one spelling, whatever case the caller
    // used.
    const std::string claim_hash = to_lower_ascii(trim(request.claim_hash));
    if (claim_hash.size() != 64 || !is_hex(claim_hash))
        return refused("claim_hash must be sha256 hex");
    const std::optional<std::string> sig = base64url_decode(trim(request.sig));
    const std::optional<std::string> pub = base64url_decode(trim(request.pub));
    // The key length is tested first to give its own message; a key or signature that does not
    // decode, or a signature that is not 64 bytes, shares the general one.
    if (pub && pub->size() != 32) return refused("Ed25519 public key must be 32 bytes");
    if (!sig || !pub || sig->size() != 64) return refused("bad key or signature");
    const Endpoint endpoint = entries_endpoint(options.base_url);
    if (endpoint.url.empty()) return refused(std::string(BAD_ADDRESS));

    const std::string body =
        canonical_json(request_body(claim_hash, *sig, ed25519_public_pem(*pub)));
    const Answer answer = exchange(endpoint, endpoint.url, body, options.timeout_seconds);
    if (!answer.came) return refused(answer.error);
    // A conflict carries the existing UUID in its Location header. If that holds no valid UUID,
    // control falls through and the 409 is refused like any other failed status.
    if (answer.status == 409) {
        // The log holds this entry already: that is the inclusion we asked for.
        const std::string uuid = uuid_of_location(answer.location);
        if (is_rekor_uuid(uuid)) return included(endpoint.url, uuid);
    }
    if (!is_success(answer.status)) return refused(http_error_text(answer));

    const std::string text = to_valid_utf8(answer.body);
    // A blank body is treated as an empty object, so it is reported as a missing UUID and not as
    // bad JSON.
    const std::optional<Json> parsed =
        trim_view(text).empty() ? std::optional<Json>(Json::object()) : parse_json(text);
    if (!parsed) return refused("Rekor answer is not JSON");
    if (!parsed->is_object() || parsed->empty()) return refused("No UUID in Rekor response");
    // A new entry comes back as an object keyed by its UUID, so the first key is the value wanted.
    // It is checked before use, since an object of another shape would have some other word there.
    const std::string uuid = parsed->begin().key();
    if (!is_rekor_uuid(uuid)) return refused(std::string(BAD_UUID));
    return included(endpoint.url, uuid);
}

RekorLookup lookup_rekor(std::string_view uuid, const TransparencyLogOptions& options) {
    RekorLookup out;
    const std::string id = trim(uuid);
    if (id.empty()) {
        out.error = "Missing UUID";
        return out;
    }
    if (!is_rekor_uuid(id)) {
        out.error = std::string(BAD_UUID);
        return out;
    }
    const Endpoint endpoint = entries_endpoint(options.base_url);
    if (endpoint.url.empty()) {
        out.error = std::string(BAD_ADDRESS);
        return out;
    }
    // Filled in before the request, so the address is in the result even when the lookup fails.
    out.url = endpoint.url + "/" + to_lower_ascii(id);
    const Answer answer = exchange(endpoint, out.url, std::nullopt, options.timeout_seconds);
    if (!answer.came) {
        out.error = answer.error;
        return out;
    }
    if (!is_success(answer.status)) {
        out.error = "HTTP " + std::to_string(answer.status);
        return out;
    }
    std::optional<Json> parsed = parse_json(to_valid_utf8(answer.body));
    if (!parsed) {
        out.error = "lookup failed";
        return out;
    }
    // Success means a 2xx answer that parses as JSON. The content is handed on as it came, without
    // comparing it with the UUID asked for.
    out.ok = true;
    out.entry = std::move(*parsed);
    return out;
}

}  // namespace kiv::witness
