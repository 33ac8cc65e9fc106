// The drain and eavesdrop look of a live sensor: could the site behind it be listening in (a
// camera, microphone or screen on for a while, two at once, or the screen captured), and is it
// draining the PC (a junk burst, a heavy download-portal shell). Keeps each sensor's live period
// per site. Any thread; the live periods sit behind one lock held only while they are read or
// changed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/tissue/device_privacy.h"

namespace kiv::tissue {

inline constexpr double EAVESDROP_SECONDS = 25.0;
inline constexpr int JUNK_BURST = 4;
inline constexpr double LIVE_PERIOD_MEMORY = 3600.0;

// Software and app download portals whose pages weigh on a small PC; matched as whole hosts or
// their parents.
inline constexpr std::array<std::string_view, 10> HEAVY_SHELLS = {
    "softonic.com",  "filehippo.com", "uptodown.com", "download.cnet.com", "softpedia.com",
    "filehorse.com", "malavida.com",  "apkpure.com",  "apkmirror.com",     "sourceforge.net"};

struct DrainLook {
    std::string host;                 // drain form; may be empty
    std::vector<std::string> labels;  // sorted
    bool eavesdrop = false;           // an eavesdrop sensor (camera, microphone, screen) is on
    bool eaves_strict = false;        // eavesdropping is likely
    bool drain = false;               // the site drains the PC
    bool strict = false;              // eaves_strict or drain
    std::string fact;
    bool backed = true;
    double seconds = 0;                 // the longest live period of the labels, to 0.1 s
    std::optional<double> cpu_percent;  // the browsers' CPU, when sampled
    int junk_near = 0;                  // tracker and ad blocks of the host in 90 s
    bool heavy_shell = false;
    bool safe_shop = false;  // under a known-safe tail

    Json to_json() const;
};

struct DrainAsk {
    std::string host;
    std::vector<std::string> labels;
    std::vector<SensorUseRow> in_use;
};

// Trimmed, lower case, no trailing dots, one leading "www" label dropped.
std::string drain_host(std::string_view host);

// Not built yet: the browsers' CPU sample (the platform's process times); meanwhile no look
// samples and a drain comes only from a junk burst or a heavy shell.
DrainLook look(const DrainAsk& ask);

// The seconds the host's sensor has been live, starting its period when new.
double note_sensor_live(std::string_view host, std::string_view label = "camera");
// Forgets live periods: all (both empty), a label's for every host, one, or a host's.
void clear_sensor(std::string_view host = {}, std::string_view label = {});

}  // namespace kiv::tissue
