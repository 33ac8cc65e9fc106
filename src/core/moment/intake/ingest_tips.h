// The heads-ups the moment intake hands back instead of a pause: the money whisper and the quiet
// tip after an attack host was cut off. They live only in the value returned; nothing stores
// them. Plain values; any thread.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "core/tissue/decide.h"

namespace kiv::moment {

// A money whisper: the moment is worth a second look, not a pause.
struct WhisperTip {
    std::string id;  // "whisper-" + host + "-" + Unix seconds
    std::string hold_class = "whisper";
    std::string action = "log";
    std::string status = "heads_up";
    std::string domain;
    std::string reason;  // empty when the snapshot has none
    std::string band = "whisper";
    std::string kicker;
    std::string headline = "Heads up";
    std::string plain;
    int moment_score = 0;
    std::vector<std::string> moment_signals;

    Json to_json() const;
};

// What the person is told after an attack host was cut off.
struct QuietTip {
    std::string id;  // "quiet-" + host + "-" + Unix seconds
    std::string hold_class = "whisper";
    std::string domain;
    std::string category;  // malware or miner
    std::string action = "log";
    std::string status = "quiet";
    bool blocked = false;
    std::string cta_primary = "You're okay";
    std::string headline;
    std::string plain;
    tissue::DecideVerdict verdict;

    Json to_json() const;
};

}  // namespace kiv::moment
