// The result record of operations the person can trigger: `ok` with a ready-to-show `line`,
// or not ok with an `error` sentence.
#pragma once

#include <string>

#include "common/json.h"

namespace kiv {

struct OpResult {
    bool ok = false;
    std::string line;   // shown on success
    std::string error;  // shown on failure

    static OpResult done(std::string line) { return {true, std::move(line), {}}; }
    static OpResult failed(std::string error) { return {false, {}, std::move(error)}; }

    Json to_json() const {
        Json out = {{"ok", ok}};
        if (ok)
            out["line"] = line;
        else
            out["error"] = error;
        return out;
    }
};

}  // namespace kiv
