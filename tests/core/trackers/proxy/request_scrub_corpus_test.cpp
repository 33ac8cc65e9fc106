// Replays the fuzz seed corpus of the proxy's request scrubbing in every build: each seed's
// target (first line), request host (second line) and header lines, as the fuzz target reads
// them.
#include <algorithm>
#include <map>
#include <string_view>

#include <gtest/gtest.h>

#include "common/text.h"
#include "core/trackers/proxy/request_scrub.h"
#include "support/fuzz_corpus.h"

namespace kiv::trackers {
namespace {

struct Scrubbed {
    std::string target;
    int removed = 0;
    std::vector<std::string> header_names;
    int referer = 0;
    int dnt = 1;
    int gpc = 1;
};

TEST(RequestScrubCorpus, EachSeedAsARequest) {
    const std::map<std::string, Scrubbed> expected = {
        {"tracking.txt", {"http://shop.example/p?id=3#top", 2, {"DNT", "Sec-GPC"}, 1, 0, 1}},
        // The Referer is of the same site; forwarding headers never leave.
        {"same_site.txt", {"/cart?item=1", 0, {"Referer", "Sec-GPC", "DNT"}, 0, 1, 0}},
        // Keys are read decoded; kept pairs are written out again in form coding.
        {"encoded.txt", {"/s?q=a+b", 2, {"DNT", "Sec-GPC"}}},
        {"only_tracking.txt", {"/", 1, {"DNT", "Sec-GPC"}}},
        {"no_query.txt", {"/plain/path", 0, {"Accept", "DNT", "Sec-GPC"}}},
    };
    const auto corpus = test::fuzz_corpus("request_scrub");
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, bytes] : corpus) {
        SCOPED_TRACE(file);
        const Scrubbed& wanted = expected.at(file);
        std::string_view rest = bytes;
        const auto line = [&] {
            const std::string_view read = rest.substr(0, rest.find('\n'));
            rest.remove_prefix(std::min(read.size() + 1, rest.size()));
            return read;
        };
        const std::string_view target = line();
        const std::string_view host = line();
        HeaderList headers;
        while (!rest.empty()) {
            const std::string_view header = line();
            const std::size_t colon = header.find(':');
            headers.emplace_back(header.substr(0, colon),
                                 colon == std::string_view::npos
                                     ? std::string_view()
                                     : trim_view(header.substr(colon + 1)));
        }
        const PreparedRequest prepared = prepare_http_request("GET", target, headers, host);
        EXPECT_EQ(prepared.target, wanted.target);
        EXPECT_EQ(prepared.request_line, "GET " + wanted.target + " HTTP/1.1\r\n");
        EXPECT_EQ(prepared.summary.params_stripped, wanted.removed);
        std::vector<std::string> names;
        for (const auto& [name, value] : prepared.headers) names.push_back(name);
        EXPECT_EQ(names, wanted.header_names);
        const ScrubActions actions = scrub_http_headers(headers, host).actions;
        EXPECT_EQ(actions.referer, wanted.referer);
        EXPECT_EQ(actions.dnt, wanted.dnt);
        EXPECT_EQ(actions.gpc, wanted.gpc);
    }
}

}  // namespace
}  // namespace kiv::trackers
