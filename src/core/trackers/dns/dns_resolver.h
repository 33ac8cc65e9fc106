// The loopback DNS server: UDP on 127.0.0.1 and ::1 (never any other address), on the engine
// loop. Blocked names get Kiv's own answers, practice hosts NXDOMAIN, everything else goes to
// the DNS-over-HTTPS client and comes back byte for byte unless its CNAME hides a tracker.
//
// A datagram is served only when it is a query (QR clear) from anywhere but the server's own
// sockets; other opcodes get NOTIMP and a question that cannot be read whole FORMERR, so neither
// is forwarded. Only forwards count against the in-flight limit (forward_gate.h): a forward that
// finds it full, or the upstream paused after failing, gets SERVFAIL at once.
//
// Every member runs on the engine loop, except get_stats(), listening() and live_port(),
// which any thread may call. The hooks are called on the engine loop and must not block. Call
// stop() on the loop before the loop ends; the object may then be released from any thread
// (shared owners such as the local API may hold it longer). Answers still on their way from
// upstream when it is released are dropped.
#pragma once

#include <boost/asio/ip/udp.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/asio.h"
#include "common/json.h"
#include "core/flow/flow_event.h"
#include "core/trackers/dns/doh_client.h"
#include "core/trackers/dns/forward_gate.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/verdict/block_verdict.h"
#include "core/trackers/verdict/pause_verdict.h"
#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::trackers {

inline constexpr std::size_t ANSWER_CACHE_MAX = 4096;
inline constexpr double ALLOW_LOG_SECONDS = 600.0;
inline constexpr std::size_t ALLOW_LOG_PRUNE_ABOVE = 800;

using ForwardDone = std::function<void(std::optional<std::string> answer)>;

// What the engine passes in. Only `verdict` is needed; every other hook may be left empty. The
// resolver wraps each hook once when it is made (common/hook.h), so a hook that throws is
// caught: a failed verdict or cloak test lets the query through as if nothing had blocked it;
// any other failure counts as no signal.
struct DNSResolverHooks {
    std::function<BlockVerdict(std::string_view host)> verdict;
    // Called on the loop once the reply is on its way; it must not block (the flow's sink only
    // queues the event).
    flow::EventSink on_event;
    // The moment engine's pause question (pause_verdict.h); a name being judged holds its own
    // answer, never the loop. The DNS server ignores the verdict's `block` (the proxy blocks).
    PauseCheck pause_check;
    // The hidden-tracker test and the shape test over (asked name, upstream answer bytes).
    std::function<std::optional<CloakHit>(std::string_view name, std::string_view wire)>
        hidden_tracker;
    std::function<std::optional<CloakHit>(std::string_view name, std::string_view wire)> shape_hide;
    std::function<void(std::string_view host, std::string_view category)> remember_cloak;
    // Called on the loop once an answer fresh from upstream for an A question has gone out
    // unchanged, with the asked name and the answer's bytes: the engine hands the name to the
    // trap on its pool from here. It must not block.
    std::function<void(std::string_view name, std::string_view answer)> on_answer;
    // The moment engine's note of a hidden tracker: (name, target, category, kind).
    std::function<void(std::string_view, std::string_view, std::string_view, std::string_view)>
        from_hide;
    // True when the block page shows a notice for the category (the answer is then 127.0.0.1).
    std::function<bool(std::string_view category)> offers_notice;
    // Empty: net::is_practice_host.
    std::function<bool(std::string_view host)> practice_test;
    // Sends a raw query upstream; `done` may run on any thread. Empty: doh::forward_wire.
    std::function<void(std::string query, ForwardDone done)> forward;
};

struct DNSResolverOptions {
    int listen_port = 51234;  // 0 lets the system choose
    std::vector<std::string> listen_addresses = {"127.0.0.1"};
    double cache_life_seconds = 60.0;
    // Handed to doh::configure by the constructor (with the cache life above).
    DohSettings doh;
};

class DNSResolver {
public:
    DNSResolver(asio::io_context& loop, DNSResolverHooks hooks, DNSResolverOptions options = {});
    ~DNSResolver();
    DNSResolver(const DNSResolver&) = delete;
    DNSResolver& operator=(const DNSResolver&) = delete;

    // Binds every listen address on one port (a failure on ::1 is skipped) and starts serving.
    ListenStart start();
    // Closes every socket; counters, caches and the allow log stay. start() may follow.
    void stop();
    // stop(), then `done` once the loop has run the handlers the stop released.
    void stop_async(std::function<void()> done);

    bool listening() const;
    int live_port() const;
    std::vector<std::string> listen_addresses() const;  // the addresses really bound
    // True for the address and port of one of the server's own sockets: a datagram from there is
    // its own reply come back, and answering it would answer itself for ever.
    bool is_own_endpoint(const asio::ip::udp::endpoint& sender) const;

    // One datagram from `client_ip`; `reply` gets the answer bytes, or nullopt for no reply.
    // It runs on the loop, at once for the answers built here.
    void handle_query(std::string datagram, std::string client_ip,
                      std::function<void(std::optional<std::string>)> reply);

    // The counters, `avg_dns_latency_ms` and the client's `doh` status.
    Json get_stats() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace kiv::trackers
