/*
 * Pins the PAC script text, the cached unit that is handed to readers, and the routes the script
 * gives when it runs. The text tests build from one shared fixture and compare whole runs of
 * lines, because the order of the lines decides which one wins. The cache tests go through
 * bind_pac_source and rebuild_pac, which share state across the process. The last test runs the
 * same script in Node, so a script with the right text but broken JavaScript still fails.
 */
#include "core/trackers/pac/pac.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "common/json.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {

// Goes into the script unchanged as a regular expression alternation, so the text tests depend on
// the order of the words as well as on the words.
constexpr const char* HOST_WORDS =
    "analytics|metrics|telemetry|tracking|track|tracker|pixel|beacon|collect|stats|stat|trk|"
    "segment|tags|gtm|logger|events|event|measure|monit|probe|telem|marketing|affiliate|"
    "adserver|ingest";
constexpr const char* SHAPE_WORDS =
    "pixel|collect|beacon|tag|ads|telemetry|telem|metrics|track|analytics|ingest|stats|stat|trk|"
    "segment|logger|events|probe|monit";

// Each odd entry serves a case: " Blocked.Example. " needs trimming, lower case and its final dot
// removed; hotjar.com is both a tail and a rule; img.blocked.example lies under a rule;
// bad_name.example has an underscore; and two names sit under the cloudfront.net CDN.
PacInputs fixture_inputs() {
    PacInputs in;
    in.tails = {"doubleclick.net", "hotjar.com", "tracker.cloudfront.net"};
    in.extras = {"live.example", "bad_name.example", "img.blocked.example"};
    in.custom_rules = {" Blocked.Example. ", "hotjar.com", "rule.cloudfront.net"};
    in.host_words = HOST_WORDS;
    in.shape_words = SHAPE_WORDS;
    return in;
}

// Full inputs are passed to show that the disabled form ignores them. The digest covers every
// byte, so even a changed line ending fails.
TEST(PacScript, DisabledFormIsThreeLinesWithItsDigest) {
    const std::string text = build_pac_script(false, "127.0.0.1", 51235, fixture_inputs());
    EXPECT_EQ(text, "function FindProxyForURL(url, host) {\n  return \"DIRECT\";\n}\n");
    EXPECT_EQ(sha256_hex(text), "cd34950fb6bed124516cf48dedf25c1f0818c36b07ff8f7c2640fc6a9197a48d");
}

TEST(PacScript, EnabledFormLineByLine) {
    const std::string text = build_pac_script(true, "127.0.0.1", 51235, fixture_inputs());
    // The DIRECT after the semicolon is the browser's fallback when the proxy does not answer.
    const std::string water = "\"PROXY 127.0.0.1:51235; DIRECT\"";
    const std::string head =
        "function FindProxyForURL(url, host) {\n"
        "  host = (host || \"\").toLowerCase();\n"
        "  if (isPlainHostName(host) ||\n"
        "      host === \"127.0.0.1\" ||\n"
        "      host === \"localhost\" ||\n"
        "      host === \"::1\" ||\n"
        "      dnsDomainIs(host, \".local\")) {\n"
        "    return \"DIRECT\";\n"
        "  }\n";
    // The person's rules first, each with every name under it, before the CDN shortcuts.
    const std::string rule_lines =
        "  if (host === \"blocked.example\" || dnsDomainIs(host, \".blocked.example\")) return " +
        water + ";\n  if (host === \"hotjar.com\" || dnsDomainIs(host, \".hotjar.com\")) return " +
        water +
        ";\n  if (host === \"rule.cloudfront.net\" || dnsDomainIs(host, "
        "\".rule.cloudfront.net\")) return " +
        water +
        ";\n  if (host === \"akamaihd.net\" || dnsDomainIs(host, \".akamaihd.net\")) return "
        "\"DIRECT\";\n";
    // Compared from the first byte, so nothing can slip in between the local-host guard, the rules
    // and the first CDN line.
    EXPECT_EQ(text.substr(0, head.size() + rule_lines.size()), head + rule_lines);
    // A tail a rule already covers gets no second line.
    const std::string tail_lines =
        "  if (host === \"doubleclick.net\" || dnsDomainIs(host, \".doubleclick.net\")) return " +
        water +
        ";\n  if (host === \"tracker.cloudfront.net\" || dnsDomainIs(host, "
        "\".tracker.cloudfront.net\")) return " +
        water + ";\n";
    // In the fixture hotjar.com stands between these two tails, so a second line for it would
    // split the run and the search would fail.
    EXPECT_NE(text.find(tail_lines), std::string::npos);
    // The first and last occurrence being the same place means the host has exactly one line, the
    // one from the rule.
    EXPECT_EQ(text.find("host === \"hotjar.com\""), text.rfind("host === \"hotjar.com\""));
    // Extras, exact; one under a rule and an unsafe one left out.
    const std::string extra_lines = tail_lines + "  if (host === \"live.example\") return " +
                                    water + ";\n  var shapeRe = /" + SHAPE_WORDS + "/i;\n";
    // The run goes from the tails through the one surviving extra to the shape block, so any other
    // extra line would break it.
    EXPECT_NE(text.find(extra_lines), std::string::npos);
    EXPECT_EQ(text.find("img.blocked"), std::string::npos);
    EXPECT_EQ(text.find("bad_name"), std::string::npos);
    // The two expressions differ in strictness: shapeRe matches a word anywhere in the host, while
    // hostLabRe needs it bounded by a dot, a hyphen or an end of the name.
    const std::string end = std::string("  var hostLabRe = /(?:^|[.-])(") + HOST_WORDS +
                            ")(?:[.-]|$)/i;\n"
                            "  if (shapeRe.test(host) || hostLabRe.test(host)) {\n"
                            "    if (host.split(\".\").length >= 3) return " +
                            water + ";\n  }\n  return \"DIRECT\";\n}\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // 29 CDN lines, each ending in DIRECT.
    std::size_t cdn = 0;
    // Stepping one past each hit keeps the search from finding the same place again. Proxy lines
    // are not counted, because their DIRECT follows a semicolon inside the string and not
    // "return".
    for (std::size_t at = 0; (at = text.find("return \"DIRECT\";\n", at)) != std::string::npos;
         ++at)
        ++cdn;
    // The two extra returns are the local-host guard at the top and the last line of the function.
    EXPECT_EQ(cdn, 29u + 2u);
}

TEST(PacScript, TailsAreCappedAndIpv6ProxyIsBracketed) {
    PacInputs in;
    // Tails t0 to t899 go in and the cap of 800 keeps the first ones, so t799 is the last one
    // written and t800 the first one dropped. The IPv6 address needs brackets, or its colons would
    // run into the port's.
    for (int i = 0; i < 900; ++i) in.tails.push_back("t" + std::to_string(i) + ".example");
    const std::string text = build_pac_script(true, "::1", 4000, in);
    EXPECT_NE(text.find("\"PROXY [::1]:4000; DIRECT\""), std::string::npos);
    EXPECT_NE(text.find("\"t799.example\""), std::string::npos);
    EXPECT_EQ(text.find("\"t800.example\""), std::string::npos);
    // No word lists: no shape block.
    EXPECT_EQ(text.find("shapeRe"), std::string::npos);
}

// Holds only while no rebuild has put an enabled unit in place. The digest is the one of the
// disabled form above.
TEST(PacCache, BeforeAnyBuildReadersGetTheDisabledScript) {
    EXPECT_TRUE(
        verify_pac_body("function FindProxyForURL(url, host) {\n  return \"DIRECT\";\n}\n"));
    EXPECT_FALSE(verify_pac_body(""));
    const auto headers = pac_response_headers();
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0],
              (std::pair<std::string, std::string>{"Cache-Control", "no-cache, max-age=0"}));
    // The same digest as the third header, here inside double quotes that are part of the value.
    EXPECT_EQ(headers[1].second,
              "\"cd34950fb6bed124516cf48dedf25c1f0818c36b07ff8f7c2640fc6a9197a48d\"");
    EXPECT_EQ(headers[2].second,
              "cd34950fb6bed124516cf48dedf25c1f0818c36b07ff8f7c2640fc6a9197a48d");
}

TEST(PacCache, RebuildReadsTheBoundSourceAndSwapsTheUnitWhole) {
    bind_pac_source(fixture_inputs);
    const auto first = rebuild_pac("", 51235, true);
    EXPECT_EQ(first->proxy_host, "127.0.0.1");
    EXPECT_EQ(first->digest, sha256_hex(first->text));
    EXPECT_EQ(pac_bytes(), first->text);
    EXPECT_TRUE(verify_pac_body(first->text));
    EXPECT_FALSE(verify_pac_body(first->text + " "));
    EXPECT_EQ(rebuild_pac("127.0.0.1", 51235, true)->digest, first->digest);
    // A failing source leaves its lines out; the script is still built.
    bind_pac_source([]() -> PacInputs { throw std::runtime_error("gone"); });
    const auto bare = rebuild_pac("127.0.0.1", 51235, true);
    // The earlier build did have doubleclick.net, so this also shows that a failing source does
    // not bring back the previous inputs.
    EXPECT_EQ(bare->text.find("doubleclick"), std::string::npos);
    EXPECT_NE(bare->text.find("FindProxyForURL"), std::string::npos);
}

// Runs the script in Node's vm with the two PAC helpers stubbed, over a list of hosts.
std::optional<Json> run_in_node(const std::string& script, const std::vector<std::string>& hosts) {
    // Every failure on the way, from writing a file to a non-zero exit or unreadable output, comes
    // back as nullopt, so the caller checks once.
    const auto dir = test::scratch_dir();
    const auto pac = dir / "proxy.pac";
    const auto runner = dir / "run.js";
    const auto out = dir / "out.json";
    if (!write_file_atomic(pac, script).ok()) return std::nullopt;
    // The dnsDomainIs stub is a bare suffix test: "notblocked.example" does end in
    // "blocked.example", and only the leading dot the script passes keeps it out. Results are
    // keyed by the host as given, before the script lower-cases it.
    const std::string js = R"(
const fs = require('fs'), vm = require('vm');
const [pacPath, hostsJson, outPath] = process.argv.slice(2);
const ctx = {
  isPlainHostName: (h) => h.indexOf('.') < 0,
  dnsDomainIs: (h, d) => h.length >= d.length && h.substring(h.length - d.length) === d,
};
vm.createContext(ctx);
vm.runInContext(fs.readFileSync(pacPath, 'utf8'), ctx);
const out = {};
for (const h of JSON.parse(hostsJson)) out[h] = ctx.FindProxyForURL('https://' + h + '/', h);
fs.writeFileSync(outPath, JSON.stringify(out));
)";
    if (!write_file_atomic(runner, js).ok()) return std::nullopt;
    // The whole list travels as one JSON argument and the answer comes back through a file, so
    // nothing has to be parsed from the console.
    const std::string hosts_json = Json(hosts).dump();
    const platform::RunResult ran =
        platform::run({"node", runner.string(), pac.string(), hosts_json, out.string()});
    // A script that does not parse or that throws ends Node with a non-zero code and is caught
    // here.
    if (ran.exit_code != 0) return std::nullopt;
    const auto text = read_file(out);
    if (!text) return std::nullopt;
    return parse_json(*text);
}

TEST(PacScript, RoutesAsABrowserWouldInNodeVm) {
    // scripts/setup installs Node.js; a machine without it cannot show the script runs.
    ASSERT_EQ(system("command -v node >/dev/null 2>&1"), 0)
        << "node is not installed (scripts/setup installs nodejs)";
    const std::string script = build_pac_script(true, "127.0.0.1", 51235, fixture_inputs());
    const std::vector<std::string> hosts = {
        "doubleclick.net",
        "ad.doubleclick.net",
        "cdn.cloudfront.net",
        "tracker.cloudfront.net",
        "metrics.shop.example",
        "ads.example",
        "www.uploads.cdn.example",
        "shop.example",
        "blocked.example",
        "sub.blocked.example",
        "img.blocked.example",
        "rule.cloudfront.net",
        "a.rule.cloudfront.net",
        "www.hotjar.com",
        "notblocked.example",
        "localhost",
        "printer.local",
        "intranet",
        "LIVE.example",
    };
    const auto result = run_in_node(script, hosts);
    ASSERT_TRUE(result.has_value());
    const std::string proxy = "PROXY 127.0.0.1:51235; DIRECT";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"doubleclick.net", proxy},            // a tail
        {"ad.doubleclick.net", proxy},         // under a tail
        {"cdn.cloudfront.net", "DIRECT"},      // a named CDN
        {"tracker.cloudfront.net", "DIRECT"},  // the CDN line comes before the tail
        {"metrics.shop.example", proxy},       // a shape name of three labels
        {"ads.example", "DIRECT"},             // two labels never go by shape
        {"www.uploads.cdn.example", proxy},    // "ads" inside a longer label, four labels
        {"shop.example", "DIRECT"},
        {"blocked.example", proxy},      // a custom rule
        {"sub.blocked.example", proxy},  // covers what it covers in DNS and the proxy
        {"img.blocked.example", proxy},  // an extra under it
        {"rule.cloudfront.net", proxy},  // a rule wins over the CDN line
        {"a.rule.cloudfront.net", proxy},
        {"www.hotjar.com", proxy},         // a rule that is also a tail
        {"notblocked.example", "DIRECT"},  // the same letters, no dot before them
        {"localhost", "DIRECT"},
        {"printer.local", "DIRECT"},
        {"intranet", "DIRECT"},
        {"LIVE.example", proxy},  // the script lower-cases the host
    };
    // The key keeps the caller's spelling, so "LIVE.example" is looked up with its capitals
    // although the script compared it in lower case.
    for (const auto& [host, route] : expected) {
        SCOPED_TRACE(host);
        EXPECT_EQ((*result)[host], route);
    }
}

}  // namespace
}  // namespace kiv::trackers
