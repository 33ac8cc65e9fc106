// libFuzzer target: what Kiv reads from a fetched page's bytes. Character references are never
// longer than the text they stand for, and valid UTF-8 stays valid; the bot-check test reads
// only its sample, a packed kit is never a short page, and a page-level redirect is always an
// absolute http or https URL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"
#include "core/net/page_signs.h"
#include "core/sense/site/html_unescape.h"

using namespace kiv::sense;

namespace {

bool valid_utf8(std::string_view text) { return kiv::to_valid_utf8(text) == text; }

void check_unescape(std::string_view text) {
    const std::string plain = html_unescape(text);
    if (plain.size() > text.size()) std::abort();
    if (text.find('&') == std::string_view::npos && plain != text) std::abort();
    if (valid_utf8(text) && !valid_utf8(plain)) std::abort();
}

void check_signs(std::string_view page) {
    if (kiv::net::looks_cloaked(page) !=
        kiv::net::looks_cloaked(page.substr(0, kiv::net::CLOAK_SAMPLE_BYTES)))
        std::abort();
    if (page.size() < 1200 && kiv::net::looks_packed_kit(page)) std::abort();
    const std::string next = kiv::net::html_next_url(page, "https://shop.example/a/b?q=1");
    if (!next.empty() && !kiv::starts_with_ci(next, "http://") &&
        !kiv::starts_with_ci(next, "https://"))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_unescape(bytes);
    check_signs(bytes);
    return 0;
}
