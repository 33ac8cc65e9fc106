// Links in text a person pasted or copied, as the clipboard look reads them. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::sense {

// The first web link in the text (a plain or secure web scheme and "://"), as it stands.
// Not built yet: the pasted-link look, brought by the sense subsystem; meanwhile no text holds one.
std::optional<std::string> url_from_text(std::string_view text);

}  // namespace kiv::sense
