#include "core/trackers/protection/browser_protection.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/guarded.h"
#include "common/json.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/pac/pac.h"
#include "core/trackers/protection/browser_policy.h"
#include "core/trackers/protection/fail_open.h"
#include "core/trackers/protection/kiv_health.h"
#include "core/trackers/protection/proxy_backup.h"
#include "core/trackers/protection/safe_browse.h"
#include "core/trackers/protection/served_pac.h"
#include "platform/proxy_options.h"

namespace kiv::trackers::browser_protection {
namespace {
namespace px = platform::proxy;

auto log() { return kiv::log::get("browser_protection"); }

struct Shared {
    BrowserProtectionState state;
    bool wanted = false;  // enable called, no disable of the person's
};

struct Module {
    Guarded<Shared> shared;
    // Held through one whole apply or restore, so a dashboard disable and a watchdog
    // keep_water never interleave their writes. Never taken with `shared` held.
    std::mutex apply_mutex;
};

Module& module() {
    static Module instance;
    return instance;
}

// Lower case with every blank removed, as settings texts are compared.
std::string norm(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

int bind_state_proxy_port(const Json& state = load_bind_state()) {
    return static_cast<int>(integer_member(state, "proxy_port"));
}

// What marks settings as Kiv's: its own PAC URLs (the configured and the live port, on the
// loopback names, and the one a backup says Kiv wrote) and its proxy target. Another tool's
// local PAC on another port or path is not among them.
struct KivMarks {
    std::set<std::string> pac_urls;
    std::string proxy_target;
};

KivMarks kiv_marks(const BrowserProtectionState& state) {
    KivMarks marks;
    const std::set<int> ports = {state.proxy_port, bind_state_proxy_port()};
    for (const int port : ports) {
        if (port <= 0) continue;
        for (const std::string_view host :
             {std::string_view(state.proxy_host), std::string_view("127.0.0.1"),
              std::string_view("localhost"), std::string_view("::1")})
            marks.pac_urls.insert(norm(pac_url(host, port)));
    }
    if (const std::optional<ProxyBackup> backup = load_proxy_backup(); backup) {
        if (!backup->kiv_pac.empty()) marks.pac_urls.insert(norm(backup->kiv_pac));
    }
    marks.proxy_target = norm(state.proxy_host + ":" + std::to_string(state.proxy_port));
    return marks;
}

bool is_kiv_pac(std::string_view url, const KivMarks& marks) {
    const std::string text = norm(url);
    return !text.empty() && marks.pac_urls.contains(text);
}

bool is_kiv_proxy_server(std::string_view server, const KivMarks& marks) {
    std::string text = norm(server);
    if (text.empty()) return false;
    if (text == marks.proxy_target) return true;
    for (const std::string_view scheme : {"http=", "https="}) {
        for (auto at = text.find(scheme); at != std::string::npos; at = text.find(scheme))
            text.erase(at, scheme.size());
    }
    std::replace(text.begin(), text.end(), ';', ',');
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        if (text.substr(start, end - start) == marks.proxy_target) return true;
        start = end + 1;
    }
    return false;
}

bool legacy_is_kiv(const px::LegacyValues& values, const KivMarks& marks) {
    return is_kiv_pac(values.pac_url, marks) ||
           (values.enable && is_kiv_proxy_server(values.server, marks));
}

bool options_are_kiv(const px::ConnectionOptions& options, const KivMarks& marks) {
    return is_kiv_pac(options.pac_url, marks) ||
           ((options.flags & px::FLAG_MANUAL_PROXY) && is_kiv_proxy_server(options.server, marks));
}

px::LegacyValues direct_legacy() { return {false, "", "", std::string(DEFAULT_BYPASS)}; }
px::ConnectionOptions direct_options() {
    return {px::FLAG_DIRECT, "", std::string(DEFAULT_BYPASS), ""};
}

// The settings as they are now. A legacy key that cannot be read counts as direct; a
// connection that cannot be queried is left out.
struct CurrentSettings {
    px::LegacyValues legacy;
    std::vector<ConnectionBackup> connections;
};

CurrentSettings read_current() {
    CurrentSettings out;
    const Result<px::LegacyValues> legacy = px::read_legacy();
    out.legacy = legacy.ok() ? legacy.value : direct_legacy();
    if (out.legacy.bypass.empty()) out.legacy.bypass = std::string(DEFAULT_BYPASS);
    for (std::string& name : px::connection_names()) {
        const Result<px::ConnectionOptions> options = px::query(name);
        if (options.ok()) out.connections.push_back({std::move(name), options.value});
    }
    return out;
}

bool settings_are_kiv(const CurrentSettings& current, const KivMarks& marks) {
    return legacy_is_kiv(current.legacy, marks) ||
           std::any_of(
               current.connections.begin(), current.connections.end(),
               [&](const ConnectionBackup& c) { return options_are_kiv(c.options, marks); });
}

BrowserProtectionState state_copy() {
    return module().shared.with([](const Shared& shared) { return shared.state; });
}

bool settings_now_kiv() { return settings_are_kiv(read_current(), kiv_marks(state_copy())); }

// What one apply or restore writes: the legacy values and each connection's list.
struct SettingsPlan {
    px::LegacyValues legacy;
    std::vector<ConnectionBackup> connections;
};

bool mirror_registry(const px::LegacyValues& values) {
    const Status written = px::write_legacy(values);
    if (!written.ok()) log()->warn("Registry mirror for proxy failed: {}", written.text());
    return written.ok();
}

void send_change_notices() {
    for (const px::Notice notice :
         {px::Notice::proxy_settings_changed, px::Notice::settings_changed, px::Notice::refresh}) {
        // A lost notice only delays when running programs notice; the settings are written.
        px::notify(notice);
    }
}

// An urgent write puts the legacy values in place first and skips the second round of notices
// and the broadcast. Done when a connection accepted its list (or none needed one).
bool write_settings(const SettingsPlan& plan, bool urgent) {
    if (urgent) mirror_registry(plan.legacy);
    std::size_t accepted = 0;
    Status last_failure;
    for (const ConnectionBackup& connection : plan.connections) {
        const Status set = px::set(connection.name, connection.options);
        if (set.ok()) {
            ++accepted;
        } else {
            last_failure = set;
        }
    }
    if (!plan.connections.empty() && accepted == 0) {
        log()->error("InternetSetOption PER_CONNECTION failed: {}", last_failure.number());
        return urgent ? mirror_registry(plan.legacy) : false;
    }
    send_change_notices();
    if (!urgent) {
        mirror_registry(plan.legacy);
        send_change_notices();
        px::notify(px::Notice::broadcast);  // hung windows are given up on; nothing to do
    }
    return true;
}

// The person's settings, each part that already reads as Kiv's replaced by direct browsing.
ProxyBackup person_backup(const CurrentSettings& current, const KivMarks& marks,
                          std::string kiv_pac) {
    ProxyBackup backup;
    backup.legacy = legacy_is_kiv(current.legacy, marks) ? direct_legacy() : current.legacy;
    for (const ConnectionBackup& connection : current.connections) {
        backup.connections.push_back({connection.name, options_are_kiv(connection.options, marks)
                                                           ? direct_options()
                                                           : connection.options});
    }
    backup.kiv_pac = std::move(kiv_pac);
    return backup;
}

bool apply_on(bool urgent) {
    const BrowserProtectionState state = state_copy();
    const KivMarks marks = kiv_marks(state);
    const std::string url = pac_url(state.proxy_host, state.proxy_port);
    const CurrentSettings current = read_current();
    if (!proxy_backup_exists()) {
        const Status saved = save_proxy_backup(person_backup(current, marks, url));
        if (!saved.ok()) log()->debug("proxy backup save failed: {}", saved.text());
    }
    SettingsPlan plan{{false, "", url, std::string(DEFAULT_BYPASS)}, {}};
    for (const ConnectionBackup& connection : current.connections) {
        plan.connections.push_back(
            {connection.name,
             {px::FLAG_DIRECT | px::FLAG_AUTO_CONFIG, "", std::string(DEFAULT_BYPASS), url}});
    }
    return write_settings(plan, urgent);
}

// The backup, unless it holds Kiv's own settings (then it counts as absent).
std::optional<ProxyBackup> person_backup_on_file(const KivMarks& marks) {
    std::optional<ProxyBackup> backup = load_proxy_backup();
    if (!backup || legacy_is_kiv(backup->legacy, marks)) return std::nullopt;
    for (const ConnectionBackup& c : backup->connections) {
        if (options_are_kiv(c.options, marks)) return std::nullopt;
    }
    return backup;
}

const ConnectionBackup* saved_connection(const ProxyBackup& backup, std::string_view name) {
    for (const ConnectionBackup& c : backup.connections) {
        if (iequals_ascii(c.name, name)) return &c;
    }
    return nullptr;
}

// Every connection gets its own saved list back; one the backup does not know is made direct
// when it reads as Kiv's and left alone otherwise. Without a backup, settings that are not
// Kiv's are left as they are, so a second restore never overwrites what the first put back.
struct OffResult {
    bool done = false;
    bool wrote = false;  // settings were given back; false when nothing of Kiv's was there
};

OffResult apply_off(bool urgent) {
    const KivMarks marks = kiv_marks(state_copy());
    const std::optional<ProxyBackup> backup = person_backup_on_file(marks);
    const CurrentSettings current = read_current();
    if (!backup && !settings_are_kiv(current, marks)) {
        clear_proxy_backup();
        return {.done = true};
    }
    SettingsPlan plan{backup ? backup->legacy : direct_legacy(), {}};
    if (plan.legacy.bypass.empty()) plan.legacy.bypass = std::string(DEFAULT_BYPASS);
    for (const ConnectionBackup& connection : current.connections) {
        const ConnectionBackup* saved =
            backup ? saved_connection(*backup, connection.name) : nullptr;
        if (saved) {
            px::ConnectionOptions options = saved->options;
            if (options.bypass.empty()) options.bypass = std::string(DEFAULT_BYPASS);
            plan.connections.push_back({connection.name, std::move(options)});
        } else if (options_are_kiv(connection.options, marks)) {
            plan.connections.push_back({connection.name, direct_options()});
        }
    }
    const bool done = write_settings(plan, urgent);
    if (done) clear_proxy_backup();
    return {.done = done, .wrote = done};
}

void build_pac() {
    const BrowserProtectionState state = state_copy();
    rebuild_pac(state.proxy_host, state.proxy_port, true);
}

// The PAC the proxy serves is the cached one, so comparing in process needs no fetch from the
// loop that serves it: the cached script must be the enabled one for the current port.
bool pac_built_for_current_port() {
    const std::shared_ptr<const PacUnit> unit = current_pac();
    return unit && unit->enabled && unit->proxy_port == state_copy().proxy_port &&
           !unit->digest.empty();
}

void set_enabled(bool enabled) { module().shared.lock()->state.enabled = enabled; }

bool wanted() {
    return module().shared.with([](const Shared& shared) { return shared.wanted; });
}

}  // namespace

void configure(std::string_view proxy_host, int proxy_port, int dashboard_port) {
    auto shared = module().shared.lock();
    shared->state.proxy_host = std::string(proxy_host);
    shared->state.proxy_port = proxy_port;
    shared->state.dashboard_port = dashboard_port;
}

BrowserProtectionState get_state() {
    BrowserProtectionState state = state_copy();
    try {
        state.https_stop = https_stop::status();
    } catch (const std::exception& e) {
        log()->debug("HTTPS-stop status not had: {}", e.what());
    }
    return state;
}

namespace {

// The HTTPS stop follows whether protection is on; a failure there changes nothing here.
void refresh_https_stop(bool protection_on) {
    try {
        https_stop::refresh(protection_on);
    } catch (const std::exception& e) {
        log()->debug("HTTPS-stop refresh failed: {}", e.what());
    }
}

}  // namespace

bool enable() {
    module().shared.lock()->wanted = true;
    std::lock_guard apply(module().apply_mutex);
    harden_browser_bypass();
    build_pac();
    bool applied = apply_on(false);
    if (applied && !settings_now_kiv()) applied = apply_on(true);
    const bool enabled = applied && settings_now_kiv();
    set_enabled(enabled);
    if (enabled) {
        install_exit_hooks();
        spawn_safe_browse();
        if (!verify_pac_integrity()) {
            build_pac();
            apply_on(true);
        }
        log()->info("Kiv is water on this PC. Tracker fire hits Kiv. Your browsing goes direct.");
    } else {
        log()->warn("Kiv water did not stick. AutoConfigURL missing");
    }
    refresh_https_stop(enabled);
    return enabled;
}

bool keep_water() {
    if (!wanted()) return false;
    std::lock_guard apply(module().apply_mutex);
    if (settings_now_kiv()) {
        set_enabled(true);
        return true;
    }
    if (!proxy_port_open()) return false;
    harden_browser_bypass();
    build_pac();
    apply_on(true);
    bool enabled = settings_now_kiv();
    if (enabled && !pac_built_for_current_port()) {
        build_pac();
        apply_on(true);
        enabled = settings_now_kiv();
    }
    set_enabled(enabled);
    if (enabled) log()->info("Kiv water restored");
    return enabled;
}

bool disable(DisableOptions options) {
    const bool urgent = options.from_watch || options.from_guardian || options.urgent;
    if (!urgent) module().shared.lock()->wanted = false;
    std::lock_guard apply(module().apply_mutex);
    const OffResult off = apply_off(urgent);
    const bool done = off.done;
    if (done) {
        set_enabled(false);
        clear_policy_hive();
    }
    if (!urgent) refresh_https_stop(state_copy().enabled);
    // The stop restores twice (at the signal, then in its order): only the call that gave the
    // settings back says so.
    if (off.wrote) log()->info("Browser protection disabled");
    return done;
}

bool ensure_browsing_safe() {
    if (!is_hold_proxy_active()) return false;
    return disable({.urgent = true});
}

bool clear_stale_if_orphaned() {
    if (!is_hold_proxy_active() || proxy_port_open()) return false;
    log()->warn("Kiv proxy was left on without a live engine. Restoring normal browsing");
    return disable({.from_watch = true});
}

bool is_hold_proxy_active() { return settings_now_kiv(); }

bool verify_pac_integrity() {
    const int port = state_copy().proxy_port;
    if (port <= 0) return false;
    const std::optional<std::string> body = fetch_served_pac(port);
    return body && verify_pac_body(*body);
}

bool proxy_port_open(std::optional<std::string> host, std::optional<int> port) {
    const BrowserProtectionState state = state_copy();
    std::string target_host = host.value_or(state.proxy_host);
    int target_port = port.value_or(state.proxy_port);
    if (!port) {
        const Json bind = load_bind_state();
        if (const int live = bind_state_proxy_port(bind); live != 0) target_port = live;
        const Json* addrs = find_member(bind, "proxy_addrs");
        if (!host && addrs && addrs->is_array() && !addrs->empty() && (*addrs)[0].is_string())
            target_host = (*addrs)[0].get<std::string>();
    }
    return trackers::tcp_listening(target_host, target_port);
}

}  // namespace kiv::trackers::browser_protection
