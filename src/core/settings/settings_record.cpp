/*
 * Turns a merged settings document into a typed record, starting from a record that holds the
 * built-in values and overwriting only what the document sets acceptably. A table pairs each known
 * key with a small reader that checks shape and range and writes one field. Nested mappings are
 * entries whose reader walks a table of its own, so the walk recurses with the key's full name
 * carried along. What a reader cannot take as written goes to an optional list of faults, and
 * reading goes on with the next key. Since a field still holds its built-in value when its reader
 * starts, many faults quote the field itself as the value used.
 */
#include "core/settings/settings_record.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <system_error>

#include "common/ip_address.h"
#include "common/logging.h"
#include "common/text.h"

namespace kiv::core {
namespace fs = std::filesystem;
namespace {

using Faults = std::vector<SettingsFault>;

// The reading of one key: its full name, for the faults it names.
class Reader {
public:
    // `faults` may be null, which makes the reading silent. The list is borrowed, so it must
    // outlive the reader and its children.
    Reader(std::string key, Faults* faults) : key_(std::move(key)), faults_(faults) {}

    // Joins names with a dot, except under the root, whose name is empty: "performance" and then
    // "log_level" give "performance.log_level", with no leading dot.
    Reader child(std::string_view name) const {
        return {key_.empty() ? std::string(name) : key_ + "." + std::string(name), faults_};
    }

    void note(std::string wrong, std::string used) const {
        if (faults_ != nullptr) faults_->push_back({key_, std::move(wrong), std::move(used)});
    }

private:
    std::string key_;
    Faults* faults_;
};

// Absent and null values are unset, not wrong.
const Json* set_value(const Json& mapping, std::string_view key) {
    // Treating null like absent lets a key written with nothing after it keep its built-in value
    // without a fault.
    const Json* value = find_member(mapping, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

std::string shown(double number) { return Json(number).dump(); }

// A port is written as an integer: 40000.0 is not one.
void read_port(const Reader& r, const Json& value, int low, int& field) {
    if (value.is_number_integer()) {
        // Compared as a long long before narrowing, so a number too big for an int is refused
        // instead of being cut down to a port that looks valid.
        const auto port = value.get<long long>();
        if (port >= low && port <= 65535) {
            field = static_cast<int>(port);
            return;
        }
    }
    // A port out of range is not clamped: with `low` 49152, a written 8080 leaves the field at its
    // built-in port, and that port is what the fault quotes.
    r.note(value.dump() + " is not a port from " + std::to_string(low) + " to 65535",
           std::to_string(field));
}

// A whole number above 0, clamped to `low`..`high`; whole floats count.
void read_whole(const Reader& r, const Json& value, int low, int high, int& field) {
    // The 0 only stands in for a value that is not a number; the test below refuses such a value
    // by its type.
    const double number = value.is_number() ? value.get<double>() : 0;
    // Infinity equals its own floor, so it needs the finite test; 2.5 fails the floor test, while
    // 60.0 passes as 60.
    if (!value.is_number() || !std::isfinite(number) || number != std::floor(number) ||
        number <= 0) {
        r.note(value.dump() + " is not a whole number above 0", std::to_string(field));
        return;
    }
    // Compared as doubles before the cast below, since casting a double beyond the range of int is
    // undefined. With a range of 1 to 600, a written 5000 gives 600 and a fault, and 600 itself
    // passes silently.
    if (number < low || number > high) {
        field = number < low ? low : high;
        r.note(value.dump() + " is outside " + std::to_string(low) + " to " + std::to_string(high),
               std::to_string(field));
        return;
    }
    field = static_cast<int>(number);
}

// A finite number above 0, clamped to `low`..`high`.
void read_positive(const Reader& r, const Json& value, double low, double high, double& field) {
    const double number = value.is_number() ? value.get<double>() : 0;
    // Zero and negative numbers are refused, not raised to `low`: for a range of 0.1 to 30, a
    // written 0 keeps the built-in value while 0.05 becomes 0.1.
    if (!value.is_number() || !std::isfinite(number) || number <= 0) {
        r.note(value.dump() + " is not a number above 0", shown(field));
        return;
    }
    field = std::clamp(number, low, high);
    // The exact comparison is sound because std::clamp returns the number unchanged when it lies
    // in range, so only a clamped value is named.
    if (field != number)
        r.note(value.dump() + " is outside " + shown(low) + " to " + shown(high), shown(field));
}

void read_bool(const Reader& r, const Json& value, bool& field) {
    // Only a real boolean counts; 1 or the text "true" keeps the field as it is and is named.
    if (value.is_boolean()) {
        field = value.get<bool>();
    } else {
        r.note(value.dump() + " is not true or false", field ? "true" : "false");
    }
}

// Outside services are reached over https; plain http only to this PC, where tests run their
// fakes.
bool sound_service_address(std::string_view url) {
    const std::string lower = to_lower_ascii(url);
    const bool https = lower.starts_with("https://");
    if (!https && !lower.starts_with("http://")) return false;
    // The view is taken over `lower` itself, which lives to the end of the function; calling
    // substr on the string would leave `rest` pointing into a temporary.
    std::string_view rest = std::string_view(lower).substr(https ? 8 : 7);
    // The authority is cut off first, so that an @ or a colon in the path or query cannot be taken
    // for part of the host.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host;
    if (rest.starts_with('[')) {
        // An IPv6 host stands in brackets because it has colons of its own: "[::1]:8080" has its
        // closing bracket at 4, so three characters from 1 give "::1". Without a closing bracket
        // the host is empty and the address is refused.
        host = rest.substr(1, rest.find(']') == std::string_view::npos ? 0 : rest.find(']') - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    if (host.empty()) return false;
    if (https) return true;
    if (host == "localhost") return true;
    // A host name other than localhost is not looked up, so over plain http only a literal
    // loopback address passes from here.
    const auto address = parse_ip(host);
    return address && address->is_loopback();
}

void read_service_url(const Reader& r, const Json& value, std::string& field) {
    // Anything but text becomes an empty string, so it shares the fault of an address that is
    // empty or only spaces.
    const std::string text = value.is_string() ? trim(value.get<std::string>()) : std::string();
    if (text.empty()) {
        r.note(value.dump() + " is not an address", field);
    } else if (!sound_service_address(text)) {
        r.note(value.dump() + " is not an https address (plain http only to this PC)", field);
    } else {
        // Reached only by an address that passed the check; both faults above leave the earlier
        // value standing.
        field = text;
    }
}

void read_upstream(const Reader& r, const Json& value, std::string& field) {
    // Tested here so that a value of the wrong type is named as not text; read_service_url would
    // call it not an address.
    if (!value.is_string()) {
        r.note(value.dump() + " is not text", field);
        return;
    }
    read_service_url(r, value, field);
}

void read_fallbacks(const Reader& r, const Json& value, Settings& s) {
    // Taken from a fresh record, so this is the built-in second endpoint. It stays the choice
    // unless the first entry of the list passes the address check.
    std::string fallback = Settings().upstream_doh_endpoints.back();
    if (!value.is_array()) {
        r.note(value.dump() + " is not a list", fallback);
    } else if (value.empty()) {
        // Written empty: the person wants no fallback, so none is slipped in.
        s.upstream_doh_endpoints.resize(1);
        return;
    } else if (!value.front().is_string()) {
        // Only the first entry is looked at; later ones are neither used nor named.
        r.note("the first entry " + value.front().dump() + " is not text", fallback);
    } else {
        read_service_url(r, value.front(), fallback);
    }
    // Keeps the main endpoint, whether built-in or read from `upstream_doh`, and replaces what
    // follows it. The list thus ends with exactly two entries, or with one after the early return
    // above.
    s.upstream_doh_endpoints.resize(1);
    s.upstream_doh_endpoints.push_back(fallback);
}

void read_extra_ca(const Reader& r, const Json& value, std::string& field) {
    if (!value.is_string()) {
        r.note(value.dump() + " is not a path", "no extra CA");
        return;
    }
    const std::string path = trim(value.get<std::string>());
    // An empty path is a valid way to say that no extra CA is wanted, so it is not named.
    if (path.empty()) return;
    std::error_code ec;
    // With the error code, a failing lookup gives false instead of throwing, and the path is then
    // named like one that does not exist.
    if (!fs::is_regular_file(path, ec)) {
        r.note(value.dump() + " names no file", "no extra CA");
        return;
    }
    field = path;
}

void read_allowed_targets(const Reader& r, const Json& value, std::vector<std::string>& out) {
    if (!value.is_array()) {
        r.note(value.dump() + " is not a list", "none");
        return;
    }
    // Entries are judged one by one: a wrong one is named and left out, and the rest are kept in
    // order, as written.
    for (const auto& entry : value) {
        if (entry.is_string()) {
            out.push_back(entry.get<std::string>());
        } else {
            r.note("the entry " + entry.dump() + " is not text", "the list without it");
        }
    }
}

void read_mode(const Reader& r, const Json& value, std::string& field) {
    const std::string word =
        value.is_string() ? to_lower_ascii(trim(value.get<std::string>())) : std::string();
    // The trimmed, lower-case word is what gets stored, so " Deep " becomes "deep" and users of
    // the field can compare it exactly.
    if (word == "fast" || word == "deep") {
        field = word;
    } else {
        r.note(value.dump() + " is not fast or deep", field);
    }
}

void read_entropy(const Reader& r, const Json& value, std::string& field) {
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
        field = value.get<std::string>();
        return;
    }
    // The label mixes into every sealed box: named, never written out.
    r.note(value.is_string() ? "the value is empty" : "the value is not text",
           "the built-in label");
}

// An empty text leaves the optional unset without a fault, so a value that is present is never
// empty.
void read_quiet_mode(const Reader& r, const Json& value, Settings& s) {
    if (!value.is_string()) {
        r.note(value.dump() + " is not text", "none");
    } else if (!value.get_ref<const std::string&>().empty()) {
        s.hold_quiet_mode_default = value.get<std::string>();
    }
}

void read_absolute_path(const Reader& r, const Json& value, fs::path& field) {
    if (value.is_string()) {
        const fs::path path(value.get<std::string>());
        // An empty path is taken silently and means not set. A relative one is refused because its
        // meaning would depend on the working directory.
        if (path.empty() || path.is_absolute()) {
            field = path;
            return;
        }
    }
    r.note(value.dump() + " is not an absolute path", "no local model");
}

void read_level(const Reader& r, const Json& value, std::string& field) {
    // Stored before it is checked, and in the case it was written, so the field can hold a word
    // that names no level. Whoever uses it must upper-case it and handle an unknown word, as
    // configure_logging does with INFO.
    if (value.is_string()) field = value.get<std::string>();
    if (!value.is_string() || !log::parse_level(to_upper_ascii(field))) {
        r.note(value.dump() + " names no level (DEBUG, INFO, WARNING or ERROR)", "INFO");
    }
}

// One known key: its name and the reader that knows its shape, range and words. The built-in
// value is the record's member default.
struct Key {
    // A view, not a copy: the name must outlive the table, which the string literals used here do.
    std::string_view name;
    // Left empty for a key that is known but not read into the record; read_mapping tests for that
    // before calling it.
    std::function<void(const Reader&, const Json&, Settings&)> read;
};

// A mapping of keys read through `keys`; what it holds beyond them is named with the nearest
// known key.
struct Section {
    std::string_view used;  // what a value that is not a mapping gives
    std::vector<Key> keys;
};

// Counts the fewest single-character insertions, deletions and replacements that turn `a` into
// `b`, keeping one row of the usual table. For "ab" and "b" the row starts as 0 1, becomes 1 1
// after 'a' and 2 1 after 'b', so the distance is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs it as its diagonal,
            // the value of the previous row one column to the left.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string_view nearest(std::string_view name, const std::vector<Key>& keys) {
    std::string_view best;
    std::size_t best_distance = std::numeric_limits<std::size_t>::max();
    for (const Key& key : keys) {
        const std::size_t distance = edit_distance(name, key.name);
        // The strict comparison lets the earlier key of the table win a tie, so the suggestion
        // does not vary between runs. There is no upper limit, so even a quite different name gets
        // one.
        if (distance < best_distance) {
            best = key.name;
            best_distance = distance;
        }
    }
    return best;
}

// Reads each key of the table that `mapping` sets, in the table's order, then names each key it
// holds beyond them with the nearest known one.
void read_mapping(const Reader& r, const Json& mapping, const std::vector<Key>& keys, Settings& s) {
    for (const Key& key : keys) {
        // The test of `key.read` matters: calling an empty std::function throws, and the keys made
        // by whole() have one.
        if (const Json* value = set_value(mapping, key.name); value != nullptr && key.read)
            key.read(r.child(key.name), *value, s);
    }
    // Goes over the document's own keys, so an unknown key is named even when its value is null,
    // and a known key that was left unread is not.
    for (const auto& [name, value] : mapping.items()) {
        const bool known = std::any_of(keys.begin(), keys.end(),
                                       [&name = name](const Key& k) { return k.name == name; });
        if (!known) {
            // The suggestion comes from this mapping's table alone: a misspelt key under
            // `performance` is compared with the performance keys, not with the top-level ones.
            r.child(name).note(
                "is not a known key (the nearest is " + std::string(nearest(name, keys)) + ")",
                "nothing from it");
        }
    }
}

// A key whose value is a mapping of its own keys.
Key section(std::string_view name, std::string_view used, std::vector<Key> keys) {
    // The returned reader owns its table, but `used` is only a view and must outlive it; the
    // callers pass literals. A value that is not a mapping gives one fault for the whole section,
    // and all its fields stay built-in.
    return {name, [used, keys = std::move(keys)](const Reader& r, const Json& value, Settings& s) {
                if (value.is_object()) {
                    read_mapping(r, value, keys, s);
                } else {
                    r.note(value.dump() + " is not a mapping", std::string(used));
                }
            }};
}

// A key the record leaves to the document: its reader serves or writes it whole.
Key whole(std::string_view name) { return {name, nullptr}; }

const std::vector<Key>& performance_keys() {
    // Built once, on the first call, and constant afterwards; the language makes that first
    // initialisation safe between threads.
    static const std::vector<Key> keys = {
        {"log_level", [](const Reader& r, const Json& v,
                         Settings& s) { read_level(r, v, s.performance.log_level); }},
        {"event_flush_seconds",
         [](const Reader& r, const Json& v, Settings& s) {
             read_positive(r, v, 1, 3600, s.performance.event_flush_seconds);
         }},
        {"event_queue_max",
         [](const Reader& r, const Json& v, Settings& s) {
             read_whole(r, v, 1, 1'000'000, s.performance.event_queue_max);
         }},
        {"doh_timeout_seconds",
         [](const Reader& r, const Json& v, Settings& s) {
             read_positive(r, v, 0.1, 30, s.performance.doh_timeout_seconds);
         }},
        {"dns_cache_ttl_seconds",
         [](const Reader& r, const Json& v, Settings& s) {
             read_whole(r, v, 1, 86'400, s.performance.dns_cache_ttl_seconds);
         }},
        {"ui_poll_seconds",
         [](const Reader& r, const Json& v, Settings& s) {
             read_whole(r, v, 1, 3600, s.performance.ui_poll_seconds);
         }},
        {"ui_poll_hidden_seconds",
         [](const Reader& r, const Json& v, Settings& s) {
             read_whole(r, v, 1, 3600, s.performance.ui_poll_hidden_seconds);
         }},
        {"look_cap_per_min",
         [](const Reader& r, const Json& v, Settings& s) {
             read_whole(r, v, 1, 600, s.performance.look_cap_per_min);
         }},
        {"proxy_relay_threads",
         [](const Reader& r, const Json& v, Settings& s) {
             read_whole(r, v, 1, 32, s.performance.proxy_relay_threads);
         }},
        {"pause_hold_seconds",
         [](const Reader& r, const Json& v, Settings& s) {
             read_positive(r, v, 0.001, 0.5, s.performance.pause_hold_seconds);
         }},
    };
    return keys;
}

// Every key of the settings file.
const std::vector<Key>& settings_keys() {
    static const std::vector<Key> keys = {
        {"dns_port", [](const Reader& r, const Json& v,
                        Settings& s) { read_port(r, v, LISTEN_PORT_LOW, s.dns_port); }},
        {"proxy_port", [](const Reader& r, const Json& v,
                          Settings& s) { read_port(r, v, LISTEN_PORT_LOW, s.proxy_port); }},
        {"dashboard_port",
         [](const Reader& r, const Json& v, Settings& s) { read_port(r, v, 1, s.dashboard_port); }},
        {"block_page_port", [](const Reader& r, const Json& v,
                               Settings& s) { read_port(r, v, 0, s.block_page_port); }},
        {"proxy_allowed_targets",
         [](const Reader& r, const Json& v, Settings& s) {
             read_allowed_targets(r, v, s.proxy_allowed_targets);
         }},
        {"upstream_doh",
         [](const Reader& r, const Json& v, Settings& s) {
             // There is always a first endpoint: the record starts with two, and read_fallbacks
             // cuts the list to one at the least.
             read_upstream(r, v, s.upstream_doh_endpoints.front());
         }},
        {"upstream_doh_fallbacks",
         [](const Reader& r, const Json& v, Settings& s) { read_fallbacks(r, v, s); }},
        {"doh_extra_ca_file", [](const Reader& r, const Json& v,
                                 Settings& s) { read_extra_ca(r, v, s.doh_extra_ca_file); }},
        {"event_retention_days",
         [](const Reader& r, const Json& v, Settings& s) {
             // Days are clamped rather than refused: 0 keeps one day, not the built-in 14.
             if (v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() <= 0) {
                 // Set here because read_whole refuses numbers up to 0 and would keep 14. Other
                 // values go on to it: 400 is clamped to 365, while 2.5 is refused and leaves 14.
                 s.event_retention_days = 1;
                 r.note(v.dump() + " is outside 1 to 365", "1");
             } else {
                 read_whole(r, v, 1, 365, s.event_retention_days);
             }
         }},
        {"threat_feed_refresh_hours",
         [](const Reader& r, const Json& v, Settings& s) {
             read_positive(r, v, 1, 720, s.threat_feed_refresh_hours);
         }},
        {"blocklist_refresh_hours",
         [](const Reader& r, const Json& v, Settings& s) {
             read_positive(r, v, 1, 720, s.blocklist_refresh_hours);
         }},
        {"blocklist_mode",
         [](const Reader& r, const Json& v, Settings& s) { read_mode(r, v, s.blocklist_mode); }},
        section("performance", "the built-in performance settings", performance_keys()),
        section("browser_protection", "auto_enable true",
                {{"auto_enable",
                  [](const Reader& r, const Json& v, Settings& s) {
                      read_bool(r, v, s.browser_protection_auto_enable);
                  }}}),
        section("hold", "no quiet mode default",
                {{"quiet_mode_default",
                  [](const Reader& r, const Json& v, Settings& s) { read_quiet_mode(r, v, s); }}}),
        {"sealed_box_entropy", [](const Reader& r, const Json& v,
                                  Settings& s) { read_entropy(r, v, s.sealed_box_entropy); }},
        section(
            "witness", "the built-in witness settings",
            {{"network_include", [](const Reader& r, const Json& v,
                                    Settings& s) { read_bool(r, v, s.witness.network_include); }},
             {"transparency_log_url",
              [](const Reader& r, const Json& v, Settings& s) {
                  read_service_url(r, v, s.witness.transparency_log_url);
              }}}),
        {"scamadviser_api_key",
         [](const Reader& r, const Json& v, Settings& s) {
             if (v.is_string()) {
                 s.outside.reputation_key = v.get<std::string>();
             } else {
                 // The value is left out of the fault, since it may be a key written in the wrong
                 // form and faults end up in the log.
                 r.note("the value is not text", "no key");
             }
         }},
        {"reputation_api_url",
         [](const Reader& r, const Json& v, Settings& s) {
             read_service_url(r, v, s.outside.reputation_api_url);
         }},
        {"rdap_bootstrap_url",
         [](const Reader& r, const Json& v, Settings& s) {
             read_service_url(r, v, s.outside.rdap_bootstrap_url);
         }},
        {"favicon_url", [](const Reader& r, const Json& v,
                           Settings& s) { read_service_url(r, v, s.outside.favicon_url); }},
        {"favicon_fallback_url",
         [](const Reader& r, const Json& v, Settings& s) {
             read_service_url(r, v, s.outside.favicon_fallback_url);
         }},
        section(
            "local_model", "no local model",
            {{"tool_path", [](const Reader& r, const Json& v,
                              Settings& s) { read_absolute_path(r, v, s.local_model.tool); }},
             {"model_path", [](const Reader& r, const Json& v,
                               Settings& s) { read_absolute_path(r, v, s.local_model.model); }}}),
        section("notifications", "desktop notices on",
                {{"desktop", [](const Reader& r, const Json& v,
                                Settings& s) { read_bool(r, v, s.notifications_desktop); }}}),
        whole("categories"),
        whole("blocklists"),
        whole("threat_feeds"),
        whole("blocklist_sources"),
        whole("explainer"),
        whole("testing"),
    };
    return keys;
}

}  // namespace

Settings read_settings(const Json& document, std::vector<SettingsFault>* faults) {
    Settings settings;
    // A document that is not a mapping gives the built-in record without a fault. The root
    // reader's empty name keeps top-level keys free of a prefix.
    if (document.is_object()) read_mapping(Reader("", faults), document, settings_keys(), settings);
    return settings;
}

}  // namespace kiv::core
