// What a raised PC-clear sign does to the moment: each sign is scored like a risky host (a
// download also goes through the signer check, and a trap that backs a check lifts the moment);
// then either a money pause opens, marked as an access hold, or the person gets a soft access
// notice (a desktop notice within the whisper budget, and a line in the feed).
//
// Runs on the clipboard watcher's thread, the one caller of the PC-clear tick.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/flow/notifier.h"
#include "core/moment/pause/money_pause.h"
#include "core/sense/pc/pc_clear.h"
#include "core/sense/trap/trap.h"
#include "platform/signer_check.h"

namespace kiv::moment {

// What the person was shown for raised signs: a soft notice, or the access hold that opened.
struct AccessAlert {
    bool soft = true;
    std::string reason;
    std::string domain;  // the program or file name shown
    std::string headline;
    std::string plain;
    std::optional<moment::MoneyPause> hold;  // set when a pause opened (then soft is false)
};

// The moment's collaborators; the defaults are the program's.
struct AccessMomentSources {
    std::function<std::optional<sense::TrapResult>(const sense::TrapBlock&)> trap;
    std::function<std::string()> quiet_mode;
    std::function<bool()> rush_signs;
    std::function<moment::MomentSnapshot(std::string_view host, std::string_view reason,
                                         std::string_view mode, std::string_view kind)>
        evaluate;
    std::function<platform::SignerCheck(const std::filesystem::path&)> check_signer;
    std::function<void(moment::MomentSnapshot&, std::string_view mode, std::string_view reason)>
        soft_leave_on;
    std::function<std::optional<moment::MoneyPause>(const moment::MomentSnapshot&,
                                                    std::string_view source)>
        open_pause;
    std::function<std::optional<moment::MoneyPause>(
        std::string_view hold_id, const std::function<void(moment::MoneyPause&)>& change)>
        amend_pause;
    std::function<Result<bool>()> consume_whisper;
    std::function<bool(const flow::Toast&)> show_toast;
};

AccessMomentSources default_access_moment_sources();

// Scores every sign in order, then surfaces once: the first sign whose moment opens a pause, else
// a soft notice for the first sign that may be shown. Built-in remote-help tools are shown only
// while the moment shows rush signs. None when nothing was shown.
std::optional<AccessAlert> raise_access(const std::vector<sense::AccessSign>& signs,
                                        const AccessMomentSources& sources);

// The process's own PcClear tick over the default sources, its signs raised. Only the clipboard
// watcher's thread calls it.
std::optional<AccessAlert> pc_clear_tick();

}  // namespace kiv::moment
