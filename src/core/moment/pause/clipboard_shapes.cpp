#include "core/moment/pause/clipboard_shapes.h"

#include <re2/re2.h>

#include <optional>
#include <utility>

#include "common/text.h"
#include "core/moment/pause/wallet_address.h"
#include "core/moment/pause/wallet_check.h"
#include "core/moment/score/band.h"
#include "core/moment/score/moment_score.h"
#include "core/moment/score/rush_probe.h"
#include "core/sense/pc/message_look.h"
#include "core/sense/pc/session_id_text.h"

namespace kiv::moment {
namespace {

// Compiled once. RE2 keeps every search linear in the sample, whatever was copied.
struct Shapes {
    RE2 bitcoin{"\\b((?:bc1|[13])[a-zA-HJ-NP-Z0-9]{25,62})\\b"};
    RE2 ethereum{"\\b0x[a-fA-F0-9]{40}\\b"};
    // Searched in the upper-cased sample. A PIN is a whole hyphen-joined run: groups that go on
    // past a hyphen on either side are part of something longer, such as the middle of a UUID.
    RE2 gift_pin{"(?:^|[^-])\\b[A-Z0-9]{4}(?:-[A-Z0-9]{4}){2,5}\\b(?:$|[^-])"};
    RE2 iban{"\\b[A-Z]{2}\\d{2}[A-Z0-9]{11,30}\\b"};                        // upper-cased sample
    RE2 sort_and_account{"\\b\\d{2}-\\d{2}-\\d{2}\\b.{0,48}\\b\\d{8}\\b"};  // one line only
    RE2 one_time_code{"\\b\\d{6}\\b"};
};

const Shapes& shapes() {
    static const Shapes compiled;
    return compiled;
}

ClipboardRisk risky(std::string shape) { return {.risky = true, .shape = std::move(shape)}; }

// A Bitcoin-shaped word counts only when it is a real address: a 40-hex commit id that starts
// with "1" or "3" has the shape too.
bool has_bitcoin_address(std::string_view sample) {
    re2::StringPiece rest(sample.data(), sample.size());
    re2::StringPiece word;
    while (RE2::FindAndConsume(&rest, shapes().bitcoin, &word)) {
        if (bitcoin_address_checks(std::string_view(word.data(), word.size()))) return true;
    }
    return false;
}

// The soft score is whisper or louder.
bool moment_is_raised() {
    const std::optional<Band> band = band_from_text(snapshot("soft").band);
    return band && *band != Band::quiet;
}

}  // namespace

ClipboardRisk clipboard_metadata_risky(std::string_view text) {
    const Shapes& shape = shapes();
    const std::string sample = utf8_prefix(text, CLIPBOARD_SAMPLE_CHARACTERS);
    if (clipboard_reported_hit(sample).hit) return risky("clipboard_crypto_reported");
    if (has_bitcoin_address(sample) || RE2::PartialMatch(sample, shape.ethereum))
        return risky("clipboard_crypto_shape");
    const std::string upper = to_upper_ascii(sample);
    if (RE2::PartialMatch(upper, shape.gift_pin)) return risky("clipboard_gift_shape");

    const bool remote = rush_live_now();
    const bool wire =
        RE2::PartialMatch(upper, shape.iban) || RE2::PartialMatch(sample, shape.sort_and_account);
    if (wire && (remote || moment_is_raised())) return risky("clipboard_wire_shape");
    if (remote && RE2::PartialMatch(sample, shape.one_time_code))
        return risky("clipboard_phone_land");

    if (const sense::ClipboardMessageHit message = sense::clipboard_hit(sample); message.hit)
        return risky(message.reason);
    if (const sense::SessionIdLook session = sense::clipboard_shape(text, remote); session.risky)
        return risky(session.reason);
    return {};
}

}  // namespace kiv::moment
