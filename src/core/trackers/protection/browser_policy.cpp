/*
 * Switches off browser features that go around the system's proxy and resolver, by writing policy
 * values under the current user's registry hive. One fixed table drives both directions: hardening
 * walks it to record each earlier value and then write its own, and the clean-up walks the same
 * table to put the records back. A failure at one entry is logged and the walk goes on to the
 * next. One mutex is held for the whole of either walk.
 */
#include "core/trackers/protection/browser_policy.h"

#include <array>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/logging.h"
#include "core/trackers/protection/policy_backup.h"
#include "platform/registry.h"

namespace kiv::trackers {
namespace {

using platform::RegValue;
using policy_backup::PolicyValue;

constexpr std::array<std::string_view, 5> CHROMIUM_KEYS = {
    "Software\\Policies\\Google\\Chrome",
    "Software\\Policies\\Microsoft\\Edge",
    "Software\\Policies\\BraveSoftware\\Brave",
    "Software\\Policies\\Vivaldi",
    "Software\\Policies\\Chromium",
};
constexpr std::string_view FIREFOX = "Software\\Policies\\Mozilla\\Firefox";
constexpr std::string_view FIREFOX_PROXY = "Software\\Policies\\Mozilla\\Firefox\\Proxy";
constexpr std::string_view FIREFOX_DOH = "Software\\Policies\\Mozilla\\Firefox\\DNSOverHTTPS";

// Firefox preferences an earlier release wrote; only this exact text is Kiv's to remove.
constexpr std::string_view FIREFOX_PREFS =
    R"({"network.http.http3.enabled": {"Value": false, "Status": "user"}, )"
    R"("network.trr.mode": {"Value": 5, "Status": "locked"}})";

struct Hardening {
    PolicyValue where;
    RegValue value;
};

// In writing order: QUIC off, then DNS over HTTPS off, then Firefox to the system proxy.
const std::vector<Hardening>& hardening() {
    // Built once, on the first call: five Chromium keys with two values each and three Firefox
    // values make 13 entries. The clean-up knows only these entries, so one taken out of the table
    // would no longer be put back where an earlier run had written it.
    static const std::vector<Hardening> values = [] {
        std::vector<Hardening> out;
        for (std::string_view key : CHROMIUM_KEYS)
            out.push_back({{key, "QuicAllowed"}, RegValue::of_dword(0)});
        for (std::string_view key : CHROMIUM_KEYS)
            out.push_back({{key, "DnsOverHttpsMode"}, RegValue::of_string("off")});
        out.push_back({{FIREFOX_PROXY, "Mode"}, RegValue::of_string("system")});
        out.push_back({{FIREFOX_DOH, "Enabled"}, RegValue::of_dword(0)});
        out.push_back({{FIREFOX_DOH, "Locked"}, RegValue::of_dword(1)});
        return out;
    }();
    return values;
}

// Hardening and clean-up never interleave in this process, so a record always matches the
// value written after it.
std::mutex policy_mutex;

std::shared_ptr<spdlog::logger> logger() { return kiv::log::get("browser_policy"); }

void log_failure(const char* what, const PolicyValue& where, const Status& status) {
    logger()->debug("{} {}\\{} failed: {}", what, where.key, where.name, status.text());
}

// Keeping comes first because the write destroys the earlier content; when it fails, the function
// returns with the policy untouched. For example, a QuicAllowed of 1 is kept, found to differ from
// 0 and overwritten; the next pass reads 0 and stops before the write.
void write_kept(const Hardening& h) {
    if (Status kept = policy_backup::keep(h.where); !kept.ok()) {
        return log_failure("keeping", h.where, kept);
    }
    platform::Registry& hive = platform::current_user();
    // The watchdog hardens every few seconds: a value already in place is not written again.
    const Result<RegValue> now = hive.get_value(h.where.key, h.where.name);
    // A failed read is not an error here: it falls through to the write, as a differing value
    // does.
    if (now.ok() && now.value == h.value) return;
    if (Status made = hive.create_key(h.where.key); !made.ok()) {
        return log_failure("creating", h.where, made);
    }
    if (Status set = hive.set_value(h.where.key, h.where.name, h.value); !set.ok()) {
        log_failure("writing", h.where, set);
    }
}

// These preferences have no entry in the table and so no kept record, which is why they are
// deleted and not put back. The type and the whole text must match, so a value the person edited,
// even by one blank, stays.
void remove_old_firefox_prefs() {
    platform::Registry& hive = platform::current_user();
    const Result<RegValue> prefs = hive.get_value(FIREFOX, "Preferences");
    if (!prefs.ok() || prefs.value.type != platform::ValueType::string ||
        prefs.value.data != FIREFOX_PREFS) {
        return;
    }
    if (Status deleted = hive.delete_value(FIREFOX, "Preferences"); !deleted.ok()) {
        log_failure("deleting", {FIREFOX, "Preferences"}, deleted);
    }
}

}  // namespace

void harden_browser_bypass() {
    const std::lock_guard lock(policy_mutex);
    for (const Hardening& h : hardening()) write_kept(h);
}

void clear_policy_hive() {
    const std::lock_guard lock(policy_mutex);
    for (const Hardening& h : hardening()) {
        // A failed entry does not end the loop, so one unwritable key cannot hold back the others.
        if (Status back = policy_backup::put_back(h.where); !back.ok()) {
            log_failure("putting back", h.where, back);
        }
    }
    remove_old_firefox_prefs();
}

}  // namespace kiv::trackers
