#include "core/trackers/protection/browser_protection.h"

#include "common/logging.h"

namespace kiv::trackers {
namespace {
auto log() { return kiv::log::get("browser_protection"); }
}  // namespace

void configure_protection(std::string_view proxy_host, int proxy_port, int dashboard_port) {
    log()->debug("browser protection not built yet: proxy {}:{}, dashboard {}", proxy_host,
                 proxy_port, dashboard_port);
}

void set_live_proxy_port(int proxy_port) {
    log()->debug("browser protection not built yet: live proxy port {}", proxy_port);
}

bool kiv_proxy_set() { return false; }

bool verify_pac_integrity() {
    log()->debug("browser protection not built yet: the served PAC is not checked");
    return false;
}

ProtectionOn enable_protection() {
    log()->debug("browser protection not built yet: the system proxy stays as it is");
    return {false, "browser protection is not built yet"};
}

void disable_protection() { log()->debug("browser protection not built yet: nothing to restore"); }

}  // namespace kiv::trackers
