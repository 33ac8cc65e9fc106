// The self-health probe: whether Kiv's DNS server and proxy listen and the system points the
// browsers at Kiv, from the probes the engine binds, and whether the rest of its coverage (the
// block lists, the sense loop's scans) is in place. Any thread: the probes and flags sit behind
// one mutex and are called outside it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::trackers {

using ListeningProbe = std::function<bool()>;

// `probe` wrapped so that a probe that fails answers "not listening" (logged at debug). The
// health snapshot and the watchdog both ask through it, so they never disagree on what
// listening means.
ListeningProbe guarded_listening(std::string what, ListeningProbe probe);
// What a probe answers; an empty probe counts as listening.
bool listening(const ListeningProbe& probe);

// Binds the probes the snapshot reports from; two empty probes leave it unbound.
void bind_health(ListeningProbe dns, ListeningProbe proxy);

// Replaces the lists probe only when `lists_healthy` is given; always sets both flags, so a
// call without them clears them.
void set_coverage_flags(std::function<bool()> lists_healthy, bool connection_scan_scheduled,
                        bool device_watch_scheduled);

// Whether a TCP connection to (host, port) opens within 0.2 s.
bool tcp_listening(std::string_view host, int port);

struct HealthSnapshot {
    bool dns_listening = false;
    bool proxy_listening = false;
    bool pac_on = false;
    std::optional<bool> pac_digest_ok;  // absent while unbound
    bool watching = false;
    bool unbound = true;
    Json to_json() const;
};

HealthSnapshot snapshot();

struct ExtendedHealth {
    HealthSnapshot health;
    bool lists_healthy = true;  // no lists probe: true; a failing one: false
    bool feeder_scheduled = false;
    bool device_watch_scheduled = false;
    bool coverage_ok = false;  // watching, lists healthy and both scans scheduled
    Json to_json() const;      // the snapshot's fields, then these four
};

ExtendedHealth extended_snapshot();

// Coverage is whole and the system's security tool has not blocked Kiv.
bool coverage_watching();

}  // namespace kiv::trackers
