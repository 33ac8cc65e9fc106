// The page-reading patterns of the payment-site check: a password field, sign-in, money and
// urgent copy, the Open Graph site name and the first level-one heading. RE2 patterns built once,
// linear in the page's length whatever it holds. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::sense {

// A password input, or a name or id of password (name also passwd or pass).
bool has_password_form(std::string_view page);
// Sign in, log in, enter your password / pin / otp, one-time code, verify it's you.
bool has_login_copy(std::string_view text);
// Sort code, account number, iban, wire transfer, gift card, pay now, ...
bool has_money_copy(std::string_view text);
// Pressure: verify your account, account suspended, act fast, remote desktop, ...
bool has_urgent_copy(std::string_view text);

// The content of the og:site_name meta tag (property before content, else content before
// property), as written; empty when there is none.
std::string og_site_name(std::string_view page);
// The inner text of the first h1 element up to the nearest "</h1>", as written; empty when
// there is none.
std::string first_h1(std::string_view page);

}  // namespace kiv::sense
