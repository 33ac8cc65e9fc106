// The sensors a status reads, and how one sensor's rows become its record and four records the
// PC's status: order and limits, locks, the headline and the page's fixed texts. Pure; any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/tissue/device_privacy.h"

namespace kiv::tissue {

struct Capability {
    std::string_view key;    // the consent store's capability key
    std::string_view label;  // what the person reads
};

// The reading order.
inline constexpr std::array<Capability, 4> CAPABILITIES = {{
    {"webcam", "camera"},
    {"microphone", "microphone"},
    {"graphicsCaptureProgrammatic", "screen"},
    {"location", "location"},
}};

inline constexpr std::size_t RECENT_LIMIT = 8;
inline constexpr std::size_t KNOWN_LIMIT = 48;

// A record of `capability` that was not read, with `note`.
CapabilityRecord unread_record(const Capability& capability, std::string note);

// Orders the rows (in use first, later start first, ties as given) into the record's in_use,
// recent and known lists.
void fill_rows(CapabilityRecord& record, std::vector<SensorUseRow> rows);

// The status of the four records (camera, microphone, screen, location), read at `checked_at`.
DeviceStatus assemble_status(std::array<CapabilityRecord, 4> records, std::string platform,
                             std::int64_t checked_at);

}  // namespace kiv::tissue
