// The money shape of a copied text: a reported or plain crypto wallet, a gift-card PIN, a bank
// transfer, a one-time code while a remote-access tool runs, a scam message or a remote-session
// id. Only the shape's word comes back; nothing of the text is kept or logged. Any thread: it
// reads the remote-tool probe and the Moment Score.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::moment {

// The shape tests look at this many characters from the front of the text.
inline constexpr std::size_t CLIPBOARD_SAMPLE_CHARACTERS = 500;

// What the copied-text test found.
struct ClipboardRisk {
    bool risky = false;
    std::string shape;  // clipboard_crypto_shape, clipboard_wire_shape, ...; empty when not risky
};

// The first shape the text has, in this order: a reported wallet, a Bitcoin or Ethereum
// address, a gift-card PIN, a bank transfer (an IBAN, or a sort code with an account number)
// while a remote tool runs or the soft score is whisper or louder, a six-digit code while a
// remote tool runs, a scam-message marker, a remote-session id. A bank transfer in a calm
// moment is no shape of its own, and the later tests still run on the text.
ClipboardRisk clipboard_metadata_risky(std::string_view text);

}  // namespace kiv::moment
