// Replays the fuzz seed corpus of a fetched page's readers in every build: each seed's character
// references and what its markup says, as the fuzz target reads them.
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "core/net/page_signs.h"
#include "core/sense/site/html_unescape.h"
#include "support/fuzz_corpus.h"

namespace kiv::net {
namespace {

struct Read {
    std::optional<std::string> unescaped;  // nullopt: the page as it is
    bool cloaked = false;
    bool packed = false;
    std::string next;  // html_next_url from "https://shop.example/a/b?q=1"
};

TEST(PageSignsCorpus, EachSeedThroughEachReader) {
    const std::map<std::string, Read> expected = {
        {"references.html", {"<p>Café & crème ©2024 😀 € \uFFFD ¬it; &bogus; \uFFFD</p>\n"}},
        {"meta_refresh.html", {.next = "https://shop.example/next?x=1"}},
        {"script_location.html", {.next = "https://elsewhere.example/landing"}},
        // A refresh to a script URL is no redirect.
        {"script_scheme.html", {}},
        {"captcha.html", {.cloaked = true}},
        {"packed_kit.html", {.packed = true}},
        {"plain.html", {}},
    };
    const auto corpus = test::fuzz_corpus("page_signs");
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, page] : corpus) {
        SCOPED_TRACE(file);
        const Read& wanted = expected.at(file);
        EXPECT_EQ(sense::html_unescape(page), wanted.unescaped.value_or(page));
        EXPECT_EQ(looks_cloaked(page), wanted.cloaked);
        EXPECT_EQ(looks_packed_kit(page), wanted.packed);
        EXPECT_EQ(html_next_url(page, "https://shop.example/a/b?q=1"), wanted.next);
    }
}

}  // namespace
}  // namespace kiv::net
