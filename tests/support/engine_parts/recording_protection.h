// Browser protection, recorded: whether a leftover proxy points at Kiv and the answer of turning
// protection on are set.
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingProtection : public core::ProtectionParts, Recorder {
public:
    using Recorder::Recorder;

    bool proxy_left_set = false;
    Status enabled;  // enable_protection's answer

    void configure_protection(const std::string&, int, int) override {
        hit("configure_protection");
    }
    void clear_policy_hive() override { hit("clear_policy_hive"); }
    bool kiv_proxy_set() override {
        hit("kiv_proxy_set");
        return proxy_left_set;
    }
    void protection_off() override { hit("protection_off"); }
    void dns_shield_off() override { hit("dns_shield_off"); }
    void tell_protection_port(int) override { hit("tell_protection_port"); }
    Status enable_protection() override {
        hit("enable_protection");
        return enabled;
    }
    void apply_ad_opt_outs() override { hit("apply_ad_opt_outs"); }
};

}  // namespace kiv::test
