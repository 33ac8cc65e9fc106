/*
 * Answers DNS queries on loopback UDP sockets: each datagram gets an answer built here, a
 * remembered one, or one fetched upstream over DoH. A query passes the header and question checks,
 * the sentinel test, the block verdict, the pause check and the practice test before it reaches
 * the cache, the forward gate and the upstream. Upstream answers are posted back to the engine
 * loop and checked for a cloaked tracker before the client sees them. The sockets, gate, cache and
 * allow log belong to that loop and have no lock; the counters are atomic. Callers construct, then
 * start, and may stop and start again.
 */
#include "core/trackers/dns/dns_resolver.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "common/clock.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/ip_address.h"
#include "common/logging.h"
#include "common/public_suffix.h"
#include "common/socket_error.h"
#include "core/net/public_fetch.h"
#include "core/trackers/dns/answer_cache.h"
#include "core/trackers/dns/dns_look.h"
#include "core/trackers/dns/dns_message.h"

namespace kiv::trackers {
using asio::ip::udp;

namespace {

using ReplyFn = std::function<void(std::optional<std::string>)>;

// The allow log's site key: the registrable name, so all of co.uk does not share one key. A
// name the list cannot place (a public suffix itself) is its own key.
std::string site_key(const std::string& host) {
    const std::string_view registrable = registrable_domain(host);
    return registrable.empty() ? host : std::string(registrable);
}

constexpr const char* LOGGER = "dns_resolver";

// Each hook wrapped once, so a query never waits on a hook's failure: a failed verdict or cloak
// test lets the name through as if nothing had blocked it, any other counts as no signal.
DNSResolverHooks guarded(DNSResolverHooks h) {
    // The default goes in before the wrapping below, so it is guarded too and after_pause can call
    // practice_test without testing for an empty hook.
    if (!h.practice_test) h.practice_test = net::is_practice_host;
    h.verdict = hook::guarded(LOGGER, "DNS verdict", std::move(h.verdict));
    h.on_event = hook::guarded(LOGGER, "DNS event hand-off", std::move(h.on_event));
    // A failed question answers at once, unpaused.
    h.pause_check = hook::guarded(LOGGER, "DNS pause check", std::move(h.pause_check),
                                  std::optional<PauseVerdict>(PauseVerdict{}));
    h.hidden_tracker = hook::guarded(LOGGER, "DNS cloak check", std::move(h.hidden_tracker));
    h.remember_cloak = hook::guarded(LOGGER, "DNS cloak memory", std::move(h.remember_cloak));
    h.on_answer = hook::guarded(LOGGER, "DNS answer hand-off", std::move(h.on_answer));
    h.from_hide = hook::guarded(LOGGER, "DNS hide note", std::move(h.from_hide));
    h.offers_notice = hook::guarded(LOGGER, "DNS notice test", std::move(h.offers_notice));
    h.practice_test = hook::guarded(LOGGER, "DNS practice test", std::move(h.practice_test));
    // `forward` and `shape_hide` leave here unwrapped because their callers catch for themselves:
    // a failed forward must become SERVFAIL, and a failed shape test falls back to comparing
    // names.
    return h;
}

// One bound socket and the state of its single outstanding receive. The next receive overwrites
// `buffer` and `sender`, so whatever a query needs later must be copied out first. The buffer is
// larger than the biggest UDP payload, so no datagram is cut short.
struct Transport {
    explicit Transport(asio::io_context& loop) : socket(loop) {}
    udp::socket socket;
    udp::endpoint local;  // where it is bound
    udp::endpoint sender;
    std::array<char, 65536> buffer{};
    // The text of the last sender's address: a client asks again and again from one address.
    asio::ip::address last_address;
    std::string last_address_text;

    const std::string& sender_text() {
        if (last_address_text.empty() || sender.address() != last_address) {
            last_address = sender.address();
            last_address_text = last_address.to_string();
        }
        return last_address_text;
    }

    // Sends at once when the socket takes it (a reply is small); else queues the send.
    void send(std::string bytes, const udp::endpoint& to,
              const std::shared_ptr<spdlog::logger>& log) {
        boost::system::error_code ec;
        // The socket is set non-blocking in start(), so a full send buffer shows up as would_block
        // here instead of stalling the loop. Any other outcome, sent or failed, ends the matter: a
        // lost reply is not retried.
        socket.send_to(asio::buffer(bytes), to, 0, ec);
        if (ec != asio::error::would_block && ec != asio::error::try_again) {
            if (ec) log->debug("DNS protocol error: {}", ec.message());
            return;
        }
        // The asynchronous send reads the bytes after this function has returned, so the handler
        // shares ownership of them until it completes.
        auto kept = std::make_shared<std::string>(std::move(bytes));
        socket.async_send_to(asio::buffer(*kept), to,
                             [kept, log](const boost::system::error_code& e, std::size_t) {
                                 // Closing the socket cancels queued sends, so an aborted one is
                                 // an ordinary stop and is not logged.
                                 if (e && e != asio::error::operation_aborted)
                                     log->debug("DNS protocol error: {}", e.message());
                             });
    }
};

// Upstream answers arrive on the client's thread; they reach the loop through here, and not at
// all once the resolver is gone.
struct LoopRelay {
    // Held both while an answer is posted and while the destructor clears `open`. A post therefore
    // either finishes before the resolver goes or does not happen, and the io_context, known here
    // only by reference, is not touched afterwards.
    std::mutex mutex;
    bool open = true;
};

// Atomic so that stats can be read off the loop. Each value is loaded on its own, so a snapshot
// taken under load may not add up exactly.
struct Counters {
    std::atomic<long long> total_queries{0};
    std::atomic<long long> blocked_queries{0};
    // Counted before the cache and the gate are asked, so it includes hits and refusals. With 100
    // forwarded, 60 cache hits, 3 without a slot and 2 fast-failed, 35 queries went upstream.
    std::atomic<long long> forwarded_queries{0};
    std::atomic<long long> paused_queries{0};
    std::atomic<long long> cloaked_queries{0};
    std::atomic<long long> cache_hits{0};
    // One for each forward that came back, with or without a usable answer; cache hits and
    // forwards that threw at once add nothing.
    std::atomic<long long> doh_samples{0};
    std::atomic<double> doh_latency_ms_total{0.0};
    std::atomic<long long> allow_logged{0};
    std::atomic<long long> unreadable_questions{0};  // answered FORMERR
    std::atomic<long long> dropped_responses{0};     // QR set
    std::atomic<long long> dropped_own_source{0};    // from one of the server's own sockets
    std::atomic<long long> not_implemented{0};       // other opcodes, answered NOTIMP
    std::atomic<long long> forwards_no_slot{0};      // answered SERVFAIL: every slot taken
    std::atomic<long long> forwards_fast_failed{0};  // answered SERVFAIL: the upstream paused
};

}  // namespace

// Pending receives, waiting pause verdicts and upstream callbacks each hold a shared pointer to
// this, so it can outlive the DNSResolver that made it. It must be created with make_shared, since
// shared_from_this needs an owner.
struct DNSResolver::Impl : std::enable_shared_from_this<Impl> {
    Impl(asio::io_context& l, DNSResolverHooks h, DNSResolverOptions o)
        : loop(l),
          hooks(guarded(std::move(h))),
          options(std::move(o)),
          port(options.listen_port),
          log(log::get(LOGGER)),
          relay(std::make_shared<LoopRelay>()) {
        // Until start() binds a socket, this reports the port that was asked for, which may be 0.
        live_port.store(port);
    }

    asio::io_context& loop;
    DNSResolverHooks hooks;
    DNSResolverOptions options;
    // The port asked for at first; after the first successful bind, the real one.
    int port;
    std::shared_ptr<spdlog::logger> log;
    std::shared_ptr<LoopRelay> relay;

    // Engine loop only.
    std::vector<std::shared_ptr<Transport>> transports;
    std::vector<std::string> bound;
    ForwardGate gate;
    AnswerCache cache{ANSWER_CACHE_MAX};
    // Site key to the time its last "dns_allow" event was sent, used by log_allowed to space those
    // events out.
    std::unordered_map<std::string, double> allow_log;
    std::size_t allow_log_prune_at = ALLOW_LOG_PRUNE_ABOVE;

    // Any thread.
    std::atomic<bool> is_listening{false};
    std::atomic<int> live_port{0};
    Counters counters;

    // ---- sockets

    ListenStart start() {
        // Already listening: nothing is bound twice, and the result is the same as for a fresh
        // success.
        if (!transports.empty()) return {};
        for (const std::string& address : options.listen_addresses) {
            const auto parsed = parse_ip(address);
            const asio::ip::address ip = parsed.value_or(asio::ip::address());
            const bool v6_loopback = ip.is_v6() && ip.is_loopback();
            if (!ip.is_loopback()) {
                // Sockets opened earlier in the loop are closed too, so a refused start leaves
                // nothing bound.
                close_all();
                return {false, false, "DNS listens on loopback addresses only, not " + address};
            }
            auto transport = std::make_shared<Transport>(loop);
            boost::system::error_code ec;
            transport->socket.open(ip.is_v6() ? udp::v6() : udp::v4(), ec);
            // Keeps the IPv6 socket to IPv6 traffic, leaving the same port number free for the
            // IPv4 socket.
            if (!ec && ip.is_v6()) transport->socket.set_option(asio::ip::v6_only(true), ec);
            // `port` is updated after each bind, so all addresses share one number. If 0 was asked
            // and the system gave the first socket 53124, the next address is bound to 53124 as
            // well.
            if (!ec)
                transport->socket.bind(udp::endpoint(ip, static_cast<unsigned short>(port)), ec);
            if (ec) {
                // A machine may have IPv6 switched off, so a failed ::1 is passed over as long as
                // another address binds. Failure on any other address fails the whole start.
                if (v6_loopback) {
                    log->info("DNS ::1 bind skipped: {}", socket_error_text(ec));
                    continue;
                }
                close_all();
                return {false, true, socket_error_text(ec)};
            }
            transport->local = transport->socket.local_endpoint(ec);
            port = transport->local.port();
            log->info("DNS resolver listening on {}:{}", address, port);
            // Transport::send relies on this to try a reply at once without blocking the loop.
            transport->socket.non_blocking(true, ec);
            transports.push_back(transport);
            bound.push_back(address);
        }
        if (transports.empty()) return {false, true, "DNS bind failed on all loopback addresses"};
        // From here the options name only what was really bound. A start after a stop works from
        // this shorter list and the port found above, so a skipped ::1 is not tried again.
        options.listen_addresses = bound;
        live_port.store(port);
        is_listening.store(true);
        // Reading begins only once every address has been dealt with, so no query is taken by a
        // start that then fails.
        for (const auto& transport : transports) receive(transport);
        return {};
    }

    // Closing a socket makes its pending receive end with operation_aborted, and that handler
    // still owns the Transport, so the buffer outlives the cancelled read. Queries in flight find
    // the socket closed and drop their replies. Calling this with nothing open does no harm.
    void close_all() {
        for (const auto& transport : transports) {
            boost::system::error_code ignored;
            transport->socket.close(ignored);
        }
        transports.clear();
        bound.clear();
        is_listening.store(false);
    }

    // Keeps exactly one receive pending per socket by arming the next from the handler of the
    // last. The order matters: on_datagram must have copied the bytes and the sender before the
    // buffer is offered again.
    void receive(const std::shared_ptr<Transport>& transport) {
        transport->socket.async_receive_from(
            asio::buffer(transport->buffer), transport->sender,
            [self = shared_from_this(), transport](const boost::system::error_code& ec,
                                                   std::size_t size) {
                // The second test catches a close that came after the receive had completed but
                // before this handler ran, when the error code still says success.
                if (ec == asio::error::operation_aborted || !transport->socket.is_open()) return;
                // An error does not end the reading. On Windows, for instance, a reply sent to a
                // closed client port can surface here as a connection reset, and other clients
                // must still be served.
                if (ec)
                    self->log->debug("DNS protocol error: {}", ec.message());
                else
                    self->on_datagram(transport, size);
                if (transport->socket.is_open())
                    self->receive(transport);
                else
                    self->log->debug("DNS connection lost: {}", ec.message());
            });
    }

    bool is_own_endpoint(const udp::endpoint& sender) const {
        for (const auto& transport : transports) {
            if (transport->local == sender) return true;
        }
        return false;
    }

    void on_datagram(const std::shared_ptr<Transport>& transport, std::size_t size) {
        // Answering a datagram that bears one of our own addresses would send the reply to
        // ourselves, so it is dropped before it counts as a query.
        if (is_own_endpoint(transport->sender)) {
            counters.dropped_own_source.fetch_add(1);
            return;
        }
        // A copy, because the reply may be sent long after the next receive has overwritten
        // `transport->sender`.
        const udp::endpoint sender = transport->sender;
        handle(std::string(transport->buffer.data(), size), transport->sender_text(),
               [self = shared_from_this(), transport, sender](std::optional<std::string> answer) {
                   if (!answer || !transport->socket.is_open()) return;
                   transport->send(std::move(*answer), sender, self->log);
               });
    }

    // ---- one query

    void handle(std::string datagram, std::string client_ip, ReplyFn reply) {
        // Takes one datagram to its reply or to the pause check. Passing nullopt to `reply` means
        // that nothing is sent. The reply may run inside this call or much later from the loop, so
        // callers must not count on either.
        counters.total_queries.fetch_add(1);
        switch (header_kind(datagram)) {
            case HeaderKind::unusable:
                reply(std::nullopt);
                return;
            case HeaderKind::response:
                counters.dropped_responses.fetch_add(1);
                reply(std::nullopt);
                return;
            case HeaderKind::other_opcode:
                counters.not_implemented.fetch_add(1);
                reply(notimp(datagram));
                return;
            case HeaderKind::query:
                break;
        }
        // `q` below refers into this local, so whatever outlives the call, such as a pause
        // continuation or a forward, takes its own copy.
        const std::optional<DnsQuestion> question = parse_question(datagram);
        if (!question) {
            // Never forwarded: the upstream would read a name the verdict did not see whole.
            counters.unreadable_questions.fetch_add(1);
            reply(formerr(datagram));
            return;
        }
        const DnsQuestion& q = *question;
        // Tested ahead of the verdict, so neither a block list nor the upstream can change the
        // sentinel's answer, and no event is emitted for it.
        if (is_sentinel_name(q.name)) {
            reply(sentinel_answer(datagram, q.end));
            return;
        }

        const BlockVerdict verdict = hooks.verdict ? hooks.verdict(q.name) : BlockVerdict{};
        if (verdict.blocked) {
            counters.blocked_queries.fetch_add(1);
            reply(block_answer(datagram, q, verdict.category));
            emit({"dns_block", q.name, verdict.category, client_ip,
                  flow::DnsFacts{.query_type = q.qtype}});
            return;
        }

        if (!hooks.pause_check) {
            after_pause(std::move(datagram), q, std::move(client_ip), {}, std::move(reply));
            return;
        }
        // A name the pool is judging waits for its verdict here, without holding the loop. The
        // continuation is made only then, from copies; the factory reaches the query through one
        // pointer, so asking costs no allocation.
        struct Query {
            Impl& self;
            const std::string& datagram;
            const DnsQuestion& q;
            const std::string& client_ip;
            const ReplyFn& reply;
        } const query{*this, datagram, q, client_ip, reply};
        // A value means the name is settled and the query goes on now; nullopt means the hook has
        // taken a continuation to call later. `query` points at locals, so the hook must call the
        // factory before it returns. The PauseDone it gets owns its copies and moves them out when
        // called, so it can be called only once.
        const std::optional<PauseVerdict> pause = hooks.pause_check(q.name, [&query] {
            return PauseDone([self = query.self.shared_from_this(), bytes = query.datagram,
                              question = query.q, client = query.client_ip,
                              answer_to = query.reply](const PauseVerdict& judged) mutable {
                self->after_pause(std::move(bytes), question, std::move(client), judged,
                                  std::move(answer_to));
            });
        });
        if (pause)
            after_pause(std::move(datagram), q, std::move(client_ip), *pause, std::move(reply));
    }

    void after_pause(std::string datagram, const DnsQuestion& q, std::string client_ip,
                     const PauseVerdict& pause, ReplyFn reply) {
        // A pause does not withhold the answer: the query goes on below. It is reported here, and
        // `paused` travels along so that the same query is not also logged as allowed.
        if (pause.paused) {
            counters.paused_queries.fetch_add(1);
            emit({"hold_pause", q.name, "money", client_ip,
                  flow::HoldPauseFacts{.query_type = q.qtype, .reason = pause.reason}});
        }

        // Practice names are answered here and never reach the cache or the upstream; a block
        // verdict or a pause event has already had its turn.
        if (hooks.practice_test(q.name)) {
            reply(nxdomain(datagram, q.end));
            return;
        }

        counters.forwarded_queries.fetch_add(1);
        forward(std::move(datagram), q, std::move(client_ip), pause.paused, std::move(reply));
    }

    void forward(std::string datagram, const DnsQuestion& q, std::string client_ip, bool paused,
                 ReplyFn reply) {
        // Asked before the gate, so a remembered answer takes no slot and is still served while
        // the upstream is paused or every slot is taken.
        if (std::optional<std::string> hit = cache.get(datagram, now())) {
            counters.cache_hits.fetch_add(1);
            answered(datagram, q, client_ip, paused, std::move(*hit), reply, false);
            return;
        }
        const double started = now();
        // Each admitted entry must be matched by one gate.leave: came_back does it for a forward
        // that returns, the catch below for one that throws. A path that missed it would keep the
        // slot for good.
        switch (gate.enter(started)) {
            case ForwardGate::Entry::full:
                counters.forwards_no_slot.fetch_add(1);
                reply(servfail(datagram, q.end));
                return;
            case ForwardGate::Entry::paused:
                counters.forwards_fast_failed.fetch_add(1);
                reply(servfail(datagram, q.end));
                return;
            case ForwardGate::Entry::admitted:
                break;
        }
        auto self = shared_from_this();
        // Runs on the client's thread, so it does no more than post to the loop. asio::post never
        // runs the handler inline, so the relay's lock is not held during came_back. The captures
        // are moved out, which makes this callback good for one call.
        ForwardDone done = [self, relay = relay, datagram, q, client_ip, paused, reply,
                            started](std::optional<std::string> answer) mutable {
            std::lock_guard lock(relay->mutex);
            if (!relay->open) return;
            asio::post(self->loop, [self, datagram = std::move(datagram), q = std::move(q),
                                    client_ip = std::move(client_ip), paused,
                                    reply = std::move(reply), started,
                                    answer = std::move(answer)]() mutable {
                self->came_back(datagram, q, client_ip, paused, std::move(answer), started, reply);
            });
        };
        try {
            if (hooks.forward)
                hooks.forward(datagram, std::move(done));
            else
                doh::forward_wire(datagram, std::move(done));
        } catch (...) {
            // The query still gets its answer: a forward that fails at once is SERVFAIL.
            log->debug("DoH forwarding error: {}", hook::describe(std::current_exception()));
            // The slot is given back as a failure, which the gate weighs when it decides whether
            // to pause. The callback holds copies, so `datagram`, `q` and `reply` are still intact
            // here.
            gate.leave(false, now());
            reply(servfail(datagram, q.end));
        }
    }

    void came_back(const std::string& datagram, const DnsQuestion& q, const std::string& client_ip,
                   bool paused, std::optional<std::string> answer, double started,
                   const ReplyFn& reply) {
        const double back = now();
        // An empty answer counts as a failure, just like none at all: SERVFAIL for the client and
        // nothing cached.
        const bool usable = answer && !answer->empty();
        gate.leave(usable, back);
        counters.doh_samples.fetch_add(1);
        // A start at 10.000 and a return at 10.035 add 35 ms. The floor of zero keeps a clock that
        // stepped back from lowering the total.
        counters.doh_latency_ms_total.fetch_add(std::max(0.0, (back - started) * 1000.0));
        if (!usable) {
            reply(servfail(datagram, q.end));
            return;
        }
        // The upstream's answer is stored as it came, before the cloak test, so a later hit is
        // tested again against what is known by then.
        cache.put(datagram, *answer, back + options.cache_life_seconds);
        answered(datagram, q, client_ip, paused, std::move(*answer), reply, true);
    }

    // `fresh`: the answer came from upstream now, not from the cache.
    void answered(const std::string& datagram, const DnsQuestion& q, const std::string& client_ip,
                  bool paused, std::string answer, const ReplyFn& reply, bool fresh) {
        // Runs for cached answers as well as fresh ones, before anything is remembered or sent, so
        // a cloaked name gets the block answer instead of its real address.
        const std::optional<CloakHit> cloak =
            hooks.hidden_tracker ? hooks.hidden_tracker(q.name, answer) : std::nullopt;
        if (cloak) {
            cloaked(datagram, q, client_ip, answer, *cloak, reply);
            return;
        }
        // An answer that cannot be remembered only costs a later look its own look-up.
        hook::attempt({LOGGER, "Remembering the answer", q.name}, [&] {
            // A cache life of zero or less still leaves the look memory 60 seconds.
            const double life = options.cache_life_seconds > 0 ? options.cache_life_seconds : 60.0;
            trackers::dns_look::remember(q.name, first_a_ip(answer), answer, life);
        });
        // One look a name: its A answer, and not again while the cache holds it.
        if (fresh && q.qtype == QTYPE_A && hooks.on_answer) {
            // The client gets a copy first, so it does not wait for the look, and the hook can
            // still read `answer`.
            reply(answer);
            hooks.on_answer(q.name, answer);
        } else {
            reply(std::move(answer));
        }
        if (!paused) log_allowed(q, client_ip);
    }

    // Turns an answer that hides a tracker into a block. It adds to both counters, so
    // blocked_queries already includes the cloaked ones.
    void cloaked(const std::string& datagram, const DnsQuestion& q, const std::string& client_ip,
                 const std::string& answer, const CloakHit& cloak, const ReplyFn& reply) {
        counters.cloaked_queries.fetch_add(1);
        counters.blocked_queries.fetch_add(1);
        if (hooks.remember_cloak) hooks.remember_cloak(q.name, cloak.category);
        std::string kind;
        try {
            std::optional<CloakHit> shape;
            if (hooks.shape_hide) shape = hooks.shape_hide(q.name, answer);
            // "shape_hide" needs the shape test to name the same target as the cloak hit. If the
            // cloak points at "t.example" and the shape test finds nothing, or another name, the
            // kind is "cname_hide".
            kind = shape && shape->target == cloak.target ? "shape_hide" : "cname_hide";
        } catch (...) {
            // Its own fallback, from the names: a target other than the asked name is a CNAME.
            hook::log_failure(LOGGER, "DNS shape test", q.name, std::current_exception());
            kind = cloak.target != q.name ? "cname_hide" : "shape_hide";
        }
        if (hooks.from_hide) {
            // Only this hook sees an empty category as "tracker"; the block answer and the event
            // below get the category unchanged.
            hooks.from_hide(q.name, cloak.target,
                            cloak.category.empty() ? "tracker" : cloak.category, kind);
        }
        reply(block_answer(datagram, q, cloak.category));
        emit({"dns_block", q.name, cloak.category, client_ip,
              flow::DnsFacts{.query_type = q.qtype, .cloak = flow::DnsCloak{cloak.target, kind}}});
    }

    std::string block_answer(const std::string& datagram, const DnsQuestion& q,
                             const std::string& category) {
        // NOERROR without a record says the name has no IPv6 address, so the client turns to its A
        // query, where the choice between notice and starve is made.
        if (q.qtype == QTYPE_AAAA) return starve_aaaa_nodata(datagram, q.end);
        const bool notice = hooks.offers_notice && hooks.offers_notice(category);
        return notice ? sinkhole_a(datagram, q.name, q.end) : starve_a(datagram, q.name, q.end);
    }

    void log_allowed(const DnsQuestion& q, const std::string& client_ip) {
        const std::string host = normalize_host(q.name);
        if (host.empty()) return;
        const std::string key = site_key(host);
        const double at = now();
        if (auto seen = allow_log.find(key);
            seen != allow_log.end() && at - seen->second < ALLOW_LOG_SECONDS)
            return;
        // Walks the log only once it has outgrown the threshold. If 5000 fresh entries survive a
        // pass, the next one waits until there are more than 10000, unless the fixed minimum is
        // higher.
        if (allow_log.size() > allow_log_prune_at) {
            std::erase_if(allow_log, [at](const auto& entry) {
                return at - entry.second >= ALLOW_LOG_SECONDS;
            });
            // A flood of new sites leaves little to drop: the next pass waits until the log has
            // doubled, so a pass is not a walk of the whole log per new site. A stale key kept
            // meanwhile still reads as stale above.
            allow_log_prune_at = std::max(ALLOW_LOG_PRUNE_ABOVE, 2 * allow_log.size());
        }
        allow_log[key] = at;
        const std::string line = "Kiv let " + host + " load.";
        emit({"dns_allow", host, "browse", client_ip,
              flow::DnsFacts{
                  .query_type = q.qtype,
                  .words = flow::SoftWords{line, "It didn't look like a tracker.", line}}});
        counters.allow_logged.fetch_add(1);
    }

    // Hands an event to the flow once the reply is on its way; the flow's sink only queues it,
    // and the flow words blocks on its own thread.
    void emit(flow::FlowEvent event) {
        if (hooks.on_event) hooks.on_event(std::move(event));
    }

    Json stats() const {
        const long long samples = counters.doh_samples.load();
        const double total_ms = counters.doh_latency_ms_total.load();
        // Rounded to one decimal: 100 ms over 3 samples is 33.33, times ten rounds to 333, giving
        // 33.3. With no samples it is 0.0 rather than a division by zero.
        const double average =
            samples > 0 ? std::round(total_ms / static_cast<double>(samples) * 10.0) / 10.0 : 0.0;
        return Json{
            {"total_queries", counters.total_queries.load()},
            {"blocked_queries", counters.blocked_queries.load()},
            {"forwarded_queries", counters.forwarded_queries.load()},
            {"paused_queries", counters.paused_queries.load()},
            {"cloaked_queries", counters.cloaked_queries.load()},
            {"cache_hits", counters.cache_hits.load()},
            {"doh_samples", samples},
            {"doh_latency_ms_total", total_ms},
            {"allow_logged", counters.allow_logged.load()},
            {"unreadable_questions", counters.unreadable_questions.load()},
            {"dropped_responses", counters.dropped_responses.load()},
            {"dropped_own_source", counters.dropped_own_source.load()},
            {"not_implemented", counters.not_implemented.load()},
            {"forwards_no_slot", counters.forwards_no_slot.load()},
            {"forwards_fast_failed", counters.forwards_fast_failed.load()},
            {"avg_dns_latency_ms", average},
            {"doh", doh::status()},
        };
    }
};

// The resolver's own cache life replaces the one inside the DoH settings, so both layers use the
// same figure. The DoH client is configured here so that its settings are in place before the
// first query.
DNSResolver::DNSResolver(asio::io_context& loop, DNSResolverHooks hooks, DNSResolverOptions options)
    : impl_(std::make_shared<Impl>(loop, std::move(hooks), std::move(options))) {
    DohSettings doh = impl_->options.doh;
    doh.cache_life_seconds = impl_->options.cache_life_seconds;
    doh::configure(doh);
}

// The relay closes first, waiting for any post in progress, and only then the sockets. Handlers
// already queued keep the Impl alive and find their sockets closed. It touches the socket list, so
// it must run where the engine loop cannot be using it.
DNSResolver::~DNSResolver() {
    {
        std::lock_guard lock(impl_->relay->mutex);
        impl_->relay->open = false;
    }
    impl_->close_all();
}

ListenStart DNSResolver::start() { return impl_->start(); }

// The relay stays open, unlike in the destructor: forwards in flight still return, free their
// slots and fill the cache, though their clients get no reply. That keeps the gate's count right
// for a later start.
void DNSResolver::stop() {
    impl_->close_all();
    impl_->log->info("DNS resolver stopped");
}

// The sockets are closed by the time this returns; `done` is posted, so it runs later from the
// loop and never inside this call.
void DNSResolver::stop_async(std::function<void()> done) {
    stop();
    asio::post(impl_->loop, std::move(done));
}

bool DNSResolver::listening() const { return impl_->is_listening.load(); }

// Keeps its last value after a stop, so ask listening() whether the port is in use.
int DNSResolver::live_port() const { return impl_->live_port.load(); }

// Before start() this is the list asked for, afterwards the addresses really bound. start()
// rewrites it without a lock, so do not call this while a start is running.
std::vector<std::string> DNSResolver::listen_addresses() const {
    return impl_->options.listen_addresses;
}

// The same path as a datagram from a socket, apart from the own-endpoint test, which on_datagram
// makes. It uses the cache and gate, so call it on the engine loop.
void DNSResolver::handle_query(std::string datagram, std::string client_ip,
                               std::function<void(std::optional<std::string>)> reply) {
    impl_->handle(std::move(datagram), std::move(client_ip), std::move(reply));
}

bool DNSResolver::is_own_endpoint(const udp::endpoint& sender) const {
    return impl_->is_own_endpoint(sender);
}

Json DNSResolver::get_stats() const { return impl_->stats(); }

}  // namespace kiv::trackers
