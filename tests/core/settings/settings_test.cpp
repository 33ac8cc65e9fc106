/*
 * Checks the way from YAML text to the values the program runs on. load_config reads a file and
 * merges it over the built-in document, and read_settings turns a document into a typed record,
 * replacing what it cannot use. The two can differ: a port of 40000 stays in the document while
 * the record falls back to 51234. Tests of merging and warnings therefore go through a file, and
 * tests of single values often hand read_settings a document directly. The last tests follow the
 * log level from the document to the loggers, which are shared by the whole process.
 */
#include "core/settings/settings.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/logging.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::core {
namespace {
namespace fs = std::filesystem;

// The defaults as compact JSON text. Comparing text also fixes the order of the keys and the form
// of numbers, so 45.0 and 45 are different here. A changed default has to be changed in this text
// and in the shipped settings file as well.
constexpr const char* BUILT_IN =
    R"({"dns_port":51234,"proxy_port":51235,"dashboard_port":8000,)"
    R"("upstream_doh":"https://1.1.1.1/dns-query",)"
    R"("upstream_doh_fallbacks":["https://9.9.9.9/dns-query"],"event_retention_days":14,)"
    R"("browser_protection":{"auto_enable":true},)"
    R"("performance":{"log_level":"INFO","event_flush_seconds":45.0,"event_queue_max":2000,)"
    R"("doh_timeout_seconds":2.5,"dns_cache_ttl_seconds":60,"ui_poll_seconds":30,)"
    R"("ui_poll_hidden_seconds":90,"look_cap_per_min":8,"proxy_relay_threads":4,)"
    R"("pause_hold_seconds":0.05},)"
    R"("threat_feed_refresh_hours":6,"blocklist_refresh_hours":48,"scamadviser_api_key":"",)"
    R"("hold":{},"sealed_box_entropy":"MoxTrellisW.k7"})";

// Each call replaces the same file, so a text must be loaded before the next one is written. A
// failed write is reported, but the path is still returned and the caller goes on.
fs::path write_settings(const std::string& text) {
    const fs::path path = test::scratch_dir() / "settings.yaml";
    EXPECT_TRUE(write_file_atomic(path, text).ok());
    return path;
}

// The config read from `text` through an explicit path.
EngineConfig from_file(const std::string& text) {
    // Loading is expected to succeed for whatever text is given, even text that is not valid YAML.
    // Failure is kept for a file that cannot be found or read; bad contents lead to built-in
    // values instead.
    const ConfigLoad load = load_config(write_settings(text));
    EXPECT_TRUE(load.ok) << load.error;
    return load.config;
}

TEST(Settings, DefaultsAreTheBuiltInTable) {
    EXPECT_EQ(default_config().dump(), BUILT_IN);
    // Each call gives its own copy.
    Json changed = default_config();
    // One change is at the top and the next inside a nested mapping, so a copy that shared its
    // inner objects would show up in the check that follows.
    changed["dns_port"] = 1;
    changed["performance"]["log_level"] = "DEBUG";
    EXPECT_EQ(default_config().dump(), BUILT_IN);
}

// The shipped file is merged over the defaults before the comparison. A value that differs or a
// key that is added fails here, but a key missing from the file goes unnoticed, because the
// default fills it in.
TEST(Settings, ShippedFileMatchesTheDefaults) {
    const ConfigLoad load =
        load_config(fs::path(KIV_FIXTURES) / ".." / ".." / "config" / "settings.yaml");
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.config.document.dump(), BUILT_IN);
}

// Called without a path, load_config returns the config itself and no error state, since having no
// settings file is an ordinary situation.
TEST(Settings, NoSettingsFileGivesTheDefaults) {
    ASSERT_FALSE(fs::exists(config_path()));
    const EngineConfig config = load_config();
    EXPECT_EQ(config.document.dump(), BUILT_IN);
    EXPECT_EQ(config.document.at("dns_port"), 51234);
    EXPECT_EQ(config.document.at("performance").at("event_queue_max"), 2000);
}

// A key from the file replaces the whole built-in value, so an empty browser_protection loses its
// auto_enable in the document. The performance section is the exception and is merged key by key.
// Text that gives no usable mapping changes nothing, and in the two-document case neither document
// is used, not even the first.
TEST(Settings, MergesTheFileOverTheDefaults) {
    struct Case {
        const char* name;
        std::string text;
        Json changes;  // top-level keys that differ from the defaults
    };
    // The expected sections start from the built-in one, because the keys the file does not
    // mention must survive the merge.
    Json debug_performance = default_config().at("performance");
    debug_performance["log_level"] = "DEBUG";
    Json tuned_performance = default_config().at("performance");
    tuned_performance["event_queue_max"] = 50;
    // A key the built-in section does not have is still carried into the merged document, after
    // the known ones.
    tuned_performance["extra"] = "kept";
    const Case cases[] = {
        {"only performance.log_level",
         "performance:\n  log_level: DEBUG\n",
         {{"performance", debug_performance}}},
        {"empty browser_protection",
         "browser_protection: {}\n",
         {{"browser_protection", Json::object()}}},
        {"a YAML list", "- dns_port\n- 1\n", Json::object()},
        {"a bare word", "hello\n", Json::object()},
        {"an empty file", "", Json::object()},
        {"white space only", " \n\t\n", Json::object()},
        {"comments only", "# nothing set\n", Json::object()},
        {"null document", "~\n", Json::object()},
        {"an empty mapping", "{}\n", Json::object()},
        {"unparsable", "dns_port: [1\n", Json::object()},
        {"two documents", "dns_port: 1\n---\nproxy_port: 2\n", Json::object()},
        {"an object tag", "dns_port: !!shell/run ls\n", Json::object()},
        {"not UTF-8", "dns_port: \xff\n", Json::object()},
        {"top-level keys replace whole, new keys are added",
         "hold:\n  quiet_mode_default: strict\n"
         "upstream_doh_fallbacks: []\n"
         "browser_protection: false\n"
         "categories: {ads: true}\n",
         {{"hold", {{"quiet_mode_default", "strict"}}},
          {"upstream_doh_fallbacks", Json::array()},
          {"browser_protection", false},
          {"categories", {{"ads", true}}}}},
        {"performance merged key by key",
         "performance: {event_queue_max: 50, extra: kept}\n",
         {{"performance", tuned_performance}}},
        {"performance not a mapping",
         "performance: fast\ndns_port: 40000\n",
         {{"dns_port", 40000}}},
        {"performance empty", "performance: {}\nproxy_port: 40001\n", {{"proxy_port", 40001}}},
        {"performance null", "performance:\n", Json::object()},
        {"a document indented as a whole",
         "  dns_port: 40002\n  hold: {}\n",
         {{"dns_port", 40002}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json expected = default_config();
        // Assigning to a key that exists keeps its place, and a new key goes to the end. The
        // comparison is by text, so the merge under test has to leave the keys in that same order.
        for (const auto& [key, value] : c.changes.items()) expected[key] = value;
        EXPECT_EQ(from_file(c.text).document.dump(), expected.dump());
    }
}

// The lines after "Settings file PATH: " of the settings warnings in `text`.
std::vector<std::string> settings_warnings(const std::string& text, const fs::path& path) {
    // The path is part of the prefix, so lines from other loggers or about other files are not
    // counted.
    const std::string prefix = "[WARNING] settings: Settings file " + path.string() + ": ";
    std::vector<std::string> found;
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        const std::size_t start = at + prefix.size();
        // Takes the text up to the end of the line. If the line has no end, the length becomes
        // very large and substr stops at the end of the text by itself.
        found.push_back(text.substr(start, text.find('\n', start) - start));
    }
    return found;
}

// Fixes the full wording of the warnings, since they are what a user has to find a mistake in the
// file. A line gives the key with its section, the value, the reason and what is used instead.
// Values are shown as JSON, so the text "50000" can be told from the number and 8000.0 from 8000.
// The value of sealed_box_entropy is not repeated in its line.
TEST(Settings, NamesWhatItCannotUseInAWarningLine) {
    struct Case {
        std::string text;
        std::vector<std::string> warnings;
    };
    // Ends the warnings that concern the file as a whole, where nothing in it could be used, as
    // opposed to those that replace a single key.
    const std::string built_in = "; using the built-in settings";
    // A text with several mistakes gets one line for each, and its good values go unmentioned: in
    // the case with four performance keys, the timeout of 4 is fine and three lines are expected.
    const Case cases[] = {
        {"dns_port: 70000\n", {"dns_port: 70000 is not a port from 49152 to 65535; using 51234"}},
        {"proxy_port: \"50000\"\n",
         {"proxy_port: \"50000\" is not a port from 49152 to 65535; using 51235"}},
        {"dashboard_port: 8000.0\n",
         {"dashboard_port: 8000.0 is not a port from 1 to 65535; using 8000"}},
        {"block_page_port: -1\n", {"block_page_port: -1 is not a port from 0 to 65535; using 80"}},
        {"proxy_allowed_targets: [10.0.0.2, 5]\n",
         {"proxy_allowed_targets: the entry 5 is not text; using the list without it"}},
        {"proxy_allowed_targets: 10.0.0.2\n",
         {"proxy_allowed_targets: \"10.0.0.2\" is not a list; using none"}},
        {"performance: fast\n",
         {"performance: \"fast\" is not a mapping; using the built-in performance settings"}},
        {"performance:\n  log_level: chatty\n  event_flush_seconds: 0\n"
         "  event_queue_max: 2.5\n  doh_timeout_seconds: 4\n",
         {"performance.log_level: \"chatty\" names no level (DEBUG, INFO, WARNING or ERROR); "
          "using INFO",
          "performance.event_flush_seconds: 0 is not a number above 0; using 45.0",
          "performance.event_queue_max: 2.5 is not a whole number above 0; using 2000"}},
        {"performance: {proxy_relay_threads: 0}\n",
         {"performance.proxy_relay_threads: 0 is not a whole number above 0; using 4"}},
        {"performance: {log_level: 5}\n",
         {"performance.log_level: 5 names no level (DEBUG, INFO, WARNING or ERROR); using INFO"}},
        {"browser_protection: false\n",
         {"browser_protection: false is not a mapping; using auto_enable true"}},
        {"browser_protection: {auto_enable: maybe}\n",
         {"browser_protection.auto_enable: \"maybe\" is not true or false; using true"}},
        {"hold: [strict]\n", {"hold: [\"strict\"] is not a mapping; using no quiet mode default"}},
        {"hold: {quiet_mode_default: 3}\n", {"hold.quiet_mode_default: 3 is not text; using none"}},
        {"sealed_box_entropy: 7\n",
         {"sealed_box_entropy: the value is not text; using the built-in label"}},
        {"upstream_doh: [a]\n",
         {"upstream_doh: [\"a\"] is not text; using https://1.1.1.1/dns-query"}},
        {"upstream_doh_fallbacks: https://b.example/q\n",
         {"upstream_doh_fallbacks: \"https://b.example/q\" is not a list; using "
          "https://9.9.9.9/dns-query"}},
        {"upstream_doh_fallbacks: [{}]\n",
         {"upstream_doh_fallbacks: the first entry {} is not text; using "
          "https://9.9.9.9/dns-query"}},
        {"sealed_box_entropy: ''\n",
         {"sealed_box_entropy: the value is empty; using the built-in label"}},
        {"witness: include\n",
         {"witness: \"include\" is not a mapping; using the built-in witness settings"}},
        {"witness: {network_include: 1}\n",
         {"witness.network_include: 1 is not true or false; using false"}},
        {"witness: {transparency_log_url: ''}\n",
         {"witness.transparency_log_url: \"\" is not an address; using "
          "https://rekor.sigstore.dev"}},
        {"local_model: /opt/llama\n",
         {"local_model: \"/opt/llama\" is not a mapping; using no local model"}},
        {"local_model: {tool_path: llama-cli, model_path: [m]}\n",
         {"local_model.tool_path: \"llama-cli\" is not an absolute path; using no local model",
          "local_model.model_path: [\"m\"] is not an absolute path; using no local model"}},
        {"dns_port: [1\n",
         {"the file is not valid YAML (error at line 2, column 1: end of sequence flow not "
          "found)" +
          built_in}},
        {"dns_port: 1\n---\nproxy_port: 2\n",
         {"the file is not valid YAML (more than one document; the second begins on line 3)" +
          built_in}},
        {"- dns_port\n- 1\n", {"the file is not a mapping of settings" + built_in}},
        {"hello\n", {"the file is not a mapping of settings" + built_in}},
        // Nothing wrong: nothing named.
        {"", {}},
        {"# nothing set\n", {}},
        {"~\n", {}},
        {"{}\n", {}},
        {"dns_port:\nhold:\nperformance:\n", {}},
        {"dns_port: 50000\nhold: {quiet_mode_default: ''}\ncategories: {ads: true}\n", {}},
        {"upstream_doh_fallbacks: []\n", {}},
    };
    const fs::path path = test::scratch_dir() / "settings.yaml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new capture for each case keeps the lines of earlier loads out of the comparison.
        test::LogCapture logs;
        EXPECT_EQ(write_settings(c.text), path);
        EXPECT_TRUE(load_config(path).ok);
        EXPECT_EQ(settings_warnings(logs.text(), path), c.warnings);
    }
    // Readers that load the same file again and again do not repeat its warnings; a new text
    // of the file is named again.
    const std::pair<const char*, std::size_t> loads[] = {
        {"dns_port: 0\n", 1}, {"dns_port: 0\n", 0}, {"dns_port: -1\n", 1}};
    // The rows depend on their order. The first load of port 0 is named, the same text again is
    // silent, and -1 is named although it leads to the same built-in port. Each round has a new
    // capture, so the silence comes from the loader remembering the text.
    for (const auto& [text, lines] : loads) {
        SCOPED_TRACE(text);
        test::LogCapture logs;
        write_settings(text);
        EXPECT_TRUE(load_config(path).ok);
        EXPECT_EQ(settings_warnings(logs.text(), path).size(), lines);
    }
}

// Values a careless or hostile file sets: each is named in exactly one line with its key, and
// the record holds the value the line says is used.
TEST(Settings, PutsRightWhatItCannotTakeAndSaysWhatItUsed) {
    // The used text serves twice: it is what the warning must end with and what the field must
    // hold. Since the fields have different types, each case brings a function that turns its own
    // field into text.
    struct Case {
        std::string text;
        std::string key;
        std::string used;
        std::function<std::string(const Settings&)> field;
    };
    // Writes a number the way the warning does, so 48 becomes "48.0"; std::to_string would give
    // "48.000000" and never match. The cases hold this function by reference, so it has to be
    // declared before them and outlive them.
    const auto text_of = [](double number) { return Json(number).dump(); };
    // There are two ways to replace a value. One that is too large or too small can be moved to
    // the nearest limit: 9000 days become 365, 0 days become 1 and 0.01 hours become 1.0. One that
    // makes no sense for its key goes back to the built-in value, as -3 hours become 6.0 and a
    // port of 53 becomes 51235. A new limit needs a case here that shows which of the two applies.
    const Case cases[] = {
        {"dns_port: 46060\n", "dns_port", "51234",
         [](const Settings& s) { return std::to_string(s.dns_port); }},
        {"proxy_port: 53\n", "proxy_port", "51235",
         [](const Settings& s) { return std::to_string(s.proxy_port); }},
        {"upstream_doh: \"http://doh.example/dns-query\"\n", "upstream_doh",
         "https://1.1.1.1/dns-query",
         [](const Settings& s) { return s.upstream_doh_endpoints[0]; }},
        {"upstream_doh_fallbacks: [\"http://10.0.0.1/dns-query\"]\n", "upstream_doh_fallbacks",
         "https://9.9.9.9/dns-query",
         [](const Settings& s) { return s.upstream_doh_endpoints[1]; }},
        {"rdap_bootstrap_url: \"file:///etc/passwd\"\n", "rdap_bootstrap_url",
         "https://data.iana.org/rdap/dns.json",
         [](const Settings& s) { return s.outside.rdap_bootstrap_url; }},
        {"reputation_api_url: \"http://169.254.169.254/\"\n", "reputation_api_url",
         "https://api.scamadviser.cloud",
         [](const Settings& s) { return s.outside.reputation_api_url; }},
        {"witness: {transparency_log_url: \"http://rekor.example\"}\n",
         "witness.transparency_log_url", "https://rekor.sigstore.dev",
         [](const Settings& s) { return s.witness.transparency_log_url; }},
        {"favicon_url: \"gopher://icons.example\"\n", "favicon_url", "https://icons.duckduckgo.com",
         [](const Settings& s) { return s.outside.favicon_url; }},
        {"favicon_fallback_url: \"http://127.0.0.1@icons.example/\"\n", "favicon_fallback_url",
         "https://www.google.com",
         [](const Settings& s) { return s.outside.favicon_fallback_url; }},
        {"event_retention_days: 0\n", "event_retention_days", "1",
         [](const Settings& s) { return std::to_string(s.event_retention_days); }},
        {"event_retention_days: -5\n", "event_retention_days", "1",
         [](const Settings& s) { return std::to_string(s.event_retention_days); }},
        {"event_retention_days: 9000\n", "event_retention_days", "365",
         [](const Settings& s) { return std::to_string(s.event_retention_days); }},
        {"threat_feed_refresh_hours: -3\n", "threat_feed_refresh_hours", "6.0",
         [&](const Settings& s) { return text_of(s.threat_feed_refresh_hours); }},
        {"blocklist_refresh_hours: often\n", "blocklist_refresh_hours", "48.0",
         [&](const Settings& s) { return text_of(s.blocklist_refresh_hours); }},
        {"blocklist_refresh_hours: 0.01\n", "blocklist_refresh_hours", "1.0",
         [&](const Settings& s) { return text_of(s.blocklist_refresh_hours); }},
        {"blocklist_mode: turbo\n", "blocklist_mode", "fast",
         [](const Settings& s) { return s.blocklist_mode; }},
        {"performance: {proxy_relay_threads: 100000}\n", "performance.proxy_relay_threads", "32",
         [](const Settings& s) { return std::to_string(s.performance.proxy_relay_threads); }},
        {"performance: {doh_timeout_seconds: 100000}\n", "performance.doh_timeout_seconds", "30.0",
         [&](const Settings& s) { return text_of(s.performance.doh_timeout_seconds); }},
        {"performance: {pause_hold_seconds: 5}\n", "performance.pause_hold_seconds", "0.5",
         [&](const Settings& s) { return text_of(s.performance.pause_hold_seconds); }},
        {"doh_extra_ca_file: /nowhere/ca.pem\n", "doh_extra_ca_file", "no extra CA",
         [](const Settings& s) {
             // An empty path means that no extra file is used. It is turned into the words of the
             // warning so that the same comparison works for this case.
             return s.doh_extra_ca_file.empty() ? "no extra CA" : s.doh_extra_ca_file;
         }},
        {"notifications: {desktop: sometimes}\n", "notifications.desktop", "true",
         [](const Settings& s) { return s.notifications_desktop ? "true" : "false"; }},
    };
    const fs::path path = test::scratch_dir() / "settings.yaml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::LogCapture logs;
        const EngineConfig config = from_file(c.text);
        const std::vector<std::string> lines = settings_warnings(logs.text(), path);
        // Stops the test if the count is wrong, because the lines below read the first element and
        // an empty list has none.
        ASSERT_EQ(lines.size(), 1u) << logs.text();
        // The colon belongs to the check: without it, a warning about a longer key that begins
        // with the same letters would pass.
        EXPECT_TRUE(lines[0].starts_with(c.key + ": ")) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("; using " + c.used)) << lines[0];
        // Ties the message to the record, so a warning cannot name one value while the program
        // runs on another.
        EXPECT_EQ(c.field(config.settings), c.used);
    }
}

// The misspelled keys carry values that would be usable under the right name, such as port 50000,
// so falling back to the built-in port proves that the suggestion is only named and not applied.
// For a key inside a section, the warning shows the section with the wrong key but not with the
// suggested one.
TEST(Settings, AnUnknownKeyIsNamedWithTheNearestKnownOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"dns_prot: 50000\n", "dns_prot: is not a known key (the nearest is dns_port)"},
        {"upstream_dho: https://a.example/q\n",
         "upstream_dho: is not a known key (the nearest is upstream_doh)"},
        {"blocklist_refresh_hour: 12\n",
         "blocklist_refresh_hour: is not a known key (the nearest is blocklist_refresh_hours)"},
        {"performance: {proxy_relay_thread: 2}\n",
         "performance.proxy_relay_thread: is not a known key (the nearest is "
         "proxy_relay_threads)"},
        {"witness: {networkinclude: true}\n",
         "witness.networkinclude: is not a known key (the nearest is network_include)"},
    };
    const fs::path path = test::scratch_dir() / "settings.yaml";
    for (const auto& [text, warning] : cases) {
        SCOPED_TRACE(text);
        test::LogCapture logs;
        const EngineConfig config = from_file(text);
        // The whole list is compared, so a second warning about the same key would fail as well.
        EXPECT_EQ(settings_warnings(logs.text(), path),
                  std::vector<std::string>{std::string(warning) + "; using nothing from it"});
    }
    // A typo sets nothing: the value stays the built-in one.
    EXPECT_EQ(from_file("dns_prot: 50000\n").settings.dns_port, DEFAULT_DNS_PORT);
}

// Outside services are reached over https; plain http only to this PC, where tests run fakes.
TEST(Settings, OutsideAddressesAreHttpsOrHttpToThisPc) {
    const std::string built_in = "https://api.scamadviser.cloud";
    const std::pair<std::string, std::string> cases[] = {
        {"https://rep.example/v1", "https://rep.example/v1"},
        {"HTTPS://rep.example", "HTTPS://rep.example"},
        {"http://127.0.0.1:9", "http://127.0.0.1:9"},
        {"http://127.8.0.1/x", "http://127.8.0.1/x"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"http://localhost:8080", "http://localhost:8080"},
        {"http://localhost.rep.example/", built_in},
        {"http://127.0.0.1.rep.example/", built_in},
        {"http://127.0.0.1@rep.example/", built_in},
        {"http://[::2]/", built_in},
        {"http://10.0.0.1/", built_in},
        {"https://", built_in},
        {"ftp://rep.example/", built_in},
        {"rep.example", built_in},
    };
    for (const auto& [url, used] : cases) {
        SCOPED_TRACE(url);
        // The document holds just this one key; read_settings copes with the others being absent.
        EXPECT_EQ(read_settings({{"reputation_api_url", url}}).outside.reputation_api_url, used);
    }
}

// The level is written in lower case to show that case does not matter. The two checks before the
// loggers are set up show that giving one performance key leaves its neighbours at their built-in
// values.
TEST(Settings, OnlyPerformanceDebugLetsTheNetworkLoggersFollow) {
    const EngineConfig config = from_file("performance:\n  log_level: debug\n");
    EXPECT_EQ(config.settings.performance.event_flush_seconds, 45.0);
    EXPECT_EQ(config.settings.performance.look_cap_per_min, 8);
    // Changes loggers that outlive this test, so a test that depends on levels has to configure
    // them itself.
    configure_logging(config);
    EXPECT_EQ(log::get("dns_resolver")->level(), spdlog::level::debug);
    EXPECT_EQ(log::get("proxy")->level(), spdlog::level::debug);
}

// A caller that names a file wants that file, so its absence is an error here, while a missing
// default file is not. The returned config is still complete and holds the built-in values, which
// lets the caller report the error and carry on.
TEST(Settings, AnExplicitPathMustBeThere) {
    const fs::path missing = test::scratch_dir() / "nowhere" / "settings.yaml";
    const ConfigLoad gone = load_config(missing);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, "Settings file not found: " + missing.string());
    EXPECT_EQ(gone.config.document.dump(), BUILT_IN);

    const fs::path folder = test::scratch_dir() / "a-folder.yaml";
    // A folder with the file's name exists but cannot be read as a file, which leads to the second
    // message instead of "not found".
    ASSERT_TRUE(make_private_dirs(folder));
    const ConfigLoad unreadable = load_config(folder);
    EXPECT_FALSE(unreadable.ok);
    EXPECT_EQ(unreadable.error, "Could not read settings file: " + folder.string());

    // Present but empty is not an error: it gives the defaults.
    const ConfigLoad empty = load_config(write_settings(""));
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.config.document.dump(), BUILT_IN);
}

// Gives read_settings values directly, which also reaches shapes that are awkward to write in
// YAML. Whatever is wrong with one key, the result is a full record with usable values.
TEST(Settings, ReadersFallBackOnAWrongShape) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* key;
        Json value;
        int dns_port;
        bool auto_enable;
        std::optional<std::string> quiet_mode;
        std::string entropy;
    };
    const std::optional<std::string> none;
    const std::string built_in_label = "MoxTrellisW.k7";
    // Each row changes one key and the loop checks four fields, so a wrong value must not disturb
    // its neighbours. A port has to be an integer: 50000.0 is refused although it is whole. An
    // empty quiet mode means none, and an empty entropy text brings back the built-in label, not
    // an empty one.
    const Case cases[] = {
        {"dns_port", 50000, 50000, true, none, built_in_label},
        {"dns_port", "50000", 51234, true, none, built_in_label},
        {"dns_port", 50000.0, 51234, true, none, built_in_label},
        {"dns_port", 70000, 51234, true, none, built_in_label},
        {"dns_port", 0, 51234, true, none, built_in_label},
        {"dns_port", true, 51234, true, none, built_in_label},
        {"browser_protection", {{"auto_enable", false}}, 51234, false, none, built_in_label},
        {"browser_protection", Json::object(), 51234, true, none, built_in_label},
        {"browser_protection", false, 51234, true, none, built_in_label},
        {"browser_protection", {{"auto_enable", "no"}}, 51234, true, none, built_in_label},
        {"hold", {{"quiet_mode_default", "strict"}}, 51234, true, "strict", built_in_label},
        {"hold", {{"quiet_mode_default", ""}}, 51234, true, none, built_in_label},
        {"hold", {{"quiet_mode_default", 3}}, 51234, true, none, built_in_label},
        {"hold", "strict", 51234, true, none, built_in_label},
        {"sealed_box_entropy", "other", 51234, true, none, "other"},
        {"sealed_box_entropy", "", 51234, true, none, built_in_label},
        {"sealed_box_entropy", 7, 51234, true, none, built_in_label},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        Json document = default_config();
        // Replaces the whole value without the merge that load_config does, so a section can
        // arrive here with keys missing.
        document[c.key] = c.value;
        const Settings settings = read_settings(document);
        EXPECT_EQ(settings.dns_port, c.dns_port);
        EXPECT_EQ(settings.browser_protection_auto_enable, c.auto_enable);
        EXPECT_EQ(settings.hold_quiet_mode_default, c.quiet_mode);
        EXPECT_EQ(settings.sealed_box_entropy, c.entropy);
    }
    // An empty document shows that read_settings has its own fallbacks and does not rely on having
    // been given the merged defaults.
    const Settings bare = read_settings(Json::object());
    EXPECT_EQ(bare.proxy_port, 51235);
    EXPECT_EQ(bare.dashboard_port, 8000);
    EXPECT_TRUE(bare.browser_protection_auto_enable);

    Json tuned = default_config();
    // The section is replaced as a whole with mostly unusable values. Two are taken: 500.0 is
    // accepted as the count 500, unlike a port written that way, and the integer 4 is read as 4.0
    // seconds. The rest go back to the built-in values: not a number, zero, negative, a fraction
    // where a whole number is needed, and true, which does not count as 1.
    tuned["performance"] = {
        {"log_level", 5},
        {"event_flush_seconds", nan},
        {"event_queue_max", 500.0},
        {"doh_timeout_seconds", 4},
        {"dns_cache_ttl_seconds", 0},
        {"ui_poll_seconds", 2.5},
        {"ui_poll_hidden_seconds", true},
        {"look_cap_per_min", -3},
        {"proxy_relay_threads", 0},
    };
    const PerformanceSettings p = read_settings(tuned).performance;
    EXPECT_EQ(p.log_level, "INFO");
    EXPECT_EQ(p.event_flush_seconds, 45.0);
    EXPECT_EQ(p.event_queue_max, 500);
    EXPECT_EQ(p.doh_timeout_seconds, 4.0);
    EXPECT_EQ(p.dns_cache_ttl_seconds, 60);
    EXPECT_EQ(p.ui_poll_seconds, 30);
    EXPECT_EQ(p.ui_poll_hidden_seconds, 90);
    EXPECT_EQ(p.look_cap_per_min, 8);
    EXPECT_EQ(p.proxy_relay_threads, 4);
    // With text in place of the section there are no keys to look at, so the built-in count
    // returns instead of the 500 from before.
    tuned["performance"] = "fast";
    EXPECT_EQ(read_settings(tuned).performance.event_queue_max, 2000);
}

// An address that is blank after trimming is treated like one that was not given, and so is a
// value that is not text. The favicon address is compared with the record read from the defaults,
// so this test need not change when that address does.
TEST(Settings, OutsideServicesFallBackToTheBuiltInAddresses) {
    const OutsideServices built_in = read_settings(default_config()).outside;
    EXPECT_EQ(built_in.reputation_key, "");
    EXPECT_EQ(built_in.rdap_bootstrap_url, "https://data.iana.org/rdap/dns.json");
    EXPECT_EQ(built_in.reputation_api_url, "https://api.scamadviser.cloud");

    Json config = default_config();
    // Key and address are treated differently: the spaces around the key stay in the record, while
    // those around the address in the next line are removed.
    config["scamadviser_api_key"] = " k ";
    config["rdap_bootstrap_url"] = " https://rdap.test/dns.json ";
    config["reputation_api_url"] = "  ";
    config["favicon_url"] = 7;
    const OutsideServices set = read_settings(config).outside;
    EXPECT_EQ(set.reputation_key, " k ") << "the look itself trims and checks the key";
    EXPECT_EQ(set.rdap_bootstrap_url, "https://rdap.test/dns.json");
    EXPECT_EQ(set.reputation_api_url, built_in.reputation_api_url);
    EXPECT_EQ(set.favicon_url, built_in.favicon_url);
}

// Including the network takes a real YAML true. The quoted "true" is text and leaves it off, as do
// an empty section and a list in place of the section. The log address is judged separately, so it
// can be set while the switch stays off, and plain http is accepted for 127.0.0.1.
TEST(Settings, WitnessIncludeStaysOffUnlessTurnedOn) {
    struct Case {
        const char* text;
        bool network_include;
        const char* transparency_log_url;
    };
    const Case cases[] = {
        {"dns_port: 40000\n", false, "https://rekor.sigstore.dev"},
        {"witness:\n", false, "https://rekor.sigstore.dev"},
        {"witness: {network_include: true}\n", true, "https://rekor.sigstore.dev"},
        {"witness: {network_include: \"true\"}\n", false, "https://rekor.sigstore.dev"},
        {"witness:\n  network_include: false\n  transparency_log_url: http://127.0.0.1:9\n", false,
         "http://127.0.0.1:9"},
        {"witness: {transparency_log_url: [x]}\n", false, "https://rekor.sigstore.dev"},
        {"witness: [true]\n", false, "https://rekor.sigstore.dev"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const WitnessSettings witness = from_file(c.text).settings.witness;
        EXPECT_EQ(witness.network_include, c.network_include);
        EXPECT_EQ(witness.transparency_log_url, c.transparency_log_url);
    }
    // The built-in document has no witness section, so this also covers the case where the key is
    // absent.
    EXPECT_FALSE(read_settings(default_config()).witness.network_include);
}

// A relative path would point to a different file depending on the folder the program was started
// from, so it is dropped. The two paths are judged one by one: "./llama-cli" is refused while the
// absolute model path beside it is kept.
TEST(Settings, LocalModelFilesAreTakenOnlyAsAbsolutePaths) {
    struct Case {
        Json section;
        std::string tool, model;
    };
    // The helper gives the path the form that the running system calls absolute. On Windows
    // "/opt/llama" alone does not qualify, because it names no drive.
    const std::string tool = test::absolute_path("/opt/llama/llama-cli");
    const std::string model = test::absolute_path("/opt/models/m.gguf");
    const std::string top_model = test::absolute_path("/m.gguf");
    const Case cases[] = {
        {nullptr, "", ""},
        {Json::object(), "", ""},
        {{{"tool_path", tool}, {"model_path", model}}, tool, model},
        {{{"tool_path", "llama-cli"}, {"model_path", "models/m.gguf"}}, "", ""},
        {{{"tool_path", "./llama-cli"}, {"model_path", top_model}}, "", top_model},
        {{{"tool_path", 5}, {"model_path", ""}}, "", ""},
        {"/opt/llama", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.dump());
        Json config = default_config();
        // The null row stands for a file without this section, so the key is not added at all.
        if (!c.section.is_null()) config["local_model"] = c.section;
        const LocalModelFiles files = read_settings(config).local_model;
        // An empty path is how the record says that the file is not set.
        EXPECT_EQ(files.tool, fs::path(c.tool));
        EXPECT_EQ(files.model, fs::path(c.model));
    }
}

// The first endpoint is the primary and the second, if there is one, the fallback. An empty list
// is a deliberate choice and leaves the primary alone, while a missing, null or wrongly shaped
// list brings back the built-in fallback. Only the first entry of a longer list is taken, so
// b.example and c.example give b.example.
TEST(Settings, UpstreamEndpointsKeepAnEmptyFallbackListEmpty) {
    const std::string primary = "https://1.1.1.1/dns-query";
    const std::string fallback = "https://9.9.9.9/dns-query";
    struct Case {
        const char* text;
        std::vector<std::string> endpoints;
    };
    const Case cases[] = {
        {"dns_port: 40000\n", {primary, fallback}},
        {"upstream_doh_fallbacks: []\n", {primary}},
        {"upstream_doh: https://a.example/q\nupstream_doh_fallbacks: []\n",
         {"https://a.example/q"}},
        {"upstream_doh_fallbacks:\n", {primary, fallback}},
        {"upstream_doh_fallbacks: [https://b.example/q, https://c.example/q]\n",
         {primary, "https://b.example/q"}},
        {"upstream_doh_fallbacks: https://b.example/q\n", {primary, fallback}},
        {"upstream_doh_fallbacks: [7]\n", {primary, fallback}},
        {"upstream_doh: 7\n", {primary, fallback}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(from_file(c.text).settings.upstream_doh_endpoints, c.endpoints);
    }
    // With no keys at all the result is the same pair, so the fallback does not depend on the
    // default document being there.
    EXPECT_EQ(read_settings(Json::object()).upstream_doh_endpoints,
              (std::vector<std::string>{primary, fallback}));
}

// One setting drives three groups of loggers that follow it differently. DEBUG opens all of them.
// With any other level in the table, the network loggers stay at info and the HTTP loggers at
// warn, so ERROR quiets the root group only.
TEST(Settings, ConfigureLoggingSetsTheLevels) {
    using spdlog::level::level_enum;
    struct Case {
        Json log_level;
        level_enum root;
        level_enum network;  // dns_resolver and proxy
        level_enum http;     // the local API's server and access loggers
    };
    // The last two rows hold a level that is not known and one that is not text; both act as INFO.
    const Case cases[] = {
        {"INFO", level_enum::info, level_enum::info, level_enum::warn},
        {"DEBUG", level_enum::debug, level_enum::debug, level_enum::debug},
        {"debug", level_enum::debug, level_enum::debug, level_enum::debug},
        {"warning", level_enum::warn, level_enum::info, level_enum::warn},
        {"ERROR", level_enum::err, level_enum::info, level_enum::warn},
        {"chatty", level_enum::info, level_enum::info, level_enum::warn},
        {7, level_enum::info, level_enum::info, level_enum::warn},
    };
    // Loggers made before the levels change follow them as well as those made after.
    const auto kiv_logger = log::get("kiv");
    const auto proxy_logger = log::get("proxy");
    // The rows act on the same loggers one after another. The warning row follows two debug rows,
    // so it also shows that a level can be raised again and that nothing is left open from the row
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log_level.dump());
        Json config = default_config();
        config["performance"]["log_level"] = c.log_level;
        configure_logging(config);
        EXPECT_EQ(kiv_logger->level(), c.root);
        EXPECT_EQ(log::get("doh_client")->level(), c.root);
        EXPECT_EQ(proxy_logger->level(), c.network);
        EXPECT_EQ(log::get("dns_resolver")->level(), c.network);
        EXPECT_EQ(log::get(HTTP_SERVER_LOGGER)->level(), c.http);
        EXPECT_EQ(log::get(HTTP_ACCESS_LOGGER)->level(), c.http);
    }
}

// Checks written lines and not just level values. With the root at ERROR, an info line from
// dns_resolver and a warning from http_access must still come out, while a warning from kiv is
// dropped. A filter at the root level placed behind the loggers would swallow the first two and
// fail here, even with every logger's own level set correctly.
TEST(Settings, HeldLoggersWriteAtTheirOwnLevel) {
    Json config = default_config();
    config["performance"]["log_level"] = "ERROR";
    configure_logging(config);
    test::LogCapture capture;
    log::get("dns_resolver")->info("upstream answered");
    log::get("kiv")->warn("not shown");
    log::get(HTTP_ACCESS_LOGGER)->warn("GET /api/status 200");
    log::get("kiv")->error("shown");
    // The line is matched with its level name, logger name and line end, so a change in the log
    // format fails here as well.
    EXPECT_TRUE(capture.contains("[INFO] dns_resolver: upstream answered\n"));
    EXPECT_TRUE(capture.contains("[WARNING] http_access: GET /api/status 200\n"));
    EXPECT_TRUE(capture.contains("[ERROR] kiv: shown\n"));
    // This absence means something because the error from the same logger was captured just above,
    // which rules out a capture that misses that logger altogether.
    EXPECT_FALSE(capture.contains("not shown"));
}

}  // namespace
}  // namespace kiv::core
