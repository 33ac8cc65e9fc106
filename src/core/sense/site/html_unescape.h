// HTML character references turned back into the text they stand for, as a browser reads them
// in page text: named references (the HTML 4 set, and the legacy names that may go without
// their semicolon), decimal and hexadecimal ones, with the browsers' repairs of bad numbers.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::sense {

// `text` (UTF-8) with every character reference replaced; anything that is not a reference,
// including an unknown name, stays as it is.
std::string html_unescape(std::string_view text);

}  // namespace kiv::sense
