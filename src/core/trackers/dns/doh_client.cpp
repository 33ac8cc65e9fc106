/*
 * Sends a raw DNS query to each configured HTTPS endpoint in turn until one gives a non-empty
 * answer with status 200, and caches what comes back. A call checks the wire cache, then a Forward
 * object walks the endpoints through the shared HttpsPoster, whose thread runs each callback and
 * so drives the next step. Address look-ups wrap the same path: they build an A query, forward it,
 * and keep the parsed addresses in a second cache keyed by host. All shared state sits in one
 * Module, whose locks are released before a caller's callback runs.
 */
#include "core/trackers/dns/doh_client.h"

#include <curl/curl.h>

#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/host_name.h"
#include "common/log_throttle.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/trackers/dns/answer_cache.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/dns/doh_transport.h"

namespace kiv::trackers::doh {
namespace {

// Settings once through normalised(): one or two endpoints, and both times above zero.
struct Config {
    std::vector<std::string> endpoints;
    double timeout = DEFAULT_TIMEOUT_SECONDS;
    double cache_life = DEFAULT_CACHE_LIFE_SECONDS;
    std::string extra_ca_file;
};

// Blank endpoints are skipped before the limit is counted, so {" ", "a", "b", "c"} gives a and b.
// Zero or negative times keep the defaults.
Config normalised(const DohSettings& settings) {
    Config config;
    for (const std::string& endpoint : settings.endpoints) {
        std::string url = trim(endpoint);
        if (url.empty()) continue;
        config.endpoints.push_back(std::move(url));
        if (config.endpoints.size() == MAX_ENDPOINTS) break;
    }
    if (config.endpoints.empty())
        config.endpoints.assign(BUILTIN_ENDPOINTS.begin(), BUILTIN_ENDPOINTS.end());
    if (settings.timeout_seconds > 0) config.timeout = settings.timeout_seconds;
    if (settings.cache_life_seconds > 0) config.cache_life = settings.cache_life_seconds;
    config.extra_ca_file = settings.extra_ca_file;
    return config;
}

class Module {
public:
    Module() : log_(log::get("doh_client")) {
        // Set libcurl (and so OpenSSL) up before this object is complete, so their exit
        // handlers run after this object's destructor has stopped the client thread.
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }

    ~Module() { close_client(); }

    Config config() {
        std::lock_guard lock(config_mutex_);
        return config_;
    }

    void set_config(Config config) {
        std::lock_guard lock(config_mutex_);
        config_ = std::move(config);
    }

    // Makes the poster on first use and again after close_client(). Callers get a shared pointer,
    // so a poster in use outlives its removal from here.
    std::shared_ptr<HttpsPoster> client() {
        std::lock_guard lock(client_mutex_);
        if (!client_) {
            // The one place that holds two locks: client_mutex_, then config_mutex_ inside
            // config(). Taking them in the other order elsewhere could deadlock.
            const Config now_config = config();
            client_ = std::make_shared<HttpsPoster>(PosterOptions{
                .timeout_seconds = now_config.timeout, .extra_ca_file = now_config.extra_ca_file});
        }
        return client_;
    }

    void close_client() {
        std::shared_ptr<HttpsPoster> old;
        {
            std::lock_guard lock(client_mutex_);
            old.swap(client_);
        }
        // Runs with client_mutex_ released, because shutdown() waits for the poster's thread, and
        // a callback there may be inside client() wanting that lock.
        if (old) old->shutdown();
    }

    std::optional<std::string> cached_wire(const std::string& query) {
        std::lock_guard lock(wire_mutex_);
        return wire_.get(query, now());
    }

    void cache_wire(const std::string& query, const std::string& answer, double life) {
        std::lock_guard lock(wire_mutex_);
        wire_.put(query, answer, now() + life);
    }

    std::size_t wire_entries() {
        std::lock_guard lock(wire_mutex_);
        return wire_.size();
    }

    std::optional<std::vector<std::string>> cached_addresses(const std::string& host) {
        std::lock_guard lock(address_mutex_);
        const auto found = addresses_.find(host);
        if (found == addresses_.end()) return std::nullopt;
        // An entry ends at its exact expiry time: stored at 1000 with a life of 60, it is already
        // a miss at 1060. Expired entries are erased here, on look-up, so address_entries() can
        // count some that nobody has asked for since.
        if (found->second.first <= now()) {
            addresses_.erase(found);
            return std::nullopt;
        }
        return found->second.second;
    }

    void cache_addresses(const std::string& host, const std::vector<std::string>& list,
                         double life) {
        std::lock_guard lock(address_mutex_);
        addresses_[host] = {now() + life, list};
    }

    std::size_t address_entries() {
        std::lock_guard lock(address_mutex_);
        return addresses_.size();
    }

    spdlog::logger& log() { return *log_; }

    // Counts a look-up that no endpoint answered; gives the count when a warning is due.
    std::optional<long long> count_unanswered() { return unanswered_.note(); }

    void warn_unanswered(long long count, const std::string& misses) {
        log_->warn("Upstream DNS failed for {} look-up{} since the last report; latest: {}", count,
                   count == 1 ? "" : "s", misses);
    }

private:
    std::shared_ptr<spdlog::logger> log_;
    LogThrottle unanswered_{UNANSWERED_LOG_GAP_SECONDS};
    std::mutex config_mutex_;
    // Normalised from empty settings, so look-ups before the first configure() already have the
    // built-in endpoints.
    Config config_ = normalised({});
    std::mutex client_mutex_;
    std::shared_ptr<HttpsPoster> client_;
    std::mutex wire_mutex_;
    AnswerCache wire_{WIRE_CACHE_MAX};
    std::mutex address_mutex_;
    // Host to (expiry time, addresses). The keys are names from normalize_host(), so every look-up
    // must normalise first or it will miss.
    std::unordered_map<std::string, std::pair<double, std::vector<std::string>>> addresses_;
};

Module& module() {
    static Module instance;
    return instance;
}

// Why one try gave no answer: "https://x/dns-query: HTTP status 503".
std::string miss_of(const std::string& url, const PostResult& r) {
    // Call it for failed tries alone: the last line takes whatever is left to be a 200 with no
    // body.
    if (!r.ok()) return url + ": " + r.status.detail;
    if (r.value.status != 200) return url + ": HTTP status " + std::to_string(r.value.status);
    return url + ": an empty answer";
}

// One forwarded query walking the endpoints. `blocking` is the blocking client's road: no
// second try after a non-200 reply, and its own log line.
struct Forward : std::enable_shared_from_this<Forward> {
    std::string query;
    // A copy taken at the start, so a configure() during the walk changes neither the endpoint
    // list under `index` nor the cache life.
    Config config;
    bool blocking = false;
    std::size_t index = 0;
    WireDone done;
    std::string misses;  // "; "-joined, one per endpoint that gave no answer

    // Tries the endpoint at `index`, or reports failure when none is left. The callback's `self`
    // is what keeps this object alive between tries. With two endpoints that both reply 503, an
    // asynchronous walk posts four times and a blocking one twice, and `misses` gets two entries
    // either way.
    void next() {
        if (index >= config.endpoints.size()) {
            // Counted at the failure's time; the answer goes back before the line is written.
            const std::optional<long long> due = module().count_unanswered();
            done(std::nullopt);
            if (due) module().warn_unanswered(*due, misses);
            return;
        }
        const std::string url = config.endpoints[index++];
        module().client()->post(url, query, [self = shared_from_this(), url](PostResult r) {
            if (r.status.is(CLOSED_ERROR)) {
                self->done(std::nullopt);  // the client was closed: give up, start no new one
                return;
            }
            if (self->blocking) {
                self->after_blocking_try(url, std::move(r));
                return;
            }
            // A transport failure such as a time-out goes straight to the next endpoint; the
            // second try is for a reply with another status.
            if (!r.ok()) {
                module().log().debug("DoH async miss {}: {}", url, r.status.detail);
                self->missed(url, r);
            } else if (r.value.status == 200) {
                if (r.value.body.empty())
                    self->missed(url, r);
                else
                    self->finish(std::move(r.value.body));
            } else {
                // A refusal by status is tried once more the blocking client's way.
                module().client()->post(url, self->query, [self, url](PostResult again) {
                    // As for the first try, a closed client ends the walk, since missed() would go
                    // on to client() and create a new one.
                    if (again.status.is(CLOSED_ERROR))
                        self->done(std::nullopt);
                    else
                        self->after_blocking_try(url, std::move(again));
                });
            }
        });
    }

    void after_blocking_try(const std::string& url, PostResult r) {
        if (!r.ok()) module().log().debug("DoH sync miss {}: {}", url, r.status.detail);
        if (r.ok() && r.value.status == 200 && !r.value.body.empty())
            finish(std::move(r.value.body));
        else
            missed(url, r);
    }

    // Runs once per endpoint, after its last try, so a first refusal that is tried again leaves no
    // entry of its own.
    void missed(const std::string& url, const PostResult& r) {
        if (!misses.empty()) misses += "; ";
        misses += miss_of(url, r);
        next();
    }

    void finish(std::string answer) {
        // The cache takes its copy before the answer is moved away. Failures never get here, so
        // they are not cached and the next identical query goes upstream again.
        module().cache_wire(query, answer, config.cache_life);
        done(std::move(answer));
    }
};

// On a cache hit `done` runs before this returns, so callers must not hold a lock that `done`
// needs. The key is the whole query, ID included, so a cached answer already carries the asker's
// ID.
void start_forward(std::string query, bool blocking, WireDone done) {
    if (auto hit = module().cached_wire(query)) {
        done(std::move(hit));
        return;
    }
    // It must be owned by a shared_ptr before next() runs, because next() calls
    // shared_from_this().
    auto forward = std::make_shared<Forward>();
    forward->query = std::move(query);
    forward->config = module().config();
    forward->blocking = blocking;
    forward->done = std::move(done);
    forward->next();
}

std::optional<std::string> a_query_for(const std::string& host) {
    const std::optional<std::string> random = secure_random(2);
    if (!random) return std::nullopt;
    // The casts to unsigned bytes stop a negative char from filling the high bits. Bytes 0x12 and
    // 0x34 give the ID 0x1234.
    const auto id = static_cast<std::uint16_t>(static_cast<std::uint8_t>((*random)[0]) << 8 |
                                               static_cast<std::uint8_t>((*random)[1]));
    return build_a_query(host, id);
}

std::vector<std::string> addresses_from(const std::string& host,
                                        const std::optional<std::string>& answer) {
    if (!answer) return {};
    std::vector<std::string> list = answer_a_records(*answer);
    // An empty list is not cached, so a host without A records is asked for again on the next
    // call.
    if (!list.empty()) module().cache_addresses(host, list, module().config().cache_life);
    return list;
}

}  // namespace

DohSettings settings_from_config(const core::EngineConfig& config) {
    const core::Settings& s = config.settings;
    return {.endpoints = s.upstream_doh_endpoints,
            .timeout_seconds = s.performance.doh_timeout_seconds,
            .cache_life_seconds = static_cast<double>(s.performance.dns_cache_ttl_seconds),
            .extra_ca_file = s.doh_extra_ca_file};
}

// Leaves both caches as they are: answers from the former endpoints are still served until they
// expire.
void configure(const DohSettings& settings) { module().set_config(normalised(settings)); }

std::vector<std::string> endpoints() { return module().config().endpoints; }

void forward_wire(std::string query, WireDone done) {
    start_forward(std::move(query), false, std::move(done));
}

std::optional<std::string> forward_wire_sync(std::string_view query) {
    // Shared because std::function needs a copyable callable and a promise can only be moved. It
    // also keeps the promise alive if get() returns while the client's thread is still inside
    // set_value().
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> answer = promise->get_future();
    start_forward(std::string(query), true,
                  [promise](std::optional<std::string> a) { promise->set_value(std::move(a)); });
    // Waits for the client's thread to deliver, so a call made on that thread would wait for
    // itself for ever.
    return answer.get();
}

std::optional<std::string> resolve_wire_sync(std::string_view host) {
    const std::string name = normalize_host(host);
    if (name.empty()) return std::nullopt;
    const std::optional<std::string> query = a_query_for(name);
    if (!query) return std::nullopt;
    return forward_wire_sync(*query);
}

std::vector<std::string> resolve_a_sync(std::string_view host) {
    const std::string name = normalize_host(host);
    if (name.empty()) return {};
    // Repeat look-ups depend on this cache: each new query has a random ID, so the wire cache will
    // seldom match it.
    if (auto cached = module().cached_addresses(name)) return *cached;
    const std::optional<std::string> query = a_query_for(name);
    if (!query) return {};
    return addresses_from(name, forward_wire_sync(*query));
}

void resolve_a(std::string_view host, AddressesDone done) {
    std::string name = normalize_host(host);
    if (name.empty()) {
        done({});
        return;
    }
    if (auto cached = module().cached_addresses(name)) {
        done(std::move(*cached));
        return;
    }
    const std::optional<std::string> query = a_query_for(name);
    if (!query) {
        done({});
        return;
    }
    // The name can be moved into the callback because the query was already built from it. The
    // addresses are cached before `done` sees them.
    forward_wire(*query,
                 [name = std::move(name), done = std::move(done)](
                     std::optional<std::string> answer) { done(addresses_from(name, answer)); });
}

// Waits for the client's thread to finish, unless called on that thread. The caches and settings
// stay.
void close() { module().close_client(); }

// Each value is read under its own lock, so the counts may be from slightly different moments. The
// time-out is the configured one, which an already running client may not be using yet.
Json status() {
    const Config config = module().config();
    return Json{
        {"endpoints", config.endpoints},
        {"primary", config.endpoints.empty() ? std::string() : config.endpoints.front()},
        {"timeout", config.timeout},
        {"cache_entries", module().address_entries()},
        {"wire_cache_entries", module().wire_entries()},
        {"isp_blind_dns", true},
        {"note", STATUS_NOTE},
    };
}

}  // namespace kiv::trackers::doh
