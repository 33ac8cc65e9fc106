// The controls card of the hold page: the quiet mode, the start-with-Windows flag and the four
// leave-on switches of the state file, with the quiet-mode choices. Any thread; a change of the
// switches is one write of the state file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/voice/kiv_voice_speech.h"

namespace kiv::moment {

inline constexpr std::string_view CONTROLS_NOT_SAVED_LINE = "Could not save the controls.";

struct HoldControls {
    std::string quiet_mode = "soft";
    bool start_with_windows = true;
    bool edge_bar_enabled = false;  // the overlay bar when the window closes or a sensor wakes
    bool rewards_ui_enabled = false;
    bool notifications_enabled = true;
    bool activity_notifications_enabled = true;
    std::vector<voice::ModeChoice> modes;  // soft, normal, strict

    Json to_json() const;
};

// The switches a change names; the rest stay as they are.
struct LeaveOnFlags {
    std::optional<bool> edge_bar_enabled;
    std::optional<bool> rewards_ui_enabled;
    std::optional<bool> notifications_enabled;
    std::optional<bool> activity_notifications_enabled;
};

struct ControlsSave {
    bool ok = false;
    std::string error;      // with !ok
    HoldControls controls;  // as stored after the call

    Json to_json() const;  // {ok, error when not ok} merged with the controls
};

HoldControls get_controls();

// Saves the given switches in one write. Turning the rewards view off also drops a waiting
// level-up notice. Nothing given saves nothing and answers ok.
ControlsSave set_leave_on_flags(const LeaveOnFlags& flags);

}  // namespace kiv::moment
