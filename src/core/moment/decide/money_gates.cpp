#include "core/moment/decide/money_gates.h"

#include <algorithm>
#include <array>
#include <exception>

#include "common/host_name.h"
#include "common/logging.h"
#include "core/moment/score/moment_rails.h"
#include "core/moment/score/moment_score.h"
#include "core/moment/score/rush_probe.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/site_guard.h"
#include "core/trackers/verdict/money_host_tables.h"
#include "core/trackers/verdict/money_trust.h"
#include "core/trackers/verdict/trust_policy.h"

namespace kiv::moment {
namespace {

constexpr std::array HARD_KINDS = {"lookalike"sv,  "clone"sv,      "punycode"sv,
                                   "ip_literal"sv, "email_site"sv, "deception"sv};

// `name` is `host` or its www twin; compared without building the twin.
bool names_host_or_twin(std::string_view name, std::string_view host) {
    if (name == host) return true;
    if (name.starts_with("www.") && name.substr(4) == host) return true;
    return host.starts_with("www.") && host.substr(4) == name;
}

bool in_skip_set(std::string_view host) {
    return std::any_of(trackers::SKIP_CHECK_EXACT.begin(), trackers::SKIP_CHECK_EXACT.end(),
                       [&](std::string_view name) { return names_host_or_twin(name, host); });
}

template <class Entries>
std::optional<std::string_view> first_parent(std::string_view host, const Entries& entries) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](std::string_view entry) {
        return is_host_under(host, entry);
    });
    if (found == entries.end()) return std::nullopt;
    return *found;
}

// The trusted-money test with the rush-stack answer already asked.
bool trusted_given_rush(std::string_view host, bool rush) {
    if (trackers::no_trust()) return false;
    if (trackers::is_cool_allowed(host)) return true;
    return !rush && host_on_skip_list(host);
}

MoneyMatch money_hit(std::string reason) { return {.hit = true, .reason = std::move(reason)}; }

MoneyMatch sketchy(std::string_view entry) {
    return money_hit("sketchy_money:" + std::string(entry));
}

}  // namespace

bool host_on_skip_list(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return false;
    if (in_skip_set(host)) return true;
    const std::vector<std::string> learned = trackers::trusted_money_hosts();
    return std::any_of(learned.begin(), learned.end(),
                       [&](const std::string& name) { return names_host_or_twin(name, host); });
}

bool is_skip_check_host(std::string_view host) {
    if (trackers::no_trust() || rush_stack_active()) return false;
    return host_on_skip_list(host);
}

bool is_trusted_money_host(std::string_view host) {
    if (trackers::no_trust()) return false;
    return trackers::is_cool_allowed(host) || is_skip_check_host(host);
}

MoneyMatch match_hostname(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return {};
    const bool rush = rush_stack_active();
    if (rush && (host_on_skip_list(host) || trackers::habit_dampen_host(host)))
        return money_hit(rush_live_now() ? "bank_during_remote" : "bank_during_rush");
    if (trusted_given_rush(host, rush)) return {};
    if (match_remote_host(host)) return money_hit("remote_access");
    if (const auto entry = first_parent(host, trackers::SKETCHY_MONEY_HOSTS))
        return sketchy(*entry);
    for (const std::string_view fragment : trackers::SKETCHY_HOST_FRAGMENTS)
        if (host_has_word(host, fragment)) return sketchy(fragment);
    if (const auto entry = first_parent(host, trackers::SKETCHY_BUY_HOSTS)) return sketchy(*entry);
    return {};
}

DeceptionMatch match_deception(std::string_view host) {
    DeceptionMatch match{.host = sense::guard_norm(host)};
    try {
        match.hit = sense::check_host(host);
    } catch (const std::exception& failure) {
        kiv::log::get("money_pause")->debug("Deception check failed: {}", failure.what());
        return match;
    }
    if (!match.hit) return match;
    match.kind = match.hit->kind;
    match.hard =
        std::find(HARD_KINDS.begin(), HARD_KINDS.end(), match.hit->kind) != HARD_KINDS.end();
    return match;
}

}  // namespace kiv::moment
