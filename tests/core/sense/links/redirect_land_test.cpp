// The redirect target a link's own query names: which parameters count, their order, the second
// decode, and targets on the link's own site.
#include "core/sense/links/redirect_land.h"

#include <gtest/gtest.h>

namespace kiv::sense {
namespace {

// Each row gives a link and the site its query leads to. "https%253A%252F%252Fpay.example" becomes
// "https%3A%2F%2Fpay.example" after one decode and a real URL only after the second. When u
// appears twice with q between, both u values are tried before q: the first is the link's own
// site, so a.example wins over b.example.
TEST(OpenRedirectLand, Table) {
    struct Case {
        const char* name;
        std::string link;
        std::string start_host;
        // Empty when the query names no other site.
        std::string land;
    };
    const Case cases[] = {
        {"a url parameter", "https://news.example/out?url=https://pay.example/x", "",
         "pay.example"},
        {"the name in any case", "https://news.example/out?ReturnURL=https://pay.example/", "",
         "pay.example"},
        {"encoded twice", "https://news.example/r?redirect_uri=https%253A%252F%252Fpay.example", "",
         "pay.example"},
        {"without a scheme", "news.example/r?next=pay.example/login", "", "pay.example"},
        {"protocol-relative", "https://news.example/r?goto=//pay.example/", "", "pay.example"},
        {"www is dropped", "https://news.example/r?dest=https://www.pay.example/", "",
         "pay.example"},
        {"not a redirect parameter", "https://news.example/r?page=https://pay.example/", "", ""},
        {"the same site", "https://news.example/r?url=https://login.news.example/", "", ""},
        {"the given start host's site", "https://mail.example/r?url=https://a.news.example/",
         "www.news.example", ""},
        {"a word, not a host", "https://search.example/?q=cheap%20flights", "", ""},
        {"a dotted text with a blank", "https://search.example/?q=a.b+c", "", ""},
        {"the first name's values go first",
         "https://news.example/r?u=https://news.example/&q=https://b.example/"
         "&u=https://a.example/",
         "", "a.example"},
        {"an empty value is skipped", "https://news.example/r?url=&next=https://b.example/", "",
         "b.example"},
        {"no query", "https://news.example/path", "", ""},
        {"not a url", "https://exa mple.com/?url=https://pay.example/", "", ""},
        {"empty", "  ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_redirect_land(c.link, c.start_host), c.land);
    }
}

}  // namespace
}  // namespace kiv::sense
