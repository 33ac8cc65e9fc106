/*
 * Builds the proxy, the DNS server and the block page on the engine loop, then starts, reports and
 * stops them. make_proxy and make_dns turn one ListenerSetup and the shared list manager into
 * hooks, so both servers judge hosts by the same lists and pass the cloaks they find to
 * cloak_memory. make_proxy also records the loop, and start_block_page refuses to run until that
 * has happened. The stop calls leave the shared objects in place, and each does nothing for an
 * object that was never made.
 */
#include "core/engine/engine_wiring_objects.h"

#include "common/logging.h"
#include "core/engine/dns_trap.h"
#include "core/net/public_fetch.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/block_page/block_sinkhole.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/dns/doh_client.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/host_verdict.h"
#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::core {
namespace {

// The DNS server and the proxy call the cloak memory on the engine loop; it writes its file and
// may rebuild the PAC, so it runs on a worker (a flood of cloaks beyond the bound is dropped: the
// names stay blocked, only the memory misses them).
std::function<void(std::string_view, std::string_view)> cloak_memory(
    std::shared_ptr<trackers::BlocklistManager> lists, BoundedHandOff* workers) {
    // The workers pointer is not owned, so the hand-off it points to must outlive each hook that
    // carries this callback.
    return [lists = std::move(lists), workers](std::string_view host, std::string_view category) {
        if (!lists) return;
        // The views are copied into strings before the hand-off, because the text they point at
        // may be gone by the time a worker runs the job.
        auto remember = [lists, host = std::string(host), category = std::string(category)] {
            // A failure ends here as a debug line; otherwise it would escape into the worker, or
            // into the server's own call when the job runs in place.
            try {
                lists->remember_cloak(host, category);
            } catch (const std::exception& e) {
                kiv::log::get("kiv")->debug("Remembering the cloak of {} failed: {}", host,
                                            e.what());
            }
        };
        // With no hand-off the job runs at once on the calling thread, so the caller then waits
        // for the write.
        if (workers != nullptr) {
            workers->post(std::move(remember));
        } else {
            remember();
        }
    };
}

class DefaultListenerParts final : public ListenerParts {
public:
    explicit DefaultListenerParts(Objects objects) : objects_(std::move(objects)) {}

    trackers::ChosenPorts choose_ports(int dns_port, int proxy_port) override {
        return trackers::resolve_listen_ports(dns_port, proxy_port);
    }
    void configure_doh(const trackers::DohSettings& settings) override {
        trackers::doh::configure(settings);
    }

    void make_proxy(asio::io_context& loop, const ListenerSetup& setup) override {
        trackers::ProxySetup proxy;
        proxy.on_event = setup.on_event;
        // Held weakly, so the proxy does not keep the list manager alive. When the manager is
        // gone, or was never made, each host gets a pass verdict and the connection is not blocked
        // by the lists.
        proxy.verdict = [weak = std::weak_ptr<trackers::BlocklistManager>(objects_->blocklist)](
                            const std::string& host) {
            const auto manager = weak.lock();
            return manager ? trackers::for_connect(host, manager.get())
                           : trackers::BlockVerdict::pass();
        };
        proxy.on_connection = setup.on_connection;
        proxy.pause_check = setup.pause_check;
        proxy.practice_test = net::is_practice_host;  // the DNS server's test too
        proxy.remember_cloak = cloak_memory(objects_->blocklist, setup.workers);
        proxy.port = setup.proxy_port;
        proxy.listen_host = setup.listen_host;
        proxy.relays = setup.relays;
        // Without a config the allowed targets, the dashboard port and the own ports keep the
        // defaults of ProxySetup.
        if (const auto& config = objects_->config) {
            proxy.allowed_targets = config->settings.proxy_allowed_targets;
            proxy.dashboard_port = config->settings.dashboard_port;
            // Lists the DNS, dashboard and block page ports as configured; the proxy's own port
            // travels separately in proxy.port. start_block_page later adds the port the block
            // page really got.
            proxy.own_ports = {setup.dns_port, proxy.dashboard_port,
                               config->settings.block_page_port};
        }
        // This is the only place the loop is recorded. Besides start_block_page, the API's poster
        // reads it to decide between posting a job and running it in place.
        objects_->loop = &loop;
        objects_->proxy = std::make_shared<trackers::ProxyServer>(loop, std::move(proxy));
    }

    std::function<void(const std::string&)> proxy_tunnels() override {
        if (!objects_->proxy) return {};
        // The callback may outlive the proxy, which loop_ended releases; after that, dropping
        // tunnels quietly does nothing. With no proxy at all the caller gets an empty function and
        // has to test it before a call.
        return [proxy = std::weak_ptr<trackers::ProxyServer>(objects_->proxy)](
                   const std::string& host) {
            if (auto live = proxy.lock()) live->drop_tunnels(host);
        };
    }

    void make_dns(asio::io_context& loop, const ListenerSetup& setup) override {
        const auto& config = objects_->config;
        trackers::DNSResolverHooks hooks;
        // The list manager lives as long as these hooks; without one every name walks.
        const trackers::CheckFn verdict = [lists = objects_->blocklist](std::string_view host) {
            return trackers::for_dns(host, lists.get());
        };
        hooks.verdict = verdict;
        // Carries its own copy of verdict, so this check consults the same list manager as the
        // plain name check.
        hooks.hidden_tracker = [verdict](std::string_view name, std::string_view wire) {
            return trackers::hidden_tracker(name, wire, verdict);
        };
        hooks.shape_hide = [](std::string_view name, std::string_view wire) {
            return trackers::shape_hide(name, wire);
        };
        hooks.remember_cloak = cloak_memory(objects_->blocklist, setup.workers);
        hooks.on_event = setup.on_event;
        hooks.pause_check = setup.pause_check;
        // Without traps the hook stays empty, and answers are not passed on to the pool.
        if (setup.traps != nullptr) hooks.on_answer = trap_on_pool(*setup.traps);
        hooks.practice_test = net::is_practice_host;  // the proxy's test too
        hooks.offers_notice = [](std::string_view category) {
            return trackers::offers_notice(category);
        };
        trackers::DNSResolverOptions options;
        options.listen_port = setup.dns_port;
        options.listen_addresses = trackers::loopback_hosts();
        options.cache_life_seconds = setup.cache_ttl_seconds;
        // The one cache_ttl_seconds sets both the resolver's cache life and the third DoH field,
        // so a setup of 300 gives 300 in the first and 300.0 in the second.
        options.doh = {setup.doh_endpoints, setup.doh_timeout_seconds,
                       static_cast<double>(setup.cache_ttl_seconds),
                       config ? config->settings.doh_extra_ca_file : std::string()};
        objects_->dns =
            std::make_shared<trackers::DNSResolver>(loop, std::move(hooks), std::move(options));
    }

    trackers::ListenStart start_dns() override {
        // A server that was never made yields a failed start with a reason, so the caller handles
        // it like any other failed start.
        if (!objects_->dns) return {false, false, "DNS server was not made"};
        return objects_->dns->start();
    }

    trackers::ListenStart start_proxy() override {
        if (!objects_->proxy) return {false, false, "proxy was not made"};
        return objects_->proxy->start();
    }

    Status start_block_page(int dashboard_port) override {
        if (objects_->loop == nullptr) return Status::refused("no_loop", "no engine loop");
        const auto& config = objects_->config;
        // The configured port wins; SINKHOLE_PORT is used only when no config was stored.
        const int port = config ? config->settings.block_page_port : trackers::SINKHOLE_PORT;
        auto sinkhole =
            std::make_shared<trackers::BlockSinkhole>(*objects_->loop, port, dashboard_port);
        // The block page is shared only after it has started. On failure the local pointer is the
        // last owner and destroys it, leaving objects_->sinkhole as it was.
        if (auto error = sinkhole->start()) return Status::refused("not_listening", *error);
        // Uses the port the block page reports after its start, not the requested one, so the
        // proxy guards the port that is really in use.
        if (objects_->proxy) objects_->proxy->guard_own_port(sinkhole->port());
        objects_->sinkhole = std::move(sinkhole);
        return Status::success();
    }

    LiveListen live_listen() override {
        // A server that was never made leaves its port and addresses at the defaults of
        // LiveListen, and write_bind_state passes those on unchanged.
        LiveListen live;
        if (const auto& dns = objects_->dns) {
            live.dns_port = dns->live_port();
            live.dns_addrs = dns->listen_addresses();
        }
        if (const auto& proxy = objects_->proxy) {
            live.proxy_port = proxy->port();
            live.proxy_addrs = proxy->listen_addrs();
        }
        return live;
    }

    Status write_bind_state(const LiveListen& live) override {
        return trackers::write_bind_state(live.dns_port, live.proxy_port, live.dns_addrs,
                                          live.proxy_addrs);
    }

    void stop_block_page() override {
        // Stopped but not released: loop_ended in the process group later resets the block page,
        // the DNS server and the proxy together.
        if (objects_->sinkhole) objects_->sinkhole->stop();
    }
    void close_doh() override { trackers::doh::close(); }
    void stop_proxy() override {
        if (objects_->proxy) objects_->proxy->stop();
    }
    void stop_dns() override {
        if (objects_->dns) objects_->dns->stop();
    }

private:
    Objects objects_;
};

}  // namespace

std::shared_ptr<ListenerParts> wired_listener_parts(Objects objects) {
    return std::make_shared<DefaultListenerParts>(std::move(objects));
}

}  // namespace kiv::core
