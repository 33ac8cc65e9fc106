// Scam-message shapes in copied text (a rush about money, someone coaching for a code, a
// remote-help invite, a fake bank note), the reason word the clipboard test gives for them, and
// the local intents report. Judged on this PC only: the text lives only for the call and is never
// kept or logged. Keeps no state; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::sense {

inline constexpr std::size_t MESSAGE_SAMPLE_CHARACTERS = 800;

struct MessageLook {
    bool seen = false;                 // a marker or a shape was found
    std::vector<std::string> shapes;   // the remote-session shape word, when it hits
    std::vector<std::string> markers;  // fee_rush, otp_coach, remote_invite, bank_impersonate
    bool inbox = false;                // no mailbox is read
    bool cloud = false;                // nothing leaves the PC
    std::string line;

    Json to_json() const;
};

// Looks at the first 800 characters of the text. Callers take the text from a request body,
// never from a query string, so it does not end up in an address log.
MessageLook look(std::string_view text);

struct ClipboardMessageHit {
    bool hit = false;
    std::string reason;  // clipboard_otp_coach, ...; empty without a hit
};

// The reason word of the look; code coaching wins over every other marker.
ClipboardMessageHit clipboard_hit(std::string_view text);

struct LocalIntents {
    bool ok = true;
    std::string host;  // lower case, trimmed, trailing dot dropped
    std::vector<std::string> intents;
    std::string niche;
    std::vector<std::string> soft_labels;
    bool cloud = false;
    bool inbox = false;
    std::string line;

    Json to_json() const;
};

// The intents of a host as this PC alone sees them; the niche stands in when no intent does.
LocalIntents report_local(std::string_view host, const std::vector<std::string>& intents,
                          std::string_view niche);

}  // namespace kiv::sense
