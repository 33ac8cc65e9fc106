// The proxy's hidden-tracker probe. Neither request path calls it: a CONNECT is judged by its
// name alone, so a look-up never stands between the browser and its page.
#include "common/host_name.h"
#include "common/logging.h"
#include "core/trackers/dns/doh_client.h"
#include "core/trackers/proxy/proxy_server.h"

namespace kiv::trackers {

awaitable<std::optional<CloakHit>> ProxyServer::probe_slip(asio::thread_pool& pool,
                                                           std::string host) {
    const std::string name = normalize_host(host);
    if (name.empty()) co_return std::nullopt;
    std::optional<std::string> wire;
    try {
        auto look_up = [resolve = setup_.resolve_wire, name] {
            return resolve ? resolve(name) : doh::resolve_wire_sync(name);
        };
        wire = co_await run_on_pool(pool, std::move(look_up));
    } catch (const std::exception& e) {
        kiv::log::get("proxy")->debug("Slip probe of {} failed: {}", name, e.what());
        co_return std::nullopt;
    }
    if (!wire || wire->empty()) co_return std::nullopt;

    const CheckFn check = [this](std::string_view candidate) {
        return judge(std::string(candidate));
    };
    std::optional<CloakHit> hit;
    try {
        hit = hidden_tracker(name, *wire, check);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!hit) co_return std::nullopt;
    ++stats_.slip_blocked;
    const auto remember = [this](std::string_view cloaked, std::string_view category) {
        if (setup_.remember_cloak) setup_.remember_cloak(cloaked, category);
    };
    remember(name, hit->category);
    if (hit->target != name) remember(hit->target, hit->category);
    co_return hit;
}

}  // namespace kiv::trackers
