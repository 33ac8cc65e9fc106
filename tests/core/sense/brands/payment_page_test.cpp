/*
 * Feeds short pieces of HTML and page text to the payment page readers. One table runs four
 * yes-or-no checks on the same text, so each row also shows which checks must stay quiet. The
 * second test covers the readers that pull out the site name and the first heading.
 */
#include "core/sense/brands/payment_page.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::sense {
namespace {

TEST(PaymentPage, ReadsTheCopyOfAPage) {
    struct Case {
        std::string_view text;
        bool password, login, money, urgent;
    };
    // The flags are independent: "Buy a gift card" sets both money and urgent. For the password
    // flag, the word must sit in the input tag, with or without quotes, and not merely in the text
    // after it.
    const Case cases[] = {
        {R"(<input class="x" type = 'password'>)", true, false, false, false},
        {R"(<form><input name="passwd"></form>)", true, false, false, false},
        {R"(<input id=password>)", true, false, false, false},
        {"<input type=\"text\"> password", false, false, false, false},
        {"Please Sign In", false, true, false, false},
        {"enter your  PIN", false, true, false, false},
        {"Your one-time code", false, true, false, false},
        {"Verify it's you", false, true, false, false},
        {"Sort code and account number", false, false, true, false},
        {"Buy a gift card", false, false, true, true},
        {"Verify your bank account", false, true, false, true},  // "verify you" is sign-in copy
        {"Act fast: 89 % success", false, false, false, true},
        {"Your ACCOUNT will be suspended", false, false, false, true},
        {"Verify\nyour account", false, true, false, false},  // "." stops at a line break
        {"Nothing to see", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(has_password_form(c.text), c.password);
        EXPECT_EQ(has_login_copy(c.text), c.login);
        EXPECT_EQ(has_money_copy(c.text), c.money);
        EXPECT_EQ(has_urgent_copy(c.text), c.urgent);
    }
}

TEST(PaymentPage, FindsTheSiteNameAndTheFirstHeading) {
    EXPECT_EQ(og_site_name(R"(<meta property="og:site_name" content="PayPal">)"), "PayPal");
    // Tag case, quote style and the order of the two attributes make no difference.
    EXPECT_EQ(og_site_name(R"(<META content='Chase Bank' property='og:site_name'>)"), "Chase Bank");
    EXPECT_EQ(og_site_name(R"(<meta property="og:title" content="Chase">)"), "");
    // Attributes on the tag are allowed, and the line break inside the heading is kept as it
    // stands.
    EXPECT_EQ(first_h1("<H1 class=a>Sign in to\n Barclays</h1><h1>Second</h1>"),
              "Sign in to\n Barclays");
    EXPECT_EQ(first_h1("<h1>never closed"), "");
}

}  // namespace
}  // namespace kiv::sense
