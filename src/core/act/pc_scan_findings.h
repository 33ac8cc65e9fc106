// The PC scan's findings and its speed record, built from facts the scan has already gathered.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/act/pc_scan.h"
#include "core/moment/intake/clipboard_watch.h"

namespace kiv::act {

// One sensor as the scan sees it: live when it has in-use rows (of the view, in view scope).
struct SensorFact {
    std::string title;  // "Camera is in use" or "Camera is quiet"
    bool live = false;
    std::vector<tissue::SensorUseRow> rows;
};

// What the copied text means for the scan.
struct CopiedFacts {
    std::string title;  // empty for a shape without one
    std::string fact;   // the danger fact of the shape
};
CopiedFacts copied_facts(std::string_view shape);

ScanFinding tracker_finding(const std::vector<std::string>& items, bool counted_blocks,
                            bool view_scope);
ScanFinding device_finding(const std::vector<SensorFact>& sensors, bool known_call,
                           bool view_scope);
ScanFinding program_finding(const ScanProgram& program, bool stack, bool view_scope);
// Only for copied text with a shape or a link.
std::optional<ScanFinding> clipboard_finding(const moment::ClipboardLook& look, bool landing_hit,
                                             bool hold_shown);
ScanFinding moment_finding(const std::optional<std::string>& moment_line);

// The speed record from the status board's summary (PC scope only).
ScanPerformance performance_from(const std::optional<Json>& summary);
// Only when the PC is heavy or the summary has lines.
std::optional<ScanFinding> performance_finding(const ScanPerformance& performance);

// The label people know a remote tool or a download by.
std::vector<std::string> program_names(const ScanProgram& program);

}  // namespace kiv::act
