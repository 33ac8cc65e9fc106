/*
 * Builds the sensor status from whichever source the PC offers. The full read fills four records
 * from the consent store, the capture holders or a fixed note, then hands them on to be assembled
 * with the system name and time. The probe chooses its source by the same two tests, so both look
 * in the same place, but it stops at the first use it finds.
 */
#include "core/tissue/sensor_read.h"

#include <array>
#include <string>
#include <utility>

#include "common/clock.h"
#include "common/text.h"
#include "core/tissue/capture_status.h"
#include "core/tissue/sensor_records.h"
#include "platform/process_list.h"
#include "platform/system_name.h"

namespace kiv::tissue {
namespace {

const char* const NO_RECORD = "Device watch is available on Windows.";

bool has_consent_store(const StatusSources& sources) {
    return sources.registry != nullptr && consent_store_available(*sources.registry);
}

bool can_read_capture(const StatusSources& sources) {
    // Calling an empty std::function throws, so the callback itself is tested along with the flag.
    return sources.capture_supported && sources.capture_holders;
}

}  // namespace

StatusSources system_sources() {
    return {.registry = &platform::current_user(),
            .capture_supported = platform::capture_holders_supported(),
            .capture_holders = [] { return platform::capture_holders(); },
            .running =
                [] {
                    std::set<std::string> names;
                    for (const std::string& name : platform::running_program_names())
                        names.insert(to_lower_ascii(name));
                    return names;
                }};
}

DeviceStatus read_status(const StatusSources& sources) {
    std::array<CapabilityRecord, 4> records;
    if (has_consent_store(sources)) {
        // Slot i must belong to CAPABILITIES[i], because assemble_status takes the slots by
        // position as camera, microphone, screen and location.
        for (std::size_t i = 0; i < CAPABILITIES.size(); ++i)
            records[i] = read_capability(*sources.registry, CAPABILITIES[i], sources.running);
    } else if (can_read_capture(sources)) {
        records = capture_records(sources.capture_holders());
    } else {
        for (std::size_t i = 0; i < CAPABILITIES.size(); ++i)
            records[i] = unread_record(CAPABILITIES[i], NO_RECORD);
    }
    return assemble_status(std::move(records), std::string(platform::system_name()),
                           static_cast<std::int64_t>(kiv::now()));
}

bool probe_live(const StatusSources& sources) {
    if (has_consent_store(sources)) {
        for (const Capability& capability : CAPABILITIES)
            if (capability_any_live(*sources.registry, capability, sources.running)) return true;
        // A quiet consent store is the final answer; the capture holders are not asked as well.
        return false;
    }
    // With neither source the probe reports no use.
    return can_read_capture(sources) && !sources.capture_holders().empty();
}

}  // namespace kiv::tissue
