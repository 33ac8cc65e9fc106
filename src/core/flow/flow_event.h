// One network or device event on its way to the event flow, and the callback that carries it
// there. Plain values; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "common/json.h"

namespace kiv::flow {

// Event types that pass through the flow.
inline constexpr const char* DNS_BLOCK = "dns_block";
inline constexpr const char* DNS_ALLOW = "dns_allow";
inline constexpr const char* PROXY_BLOCK = "proxy_block";
inline constexpr const char* HOLD_PAUSE = "hold_pause";
inline constexpr const char* DEVICE_USE = "device_use";

// Each record's to_json is the object the event store writes as the row's details: its keys and
// their order are part of the sealed history, so they change only with a new row shape.

// The activity list's sentences for a DNS answer: soft_what, soft_why, soft_line.
struct SoftWords {
    std::string what;
    std::string why;
    std::string line;

    bool operator==(const SoftWords&) const = default;
};

// A blocked name that answered as a listed one: cloaked_as, hide.
struct DnsCloak {
    std::string cloaked_as;  // the listed name it hid behind
    std::string hide;        // how: "cname_hide" or "shape_hide"

    bool operator==(const DnsCloak&) const = default;
};

// dns_block and dns_allow: {query_type[, cloaked_as, hide][, soft_what, soft_why, soft_line]}.
// The server words an allow; the flow words a block that came without a line.
struct DnsFacts {
    std::uint16_t query_type = 0;
    std::optional<DnsCloak> cloak;
    std::optional<SoftWords> words;

    Json to_json() const;
    bool operator==(const DnsFacts&) const = default;
};

// hold_pause from the DNS server: {query_type, reason}, the reason null when the pause gave none.
struct HoldPauseFacts {
    std::uint16_t query_type = 0;
    std::optional<std::string> reason;

    Json to_json() const;
    bool operator==(const HoldPauseFacts&) const = default;
};

// A proxy request the pause question held: reason (null when none), paused true.
struct ProxyPause {
    std::optional<std::string> reason;

    bool operator==(const ProxyPause&) const = default;
};

// proxy_block from the proxy: {method, url | port[, block_page false][, reason, paused true]}.
struct ProxyFacts {
    std::string method;
    std::optional<std::string> url;  // a plain request's: scheme, host and path only
    std::optional<int> port;         // a tunnel's
    bool bare = false;               // refused with the bare 403, not the block page
    std::optional<ProxyPause> pause;

    Json to_json() const;
    bool operator==(const ProxyFacts&) const = default;
};

// proxy_block from the connection scan: {source "feeder_map", process}.
struct ScanFinding {
    std::string process;  // the program that held the connection; "unknown" when unnamed

    Json to_json() const;
    bool operator==(const ScanFinding&) const = default;
};

// device_use from the device watch: {label, app, site, capability, actor, plain, camera_need,
// hid, stacked, walk_on}; camera_need is the solve's call, {} when solving failed.
struct DeviceUseFacts {
    std::string label;  // camera, microphone, screen or location
    std::string app;
    std::string site;  // empty when none is known
    std::string capability;
    std::string actor;  // browser, app or game
    std::string plain;
    Json camera_need = Json::object();
    bool hid = false;
    bool stacked = false;
    bool walk_on = false;  // false in every logged event: walk-on uses are not logged

    Json to_json() const;
    bool operator==(const DeviceUseFacts&) const = default;
};

// The producer's facts; none (std::monostate) writes null, which the store keeps as {}.
using FlowDetails =
    std::variant<std::monostate, DnsFacts, HoldPauseFacts, ProxyFacts, ScanFinding, DeviceUseFacts>;

Json to_json(const FlowDetails& details);

struct FlowEvent {
    std::string event_type;
    std::string
        domain;  // lower case, no trailing dot (network producers); site or app name (device)
    std::string category;   // lower case: the routing compares it exactly
    std::string client_ip;  // the asking client; "127.0.0.1" for the PC's own watchers
    FlowDetails details;
};

// The producers' way into the flow (DNS server, proxy, device watch, connection scan). Safe from
// any thread; it never waits for the routing. After the engine has stopped it drops the event.
using EventSink = std::function<void(FlowEvent)>;

}  // namespace kiv::flow
