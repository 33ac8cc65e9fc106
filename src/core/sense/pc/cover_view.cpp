/*
 * Builds the view of what Kiv covers on this PC from five layers, each asked through a replaceable
 * source. `cover_snapshot` reads the system's reach once and lets each layer function decide
 * whether it can be checked, whether it is on and what its line says. It then counts the layers
 * that are on and collects their lines and a headline. `to_json` turns the finished view into the
 * served form without asking the sources again.
 */
#include "core/sense/pc/cover_view.h"

#include <fmt/format.h>

#include "core/trackers/protection/browser_protection.h"
#include "platform/tcp_table.h"

namespace kiv::sense {
namespace {

// Sets the id alone and leaves the other fields at their defaults, so a layer that cannot be
// checked carries no line of its own.
CoverLayer unchecked(std::string id) { return CoverLayer{.id = std::move(id)}; }

CoverLayer system_dns_layer(const CoverSources& sources, const platform::SystemReach& reach) {
    if (!reach.adapter_dns) return unchecked("system_dns");
    const trackers::SystemShieldState state = sources.system_dns();
    // Being enabled is not enough: DNS must also be routed or the listener running.
    const bool on = state.enabled && (state.dns_routed || state.listening);
    return {.id = "system_dns",
            .checked = true,
            .on = on,
            .plain = on ? "Whole-PC DNS goes through Kiv."
                        : "Full PC DNS is off. Turn on in Settings for every app."};
}

CoverLayer system_proxy_layer(const CoverSources& sources, const platform::SystemReach& reach) {
    if (!reach.proxy_settings) return unchecked("system_proxy");
    const bool on = sources.proxy_active();
    return {.id = "system_proxy",
            .checked = true,
            .on = on,
            .plain = on ? "Windows proxy path uses Kiv." : "Kiv proxy is not active."};
}

// When the ID is not off the line is empty, so the layer adds no text.
CoverLayer ad_id_layer(const CoverSources& sources, const platform::SystemReach& reach) {
    if (!reach.advertising_id) return unchecked("ad_id");
    const bool on = sources.ad_id().ad_id_off;
    return {.id = "ad_id",
            .checked = true,
            .on = on,
            .plain = on ? "Windows advertising ID is off while Kiv is on." : ""};
}

CoverLayer all_processes_layer(const CoverSources& sources) {
    // The rows alone cannot tell "no tracker paths" from "no scan can run here".
    if (!sources.connections_readable()) return unchecked("all_processes");
    // Zero rows still give a layer that is on, with a count of 0 and the line saying there are
    // none.
    const std::size_t count = sources.feeder_rows().size();
    return {.id = "all_processes",
            .checked = true,
            .on = true,
            .plain = count > 0 ? fmt::format("Kiv mapped {} tracker paths on this PC.", count)
                               : "No trackers from apps on this PC right now.",
            .count = count};
}

CoverLayer sensors_layer(const CoverSources& sources) {
    const tissue::DeviceStatus status = sources.device_status();
    if (!status.ok) return unchecked("sensors");
    // `on` means the devices can be watched, and `in_use` says whether one is active now. A quiet
    // PC therefore still counts this layer.
    const bool in_use = !status.in_use.empty();
    return {.id = "sensors",
            .checked = true,
            .on = true,
            .plain = in_use ? "Kiv is watching camera and mic on Windows."
                            : "No camera or mic in use right now.",
            .in_use = in_use};
}

}  // namespace

CoverSources default_cover_sources() {
    CoverSources sources;
    sources.proxy_active = trackers::browser_protection::is_hold_proxy_active;
    // Lists the connection table only to learn whether it can be read. The rows come from another
    // source.
    sources.connections_readable = [] { return platform::established_tcp().ok(); };
    return sources;
}

CoverView cover_snapshot(const CoverSources& sources) {
    const platform::SystemReach reach = sources.reach();
    CoverView view;
    // This order is also the order of the lines, so when there are too many the later layers lose
    // theirs.
    view.layers = {system_dns_layer(sources, reach), system_proxy_layer(sources, reach),
                   ad_id_layer(sources, reach), all_processes_layer(sources),
                   sensors_layer(sources)};
    for (const CoverLayer& layer : view.layers) {
        if (!layer.on) continue;
        // Counted before the line is looked at, so a layer without a line, or past
        // COVER_LINES_MAX, still counts.
        ++view.layers_on;
        if (!layer.plain.empty() && view.lines.size() < COVER_LINES_MAX)
            view.lines.push_back(layer.plain);
    }
    // A readable connection table and device status give two layers, so one more, such as the
    // proxy, brings the wider headline.
    view.headline = view.layers_on >= 3 ? "Kiv covers Windows on this PC. Not just your browser."
                                        : "Kiv is on for this PC.";
    return view;
}

Json CoverView::to_json() const {
    Json served_layers = Json::array();
    for (const CoverLayer& layer : layers) {
        Json row{
            {"id", layer.id}, {"checked", layer.checked}, {"on", layer.on}, {"plain", layer.plain}};
        // Tests whether a count is present, not its value, so a count of 0 is written while layers
        // without one omit the key.
        if (layer.count) row["count"] = *layer.count;
        if (layer.in_use) row["using"] = *layer.in_use;
        served_layers.push_back(std::move(row));
    }
    return Json{{"scope", scope},
                {"layers", std::move(served_layers)},
                {"layers_on", layers_on},
                {"headline", headline},
                {"lines", lines}};
}

}  // namespace kiv::sense
