// The help a money pause offers beside its card: the three checklist items every money hold
// shows, the help options (ask Kiv's local model, or message a friend) and the friends' help
// links. Any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::moment {

struct ChecklistItem {
    std::string id;
    std::string label;

    Json to_json() const;
    bool operator==(const ChecklistItem&) const = default;
};

struct ChecklistLine {
    std::string_view id;
    std::string_view label;
};

// Shown on every money hold, in this order.
inline constexpr std::array<ChecklistLine, 3> VERIFY_CHECKLIST = {{
    {"urgency", "You were asked to act immediately"},
    {"secrecy", "You were asked not to tell anyone"},
    {"payment_shape", "Payment is by gift card, crypto, or transfer"},
}};

inline std::vector<ChecklistItem> verify_checklist() {
    std::vector<ChecklistItem> items;
    for (const ChecklistLine& line : VERIFY_CHECKLIST)
        items.push_back({std::string(line.id), std::string(line.label)});
    return items;
}

// One friend's help link.
struct ContactBridge {
    std::string name;
    std::string phone;
    int message_fee_usd = 0;

    Json to_json() const;
    bool operator==(const ContactBridge&) const = default;
};

// The phone bridge's note and steps.
struct BridgeHelp {
    std::string note;
    std::vector<std::string> steps;

    Json to_json() const;
    bool operator==(const BridgeHelp&) const = default;
};

struct HelpOptions {
    std::string help_mode = "slm";  // slm or message_paid
    int message_fee_usd = 0;        // 0..100
    bool slm_ready = false;
    std::string slm_label = "Ask Kiv";
    std::string message_label = "Message a friend";
    std::optional<BridgeHelp> bridge;
    std::vector<ContactBridge> ask_two;  // at most 3
};

// Not built yet: the help options; meanwhile none, and callers use their own defaults.
inline std::optional<HelpOptions> help_options() { return std::nullopt; }

// Not built yet: the friends' help links; meanwhile none.
inline std::vector<ContactBridge> ask_two_links() { return {}; }

}  // namespace kiv::moment
