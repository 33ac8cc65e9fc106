/*
 * Searches page text with RE2 patterns for signs of a sign-in or payment page. The four yes-or-no
 * tests look for a match anywhere in the text, ignoring case, and the two readers return the text
 * captured by a match. Each pattern is a function-local static, compiled on first use and then
 * shared by later calls.
 */
#include "core/sense/brands/payment_page.h"

#include <re2/re2.h>

namespace kiv::sense {
namespace {

// Only the type alternative has to sit inside an input tag; the name and id alternatives match
// wherever they occur in the page.
const RE2& password_form() {
    static const RE2 pattern(
        R"((?i)<input[^>]*type\s*=\s*["']?password|name\s*=\s*["']?(?:password|passwd|pass))"
        R"(|id\s*=\s*["']?(?:password|passwd))");
    return pattern;
}

const RE2& login_copy() {
    static const RE2 pattern(R"((?i)sign\s*in|log\s*in|enter\s*(?:your\s*)?(?:password|pin|otp))"
                             R"(|one[- ]time\s*(?:code|password)|verify\s*(?:it'?s\s*)?you)");
    return pattern;
}

const RE2& money_copy() {
    static const RE2 pattern(
        R"((?i)sort\s*code|account\s*number|iban|wire\s*transfer|gift\s*card|crypto\s*wallet)"
        R"(|send\s*payment|pay\s*now|confirm\s*payment|subscribe\s*now|personal\s*coach)"
        R"(|in[- ]app\s*purchase)");
    return pattern;
}

// The gaps allow at most 20 characters and no line break, and the words must come in the order
// written: "verify your bank account" matches with a gap of 11. Gift card and crypto wallet are in
// the money pattern too, so one phrase can set both tests.
const RE2& urgent_copy() {
    static const RE2 pattern(
        R"((?i)verify.{0,20}account|account.{0,20}suspend|urgent.{0,20}(?:action|verify))"
        R"(|confirm.{0,20}(?:identity|payment)|gift\s*card|bitcoin|crypto\s*wallet)"
        R"(|send\s*(?:codes?|pin)|remote\s*(?:access|desktop)|anydesk|teamviewer|act\s*fast)"
        R"(|last\s*chance|89\s*%\s*success)");
    return pattern;
}

// An empty capture and no match both come back as an empty string, so callers can't tell them
// apart.
std::string first_capture(std::string_view text, const RE2& pattern) {
    std::string captured;
    if (RE2::PartialMatch(text, pattern, &captured)) return captured;
    return {};
}

}  // namespace

bool has_password_form(std::string_view page) { return RE2::PartialMatch(page, password_form()); }
bool has_login_copy(std::string_view text) { return RE2::PartialMatch(text, login_copy()); }
bool has_money_copy(std::string_view text) { return RE2::PartialMatch(text, money_copy()); }
bool has_urgent_copy(std::string_view text) { return RE2::PartialMatch(text, urgent_copy()); }

std::string og_site_name(std::string_view page) {
    // The [^>]* runs can't cross a closing bracket, which keeps property and content within the
    // same tag.
    static const RE2 property_first(
        R"((?i)<meta[^>]*property=["']og:site_name["'][^>]*content=["']([^"']*)["'])");
    static const RE2 content_first(
        R"((?i)<meta[^>]*content=["']([^"']*)["'][^>]*property=["']og:site_name["'])");
    std::string name = first_capture(page, property_first);
    // Also tried when the first order matched but its content was empty.
    if (name.empty()) name = first_capture(page, content_first);
    return name;
}

std::string first_h1(std::string_view page) {
    // The s flag lets the heading run over several lines, and the lazy group stops at the first
    // closing tag. Inner tags stay in: "<h1>Pay <b>now</b></h1>" gives "Pay <b>now</b>".
    static const RE2 heading(R"((?is)<h1[^>]*>(.*?)</h1>)");
    return first_capture(page, heading);
}

}  // namespace kiv::sense
