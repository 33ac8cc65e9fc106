/*
 * Points network adapters at a loopback relay that leads to Kiv's DNS server, and later puts their
 * earlier servers back. enable_system_dns_shield starts and tests the relay, records the adapters'
 * servers in the saved app state and only then changes them; disable_system_dns_shield and the
 * failure path leave_off undo this from that record through restore_recorded. The record outlives
 * the process, so clear_stale_system_dns_shield can undo what an ended engine left on, while the
 * relay and the last error live in memory. Enabling and disabling hold the operation lock
 * throughout; status reads do not take it.
 */
#include "core/trackers/protection/system_dns_shield.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/guarded.h"
#include "common/json.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/protection/adapter_dns.h"
#include "core/trackers/protection/loopback_dns_relay.h"
#include "platform/child_process.h"

namespace kiv::trackers {
namespace {

constexpr std::string_view ON_MESSAGE =
    "Full local DNS shield on. Ads/trackers never leave as plain DNS.";
constexpr std::string_view OFF_MESSAGE =
    "Could not route system DNS. Browser shield still works via proxy + encrypted DNS.";
constexpr std::string_view NOTHING_MESSAGE = "Nothing to clear";
constexpr std::string_view RESTORED_MESSAGE = "System DNS put back as it was.";

// The outcome of the latest change, kept in memory only: a new process starts with these defaults
// even when the saved state says the mode is on.
struct Fields {
    bool dns_routed = false;
    std::string last_error;
    bool needs_admin = false;
};

// Two locks, because operation can be held for as long as several netsh runs take. Status readers
// use only fields and listening, so they need not wait for it.
struct Shield {
    std::mutex operation;  // one enable or disable at a time; held across child processes
    std::unique_ptr<LoopbackDnsRelay> relay;  // guarded by operation
    std::atomic<bool> listening{false};       // relay != nullptr, for readers without the lock
    Guarded<Fields> fields;
};

Shield& shield() {
    static Shield instance;
    return instance;
}

// Operation lock held.
void set_relay(std::unique_ptr<LoopbackDnsRelay> relay) {
    // The assignment destroys the relay held before. enable_system_dns_shield relies on this when
    // it passes nullptr before starting a new relay on the listen port.
    shield().relay = std::move(relay);
    shield().listening = shield().relay != nullptr;
}

Fields read_fields() {
    return shield().fields.with([](const Fields& kept) { return kept; });
}

void write_fields(const Fields& fields) { *shield().fields.lock() = fields; }

struct Outcome {
    bool ok = false;
    std::string text;  // trimmed output, or why it did not run
};

Outcome run_netsh(const std::vector<std::string>& argv) {
    const platform::RunResult result = platform::run(
        argv,
        {.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(SHIELD_COMMAND_TIMEOUT)});
    const bool ok = result.started && !result.timed_out && result.exit_code == 0;
    // A command that ran but failed without a run error yields its own output, because wants_admin
    // and the error messages need the words netsh printed.
    return {ok, result.error.empty() || ok ? trim(result.output) : result.error};
}

bool wants_admin(std::string_view output) {
    const std::string lower = to_lower_ascii(output);
    return lower.find("access is denied") != std::string::npos ||
           lower.find("requested operation requires elevation") != std::string::npos;
}

bool recorded_on(const Json& state) {
    return is_truthy(persist::member(state, persist::state::SYSTEM_DNS_SHIELD));
}

// Gives an empty list when nothing usable is saved, and skips entries that are not objects, so
// callers can loop over the result without checks.
std::vector<AdapterDns> recorded_adapters(const Json& state) {
    const Json* saved = persist::member(state, persist::state::SYSTEM_DNS_PREVIOUS);
    std::vector<AdapterDns> adapters;
    if (saved == nullptr || !saved->is_array()) return adapters;
    for (const Json& item : *saved) {
        if (item.is_object()) adapters.push_back(item.get<AdapterDns>());
    }
    return adapters;
}

// Returns 0 for a missing, non-integer or unusable port, which enable_system_dns_shield takes to
// mean that the DNS server is not listening yet.
int bound_dns_port() {
    const Json bind_state = load_bind_state();
    const Json* port = find_member(bind_state, "dns_port");
    if (port == nullptr || !port->is_number_integer()) return 0;
    const int value = port->get<int>();
    return usable_port(value) ? value : 0;
}

// Combines the saved state with the in-memory fields without the operation lock, so a call made
// during an enable can see a step halfway: enabled already true, dns_routed still false.
SystemShieldState current_state() {
    const Json state = persist::load_state();
    const Fields fields = read_fields();
    return {.enabled = recorded_on(state),
            .listen_port = static_cast<int>(
                integer_member(state, persist::state::SYSTEM_DNS_LISTEN_PORT.name)),
            .dns_routed = fields.dns_routed,
            .listening = shield().listening,
            .last_error = fields.last_error,
            .needs_admin = fields.needs_admin};
}

// Puts the recorded adapters back; those that fail stay recorded. Operation lock held.
SystemShieldReply restore_recorded(const Json& state) {
    std::vector<AdapterDns> failed;
    std::string first_output;
    for (const AdapterDns& adapter : recorded_adapters(state)) {
        // An adapter's commands run in order and stop at the first failure, so it enters failed
        // once at most. The remaining adapters are still tried.
        for (const std::vector<std::string>& command : restore_dns_commands(adapter)) {
            const Outcome outcome = run_netsh(command);
            if (outcome.ok) continue;
            if (first_output.empty()) first_output = outcome.text;
            failed.push_back(adapter);
            break;
        }
    }
    // If one of three adapters fails, the saved list shrinks to that one and the mode stays
    // recorded as on, so the next disable retries only what is left.
    persist::save_state(persist::StateUpdates()
                            .set(persist::state::SYSTEM_DNS_SHIELD, !failed.empty())
                            .set(persist::state::SYSTEM_DNS_PREVIOUS, failed)
                            .json());
    if (failed.empty()) {
        // The relay may go only now: until the last adapter is back, some lookups on this PC still
        // go to it.
        set_relay(nullptr);
        write_fields({});
        return {.ok = true, .message = std::string(RESTORED_MESSAGE), .state = current_state()};
    }
    std::string names;
    for (const AdapterDns& adapter : failed) names += (names.empty() ? "" : ", ") + adapter.name;
    std::string error = "Could not put DNS back on " + names;
    if (!first_output.empty()) error += ": " + first_output;
    // dns_routed stays true and the relay is left running, since the adapters named in the error
    // still depend on it.
    write_fields(
        {.dns_routed = true, .last_error = error, .needs_admin = wants_admin(first_output)});
    kiv::log::get("system_shield")->warn(error);
    return {.ok = false, .error = error, .state = current_state()};
}

// The mode stays (or goes) off for `why`. Operation lock held.
SystemShieldReply leave_off(const Json& state, std::string why, bool needs_admin) {
    kiv::log::get("system_shield")->info("Full PC DNS stays off: {}", why);
    // A relay stays while an adapter that could not be put back still points at it.
    if (!recorded_on(state) || restore_recorded(state).ok) set_relay(nullptr);
    // Comes after restore_recorded, which writes fields of its own, so that `why` is the error
    // that readers see.
    write_fields({.last_error = why, .needs_admin = needs_admin});
    return {
        .ok = false, .message = std::string(OFF_MESSAGE), .error = why, .state = current_state()};
}

// The pointer leads into the vector and is void once the vector grows, so use it before any
// push_back.
const AdapterDns* find_adapter(const std::vector<AdapterDns>& adapters, std::string_view name) {
    auto it = std::find_if(adapters.begin(), adapters.end(),
                           [&](const AdapterDns& a) { return a.name == name; });
    return it == adapters.end() ? nullptr : &*it;
}

}  // namespace

SystemShieldState get_system_dns_shield_state() { return current_state(); }

Json system_dns_shield_status() {
    // Fixed descriptions for display; they do not say which layers are on. The live values are the
    // separate members below.
    static constexpr const char* LAYERS[][3] = {
        {"lists", "Local block lists", "Ads, trackers, sketchy hosts"},
        {"doh", "Encrypted DNS (DoH)", "ISP cannot read lookups"},
        {"proxy", "Kiv water", "Tracker fire hits Kiv. Your browsing goes direct."},
        {"system_dns", "Full PC DNS", "Optional. Needs admin once"},
    };
    const SystemShieldState state = current_state();
    Json layers = Json::array();
    for (const auto& layer : LAYERS)
        layers.push_back({{"id", layer[0]}, {"label", layer[1]}, {"detail", layer[2]}});
    return {{"ok", true},
            {"enabled", state.enabled},
            {"listen_port", state.listen_port},
            {"dns_routed", state.dns_routed},
            {"listening", state.listening},
            {"last_error", state.last_error},
            {"needs_admin", state.needs_admin},
            {"layers", layers}};
}

SystemShieldReply enable_system_dns_shield(const SystemShieldOptions& options) {
    std::lock_guard lock(shield().operation);
    const Json state = persist::load_state();
    const int dns_port = bound_dns_port();
    // An early failure goes through leave_off with the state as loaded, so if the mode was already
    // on, a failed second enable also puts the adapters back.
    if (dns_port == 0) return leave_off(state, "Kiv's DNS server is not listening yet", false);

    set_relay(nullptr);  // a relay of an earlier enable may lead to an older port
    Result<std::unique_ptr<LoopbackDnsRelay>> relay =
        LoopbackDnsRelay::start(options.listen_port, dns_port);
    if (!relay.ok()) {
        const bool denied = relay.status.code == ErrorCode::access_denied;
        return leave_off(
            state,
            "Could not listen on 127.0.0.1 port " + std::to_string(options.listen_port) + " (" +
                (denied ? "needs administrator rights" : "another program holds it") + ")",
            denied);
    }
    // Tested before any adapter is touched, since adapters sent to a relay with no server behind
    // it would lose name lookup. The relay is still a local here, so this return ends it.
    if (!relay.value->answers()) {
        return leave_off(
            state, "Kiv's DNS server does not answer on port " + std::to_string(dns_port), false);
    }
    set_relay(std::move(relay.value));

    // Every adapter's servers are read and recorded before any is changed, so that a crash
    // midway still finds them; an adapter recorded earlier keeps its first servers.
    const Outcome listing = run_netsh(list_adapters_command());
    std::vector<AdapterDns> recorded = recorded_adapters(state);
    std::vector<std::string> to_route;
    Fields fields;
    for (const std::string& name :
         listing.ok ? connected_adapters(listing.text) : std::vector<std::string>{}) {
        // A recorded adapter may already point at Kiv; reading it again could save Kiv's own
        // address as the one to go back to.
        if (find_adapter(recorded, name) == nullptr) {
            const Outcome shown = run_netsh(show_dns_command(name));
            std::optional<AdapterDns> before =
                shown.ok ? read_adapter_dns(name, shown.text) : std::nullopt;
            // Without its earlier servers an adapter could not be put back, so it is left
            // unchanged and the others go on.
            if (!before) {
                if (fields.last_error.empty())
                    fields.last_error = "Could not read the DNS servers of " + name;
                continue;
            }
            recorded.push_back(*before);
        }
        to_route.push_back(name);
    }
    persist::save_state(persist::StateUpdates()
                            .set(persist::state::SYSTEM_DNS_SHIELD, true)
                            .set(persist::state::SYSTEM_DNS_LISTEN_PORT, dns_port)
                            .set(persist::state::SYSTEM_DNS_PREVIOUS, recorded)
                            .json());

    for (const std::string& name : to_route) {
        const Outcome outcome = run_netsh(point_dns_at_kiv_command(name));
        // One adapter is enough for success. If Wi-Fi takes the setting and Ethernet refuses, the
        // reply is ok and last_error still carries the Ethernet failure.
        if (outcome.ok) {
            fields.dns_routed = true;
        } else if (fields.last_error.empty()) {
            fields.needs_admin = true;
            fields.last_error = outcome.text.empty() ? "Could not set DNS on " + name +
                                                           " (Run Kiv as administrator once)"
                                                     : outcome.text;
        }
    }
    if (!fields.dns_routed) {
        const std::string why = fields.last_error.empty()
                                    ? "No connected network adapter took the DNS setting"
                                    : fields.last_error;
        // The state is loaded again because the save above has changed it. On a first enable the
        // older copy still says off, and leave_off would then skip the restore.
        return leave_off(persist::load_state(), why, fields.needs_admin);
    }
    write_fields(fields);
    return {.ok = true, .message = std::string(ON_MESSAGE), .state = current_state()};
}

SystemShieldReply disable_system_dns_shield() {
    std::lock_guard lock(shield().operation);
    const Json state = persist::load_state();
    // With nothing recorded there are no servers to put back, so only the relay and the in-memory
    // fields are reset, and the reply is still ok.
    if (!recorded_on(state)) {
        set_relay(nullptr);
        write_fields({});
        return {.ok = true, .message = std::string(NOTHING_MESSAGE), .state = current_state()};
    }
    return restore_recorded(state);
}

// True means a leftover was found and a restore was tried, not that it succeeded; adapters that
// failed stay recorded for a later call. The check here runs without the operation lock, but
// disable_system_dns_shield loads the state again once it holds it.
bool clear_stale_system_dns_shield(bool engine_alive) {
    if (engine_alive || !recorded_on(persist::load_state())) return false;
    kiv::log::get("system_shield")
        ->warn("Kiv Full PC DNS left on without a live engine. Restoring the earlier DNS servers");
    disable_system_dns_shield();
    return true;
}

}  // namespace kiv::trackers
