// The real `kiv` program as a child process over this test's data folder: its start lines, a
// second copy, the stop on a signal, the help, the safe-browse switch and the dashboard link.
// Every wait has a generous bound that only fails the test.
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "core/persist/secret_box.h"
#include "platform/atomic_file.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/kiv_program.h"
#include "support/offline_feeds.h"
#include "support/test_data.h"

namespace kiv {
namespace {

using test::Program;

// Splits text at newlines and drops whatever follows the last one, so "a\nb\nc" gives "a" and "b".
// A line that was cut off mid-write is therefore never judged. Empty lines are kept as "".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Holds every finished line of a program's output to the log form. regex_match must cover the
// whole line, so stray text before the date, or an empty line, fails. EXPECT lets one run name all
// the bad lines.
void expect_log_form(const std::string& output) {
    static const std::regex form(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[(DEBUG|INFO|WARNING|ERROR)\] [a-z_.]+: .+$)");
    for (const std::string& line : lines_of(output)) {
        // The dashboard link is for the person at the terminal, not a log line.
        if (line.starts_with("Open Kiv in a browser on this PC")) continue;
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    }
}

// The second copy is started once the first has said it is running, which settles which of the two
// is the first. The first is then checked again and stopped by signal.
TEST(KivProgram, StartsReportsReadyAndASecondCopyLeavesItAlone) {
    Program first({});
    ASSERT_TRUE(first.read_until(
        "Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n"))
        << first.output();
    EXPECT_NE(first.output().find("[INFO] kiv: Starting Kiv engine\n"), std::string::npos);
    // The ports are walked from 51234 and 51235 to free ones; another program may hold those.
    EXPECT_TRUE(std::regex_search(
        first.output(),
        std::regex(R"(\[INFO\] kiv: DNS on \d+, proxy on \d+ \(PAC on proxy port\)\n)")))
        << first.output();

    Program second({});
    // Nothing signals the second copy: it has to end by itself, and with status 0, because finding
    // Kiv already running is not an error.
    EXPECT_EQ(second.exit_status(), 0);
    EXPECT_NE(second.output().find("[INFO] kiv: Kiv already running in this session\n"),
              std::string::npos)
        << second.output();
    EXPECT_EQ(second.output().find("Starting Kiv engine"), std::string::npos);
    // A copy that printed this would have gone through a stop of services while the first still
    // needs them.
    EXPECT_EQ(second.output().find("Stopping services"), std::string::npos);
    EXPECT_TRUE(first.running());

    // SIGTERM is number 15, the number the shutdown line is checked for below.
    first.signal(SIGTERM);
    ASSERT_TRUE(first.read_until("[INFO] kiv: Kiv stopped. Normal browsing restored.\n"))
        << first.output();
    EXPECT_EQ(first.exit_status(), 0);
    EXPECT_NE(first.output().find("[INFO] kiv: Received signal 15, shutting down...\n"),
              std::string::npos);
    expect_log_form(first.output());
    expect_log_form(second.output());
}

TEST(KivProgram, InterruptAndLogOffStopItToo) {
    // Each signal gets its own program, since the one before has ended. SIGINT is what Ctrl+C
    // sends and SIGHUP what a closing terminal sends; the log line must carry the number that was
    // really sent.
    for (const int number : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        Program kiv({});
        ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
        kiv.signal(number);
        EXPECT_EQ(kiv.exit_status(), 0);
        EXPECT_NE(
            kiv.output().find("Received signal " + std::to_string(number) + ", shutting down..."),
            std::string::npos);
        EXPECT_NE(kiv.output().find("Kiv stopped. Normal browsing restored."), std::string::npos);
    }
}

TEST(KivProgram, OneSentinelAtATimeEndsWhenNoKivRuns) {
    // No engine has run over this data folder and Kiv's settings are off: nothing to guard.
    for (const char* word : {"--safe-browse", "safe-browse", "--SafeBrowse"}) {
        SCOPED_TRACE(word);
        // The three words are spellings of one switch, differing in dashes and letter case.
        // Splitting the errors off lets a failure show both streams apart.
        Program sentinel(KIV_BINARY, {word}, {.split_errors = true});
        EXPECT_EQ(sentinel.exit_status(), 0) << sentinel.output() << sentinel.errors();
        EXPECT_EQ(sentinel.output().find("Starting Kiv engine"), std::string::npos)
            << sentinel.output();
    }
}

// Upper-case OFF also shows that letter case does not matter. The "ok" lines are searched for
// rather than compared whole, so other lines may stand around them. The guardian call has words
// where its arguments should be usable, and must end with status 1.
TEST(KivProgram, ProtectionWordsAnswerWithoutAnEngine) {
    Program off({"OFF"});
    EXPECT_EQ(off.exit_status(), 0);
    EXPECT_NE(off.output().find("ok\n"), std::string::npos) << off.output();
    Program clear({"clear-stale"});
    EXPECT_EQ(clear.exit_status(), 0);
    EXPECT_NE(clear.output().find("ok\n"), std::string::npos) << clear.output();
    Program guardian({"guardian", "x", "127.0.0.1", "not-a-port", "8000"});
    EXPECT_EQ(guardian.exit_status(), 1);
}

// `kiv off` beside a running engine asks it, so the engine does not put its settings back.
TEST(KivProgram, OffAsksTheRunningEngineToTurnProtectionOff) {
    // The port is picked here and written into the settings, so the test's client and the program
    // agree on it without reading it from the output.
    const int port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(port, 0);
    const std::filesystem::path program =
        test::program_with_settings("dashboard_port: " + std::to_string(port) + "\n");
    ASSERT_FALSE(program.empty());
    // Both programs start from the same path and so read the same settings.
    Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Open Kiv in a browser")) << kiv.output();
    Program off(program, {"off"});
    EXPECT_EQ(off.exit_status(), 0);
    // Compared whole: an engine start line or any other extra output from `kiv off` would fail
    // here.
    EXPECT_EQ(off.output(),
              "ok\nThe running Kiv turned browser protection off; it stays off until you turn it "
              "on again.\n");
    test::ApiClient api(port);
    api.set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
    const test::ApiAnswer state = api.get("/api/browser-protection");
    EXPECT_EQ(state.status, 200);
    // The default is the opposite of what is expected, so an answer without "enabled" fails
    // instead of passing as off.
    EXPECT_EQ(state.json().value("enabled", true), false) << state.body;
    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

TEST(KivProgram, ReadsTheSettingsFileKivConfigNamesAndSaysWhatItCannotUse) {
    // The file lies in a folder of its own, which has to be made before the atomic write can put
    // anything there.
    const std::filesystem::path settings = test::scratch_dir() / "tree" / "settings.yaml";
    ASSERT_TRUE(make_private_dirs(settings.parent_path()));
    ASSERT_TRUE(
        write_file_atomic(settings, "dns_port: 70000\n" + std::string(test::OFFLINE_FEEDS_YAML))
            .ok());
    // 70000 lies above 65535, the highest port there is. The program must name the value, fall
    // back to 51234 and still reach its running line.
    Program kiv(KIV_BINARY, {}, {.environment = {{"KIV_CONFIG", settings.string()}}});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0);
    EXPECT_NE(
        kiv.output().find("[WARNING] settings: Settings file " + settings.string() +
                          ": dns_port: 70000 is not a port from 49152 to 65535; using 51234\n"),
        std::string::npos)
        << kiv.output();
    // Named once, however often the file is read.
    EXPECT_EQ(kiv.output().find("Settings file "), kiv.output().rfind("Settings file "));
}

// KIV_DATA names a plain file, so no folder can be used there. The program must still start and
// stop normally, with the signed event log off.
TEST(KivProgram, NamesAnUnusableDataFolderOnceAndRunsOn) {
    const std::filesystem::path file = test::scratch_dir() / "not-a-folder";
    ASSERT_TRUE(write_file_atomic(file, "x").ok());
    Program kiv(KIV_BINARY, {}, {.environment = {{"KIV_DATA", file.string()}}});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0);
    const std::string line = "[ERROR] app_state: The data folder " + file.string() +
                             " cannot be used (it is not a folder): the signed event log is off";
    EXPECT_NE(kiv.output().find(line), std::string::npos) << kiv.output();
    // The first and last place being equal means the line occurs once. The check before it is
    // needed, because two failed searches are equal as well.
    EXPECT_EQ(kiv.output().find(line), kiv.output().rfind(line));
}

// What the state file holds as the installation's public key, or "" when there is none.
std::string stored_witness_pub() {
    // Each step passes "nothing" on: an unreadable file, text that is not JSON, an absent member
    // or one that is not a string all end in "". The pointer taken below points into the parsed
    // document, which must stay alive until the string is copied out.
    const std::optional<std::string> text = read_file(test::data_dir() / "app_state.json");
    const std::optional<Json> document = text ? parse_json(*text) : std::nullopt;
    const Json* pub = document ? find_member(*document, "witness_pub") : nullptr;
    return pub != nullptr && pub->is_string() ? pub->get<std::string>() : "";
}

TEST(KivProgram, ADamagedStateFileIsSaidKeptAndNeverChangesTheInstallationKey) {
    // Runs the program once from start to stop and returns its full output. EXPECT is used because
    // an ASSERT returns without a value, which a function that returns a string does not allow.
    const auto run_once = [] {
        Program kiv({});
        EXPECT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
        kiv.signal(SIGTERM);
        EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
        return kiv.output();
    };
    // The first run creates the state file and the key that the second run is measured against.
    run_once();
    const std::string pub = stored_witness_pub();
    // Without this, two absent keys would compare equal at the end and the test would pass for
    // nothing.
    ASSERT_FALSE(pub.empty());

    const std::filesystem::path state = test::data_dir() / "app_state.json";
    // The text starts with one whole setting and then breaks off into a bare word. It cannot be
    // parsed, yet the setting's name can still be read from it, which the "Lost with it" line
    // relies on.
    ASSERT_TRUE(write_file_atomic(state, "{\"event_retention_days\": 30, garbage").ok());
    const std::string output = run_once();
    EXPECT_NE(output.find("[ERROR] app_state: The state file " + state.string() + " is damaged"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(". Lost with it: event_retention_days\n"), std::string::npos) << output;
    EXPECT_NE(output.find("[WARNING] app_state: The damaged state file is kept as "
                          "app_state.json.bad.1\n"),
              std::string::npos)
        << output;
    std::filesystem::path kept = state;
    // += appends to the file name, giving app_state.json.bad.1; /= would have made it a folder
    // level.
    kept += ".bad.1";
    EXPECT_EQ(read_file(kept).value_or(""), "{\"event_retention_days\": 30, garbage");
    // The damaged text held no witness_pub, so the same key here means the second run got it from
    // somewhere other than that file.
    EXPECT_EQ(stored_witness_pub(), pub);
}

// The link the program prints signs one browser into its dashboard, once, for 30 days.
TEST(KivProgram, ThePrintedLinkSignsABrowserIntoTheDashboardOnce) {
    const int port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(port, 0);
    const std::filesystem::path program =
        test::program_with_settings("dashboard_port: " + std::to_string(port) + "\n");
    ASSERT_FALSE(program.empty());
    Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    std::smatch link;
    // The match results point into this string, so it needs a name and must outlive them.
    const std::string output = kiv.output();
    // The output is searched once, without waiting, so the link has to be printed before the
    // running line. Group 1 holds the path and query without the host, the form the client's get
    // takes.
    ASSERT_TRUE(std::regex_search(
        output, link,
        std::regex("Open Kiv in a browser on this PC \\(the link works once, within 90 s\\): "
                   "http://127\\.0\\.0\\.1:" +
                   std::to_string(port) + "(/\\?boot=[A-Za-z0-9_-]{32})\n")))
        << output;
    // The log never carries the code.
    EXPECT_EQ(output.find(link[1].str()), output.rfind(link[1].str()));

    test::ApiClient browser(port);
    const test::ApiAnswer signed_in = browser.get(link[1].str());
    EXPECT_EQ(signed_in.status, 302);
    const std::string cookie = signed_in.header("Set-Cookie").value_or("");
    ASSERT_TRUE(cookie.starts_with("kiv_session=")) << cookie;
    // A browser sends back just the name and value: "kiv_session=abc; Path=/" becomes
    // "kiv_session=abc".
    browser.set_header("Cookie", cookie.substr(0, cookie.find(';')));
    EXPECT_EQ(browser.get("/api/stats").status, 200);

    // A client without the cookie shows two things: the stats need a session, and a used link
    // still answers with a page but sets no cookie.
    test::ApiClient stranger(port);
    EXPECT_EQ(stranger.get("/api/stats").status, 401);
    const test::ApiAnswer again = stranger.get(link[1].str());
    EXPECT_EQ(again.status, 200);
    EXPECT_FALSE(again.header("Set-Cookie"));

    kiv.signal(SIGTERM);
    // The engine must be gone before `kiv link` is tried without one.
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();

    // No engine, no link; the sign-in outlives a restart, `kiv link` gives a fresh link, and
    // signing out ends the session.
    Program no_engine(program, {"link"});
    EXPECT_EQ(no_engine.exit_status(), 1);
    EXPECT_NE(no_engine.output().find("No link: Kiv is not running for this user"),
              std::string::npos)
        << no_engine.output();
    Program restarted(program, {});
    ASSERT_TRUE(restarted.read_until("Kiv is running.")) << restarted.output();
    // The client still sends the cookie from before the restart, so the session cannot have lived
    // in the old process's memory alone.
    EXPECT_EQ(browser.get("/api/stats").status, 200);
    Program linker(program, {"link"});
    EXPECT_EQ(linker.exit_status(), 0) << linker.output();
    std::smatch fresh;
    const std::string printed = linker.output();
    ASSERT_TRUE(std::regex_search(printed, fresh, std::regex("(/\\?boot=[A-Za-z0-9_-]{32})\n")))
        << printed;
    // A separate client uses the fresh link, which leaves the first browser on its old session for
    // the sign-out below.
    EXPECT_EQ(test::ApiClient(port).get(fresh[1].str()).status, 302);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(browser.post("/api/sessions/end", "{}", {{"Origin", origin}}).status, 200);
    // The same cookie was accepted a moment ago, so the 401 comes from the session having ended.
    EXPECT_EQ(browser.get("/api/stats").status, 401);
    restarted.signal(SIGTERM);
    EXPECT_EQ(restarted.exit_status(), 0) << restarted.output();
}

TEST(KivProgram, HelpPrintsEverySwitchAndStartsNothing) {
    // Compared byte for byte, so a change to a switch or its wording has to be made here too.
    const std::string help =
        "Usage: kiv [SWITCH]\n"
        "Without a switch Kiv runs until Ctrl+C or SIGTERM; a word it does not know prints this\n"
        "help and exits with status 2.\n"
        "Switches (in any letter case):\n"
        "  --safe-browse     watches the DNS server and the proxy every 30 s and restores normal "
        "browsing when neither answers twice; one at a time, and it ends once Kiv has stopped "
        "(also safe-browse, --safebrowse)\n"
        "  watch             waits on the running Kiv and restores normal browsing when it ends "
        "(also guardian)\n"
        "  clear-stale       restores normal browsing when Kiv's settings are left on without "
        "Kiv (also clear_stale)\n"
        "  off               restores normal browsing now; a running Kiv turns its protection off "
        "and leaves it off\n"
        "  --compile-lists   builds the compact host set from the block lists once and exits (0 "
        "also when another build holds the lock, 1 on failure) (also compile-lists)\n"
        "  link              asks the running Kiv for a fresh one-use link that signs a browser "
        "into its dashboard\n"
        "  --version         prints Kiv's version and exits (also version)\n"
        "  --help            prints this help and exits (also -h, help)\n";
    for (const char* word : {"--help", "-h", "HELP"}) {
        SCOPED_TRACE(word);
        // The first word decides: the list build named after it must not run.
        Program kiv({word, "--compile-lists"});
        EXPECT_EQ(kiv.exit_status(), 0);
        EXPECT_EQ(kiv.output(), help);  // no log line: the engine never started
    }
    // A typo or an unknown switch starts no engine of its own.
    for (const char* word : {"of", "--verbose"}) {
        SCOPED_TRACE(word);
        // "of" is one letter short of "off" and must not be taken for it. The word is repeated as
        // typed, followed by the same help.
        Program kiv({word});
        EXPECT_EQ(kiv.exit_status(), 2);
        EXPECT_EQ(kiv.output(), "kiv: unknown word \"" + std::string(word) + "\"\n" + help);
    }
    Program version({"--version"});
    EXPECT_EQ(version.exit_status(), 0);
    EXPECT_EQ(version.output(), "kiv 0.1.0\n");
}

}  // namespace
}  // namespace kiv
