/*
 * Puts browser protection, its policies, the ad opt-outs and the system DNS shield behind the
 * engine's interface. The group keeps no state: the proxy host and both ports live in
 * browser_protection, so separate instances act on the same settings.
 */
#include "core/engine/engine_wiring.h"

#include "core/trackers/protection/ad_opt_outs.h"
#include "core/trackers/protection/browser_policy.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/system_dns_shield.h"

namespace kiv::core {
namespace {

class DefaultProtectionParts final : public ProtectionParts {
public:
    void configure_protection(const std::string& proxy_host, int proxy_port,
                              int dashboard_port) override {
        trackers::browser_protection::configure(proxy_host, proxy_port, dashboard_port);
    }
    void clear_policy_hive() override { trackers::clear_policy_hive(); }
    bool kiv_proxy_set() override { return trackers::browser_protection::is_hold_proxy_active(); }
    void protection_off() override { trackers::browser_protection::disable({.urgent = true}); }
    void dns_shield_off() override { trackers::disable_system_dns_shield(); }
    void tell_protection_port(int proxy_port) override {
        // configure takes all three values at once, so the host and dashboard port are read back
        // and passed on unchanged. With a stored proxy port of 8080, a call with 8081 changes that
        // port alone.
        const auto state = trackers::browser_protection::get_state();
        trackers::browser_protection::configure(state.proxy_host, proxy_port, state.dashboard_port);
    }
    Status enable_protection() override {
        // A false result becomes a refusal with its own code, so the engine can tell it from
        // success without an exception.
        if (trackers::browser_protection::enable()) return Status::success();
        return Status::refused("did_not_stick", "Kiv water did not stick");
    }
    void apply_ad_opt_outs() override { trackers::apply_ad_opt_outs(); }
};

}  // namespace

std::shared_ptr<ProtectionParts> default_protection_parts() {
    return std::make_shared<DefaultProtectionParts>();
}

}  // namespace kiv::core
