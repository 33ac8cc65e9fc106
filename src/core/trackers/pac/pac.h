// The PAC script that routes fire (custom rules, tracker tails, starved and cloaked hosts,
// tracker-shaped names) to Kiv's proxy and everything else DIRECT, kept built in memory with its
// bytes and digest. Any thread: one unit of text, bytes and digest is swapped whole under a
// mutex, so a reader always gets bytes with their own digest. The bound source is called
// outside that lock; it walks the lists, so a rebuild belongs on a worker, never on the engine
// loop. Serving the script never builds it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::trackers {

inline constexpr std::size_t PAC_MAX_TAILS = 800;

// What an enabled script is built from. The engine binds a source over its own list manager.
struct PacInputs {
    std::vector<std::string> tails;         // apexes; each covers the name and all under it
    std::vector<std::string> extras;        // live fire and cloaked hosts, exact names
    std::vector<std::string> custom_rules;  // the person's rules; each covers all under it too
    std::string host_words;                 // "a|b|c": whole labels or dash parts
    std::string shape_words;                // "a|b|c": anywhere in the name
};
using PacSource = std::function<PacInputs()>;

// Replaces the source every later rebuild reads; an empty one gives no fire at all.
void bind_pac_source(PacSource source);

// The proxy word of the script: "PROXY host:port", an IPv6 host in brackets.
std::string pac_proxy_word(std::string_view proxy_host, int proxy_port);

// The script alone; touches no module state.
std::string build_pac_script(bool enabled, std::string_view proxy_host, int proxy_port,
                             const PacInputs& inputs);

struct PacUnit {
    std::string text;    // UTF-8, LF line ends
    std::string digest;  // lower-case SHA-256 hex of text
    std::string proxy_host;
    int proxy_port = 0;
    bool enabled = false;
};

// Builds from the bound source and replaces the cached unit; gives the new unit. An empty host
// becomes 127.0.0.1.
std::shared_ptr<const PacUnit> rebuild_pac(std::string_view proxy_host, int proxy_port,
                                           bool enabled);

// The cached unit, the disabled script built first when none exists yet.
std::shared_ptr<const PacUnit> current_pac();

// The bytes served: the cached text, or the one-line DIRECT script should it be empty.
std::string pac_bytes();
std::string pac_digest();

// Whether the body is exactly the cached script (false for an empty body).
bool verify_pac_body(std::string_view body);

// Cache-Control always; ETag (quoted) and X-Kiv-PAC-Digest when there is a digest.
std::vector<std::pair<std::string, std::string>> pac_response_headers();

inline constexpr std::string_view PAC_CONTENT_TYPE = "application/x-ns-proxy-autoconfig";

}  // namespace kiv::trackers
