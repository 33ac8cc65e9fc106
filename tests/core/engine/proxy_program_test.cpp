// The running program's proxy seen from outside: curl and a small loopback client against the
// port its bind state names, and a headless Chromium that takes Kiv's PAC. Loopback origins
// stand in for the web and the program's lookups out are pointed at a dead loopback port, so
// nothing leaves the machine. Every wait is bounded; none measures time.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <boost/asio/read.hpp>

#include "common/crypto.h"
#include "common/json.h"
#include "common/text.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/proxy/proxy_server.h"
#include "core/trackers/proxy/proxy_session.h"
#include "platform/atomic_file.h"
#include "support/echo_origin.h"
#include "support/headless_browser.h"
#include "support/httplib_warm_up.h"
#include "support/kiv_program.h"
#include "support/loopback_client.h"
#include "support/port_holder.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv {
namespace {
namespace fs = std::filesystem;
using test::exchange;
using test::Program;
using test::ProgramOptions;

constexpr std::string_view READY =
    "Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n";
constexpr std::string_view LISTENING = "(PAC on proxy port)\n";

// The test's origins are on loopback, which the proxy opens only when named. The DNS
// server's upstream is a dead loopback port, so a stray lookup never reaches the internet.
constexpr std::string_view SETTINGS =
    "proxy_allowed_targets: [\"127.0.0.1\"]\n"
    "block_page_port: 0\n"
    "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
    "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n";

constexpr std::string_view BLOCKED_HOST = "blocked.test";
constexpr std::string_view TRACKER_HOST = "tracker.test";

// ---- Loopback origins ----

struct Seen {
    std::string method;
    std::string target;
    std::string host;
    std::string body;
    httplib::Headers headers;
};

// An HTTP (or, given certificates, HTTPS) origin on 127.0.0.1 that records every request.
// GET /page gives the page set for it, other GETs "ok"; a POST gets its own body back.
class Origin {
public:
    explicit Origin(const test::TestTls* tls = nullptr) {
        if (tls != nullptr) {
            server_ = std::make_unique<httplib::SSLServer>(tls->server_cert.string().c_str(),
                                                           tls->server_key.string().c_str());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
        EXPECT_TRUE(server_->is_valid());
        // One request per connection, so stopping never waits out an idle keep-alive; the
        // keep-alive time-out also bounds the wait for a fresh connection's first request, so a
        // client slowed by a busy machine must still get a generous one.
        server_->set_keep_alive_max_count(1);
        server_->set_keep_alive_timeout(60);
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            seen_.push_back({request.method, request.target, request.get_header_value("Host"),
                             request.body, request.headers});
            if (request.method == "POST") {
                response.set_content(request.body, "application/octet-stream");
            } else if (request.path == "/page") {
                response.set_content(page_, "text/html; charset=utf-8");
            } else {
                response.set_content("ok", "text/plain");
            }
        };
        server_->Get(R"(/.*)", handle);
        server_->Post(R"(/.*)", handle);
        port_ = server_->bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
        test::warm_up_httplib();
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() only reaches a server that is already accepting.
        while (!server_->is_running()) std::this_thread::yield();
    }
    ~Origin() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;

    int port() const { return port_; }
    void set_page(std::string html) {
        std::lock_guard lock(mutex_);
        page_ = std::move(html);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string page_;
    std::vector<Seen> seen_;
};

// ---- Small helpers ----

struct HttpReply {
    std::string status_line;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// A reply as curl -i prints it (only the final reply: curl prints no interim one here).
HttpReply parse_reply(const std::string& raw) {
    HttpReply reply;
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    std::string_view head(raw.data(), end);
    reply.body = raw.substr(end + 4);
    auto line_end = head.find("\r\n");
    reply.status_line = std::string(head.substr(0, line_end));
    while (line_end != std::string_view::npos) {
        head.remove_prefix(line_end + 2);
        line_end = head.find("\r\n");
        const std::string_view line = head.substr(0, line_end);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        reply.headers[to_lower_ascii(line.substr(0, colon))] =
            trim(std::string(line.substr(colon + 1)));
    }
    return reply;
}

struct BlockRow {
    std::string domain;
    std::string category;
    Json details;
};

// ---- The program ----

class ProxyProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::set<std::string> rules{std::string(BLOCKED_HOST), std::string(TRACKER_HOST)};
        ASSERT_TRUE(make_private_dirs(trackers::blocklists_dir()));
        ASSERT_TRUE(
            write_file_atomic(trackers::custom_rules_path(),
                              trackers::rule_file_text(trackers::CUSTOM_RULES_HEADER, rules))
                .ok());
        const fs::path program = test::program_with_settings(SETTINGS);
        ASSERT_FALSE(program.empty());
        kiv_.emplace(program, std::vector<std::string>{});
        // The proxy serves from this line on; the rest of the start goes on meanwhile.
        ASSERT_TRUE(kiv_->read_until(std::string(LISTENING))) << kiv_->output();
        port_ = trackers::load_bind_state().value("proxy_port", 0);
        ASSERT_GT(port_, 0) << kiv_->output();
    }

    std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // curl as a child process: its standard output, after a successful exit.
    static std::string curl(std::vector<std::string> args) {
        const auto found = test::find_on_path("curl");
        if (!found) {
            ADD_FAILURE() << "curl is not on PATH (scripts/setup installs it)";
            return {};
        }
        // The environment's proxy exceptions never count: --proxy names the one meant.
        args.insert(args.begin(),
                    {"--silent", "--show-error", "--max-time", "30", "--noproxy", ""});
        Program run(*found, std::move(args), {.split_errors = true});
        EXPECT_EQ(run.exit_status(), 0) << run.errors();
        return run.output();
    }

    // Stops the program as a person does (the store writes what it queued) and gives the
    // proxy_block rows it stored, oldest first.
    std::vector<BlockRow> stop_and_read_blocks() {
        std::vector<BlockRow> rows;
        EXPECT_TRUE(kiv_->read_until(std::string(READY))) << kiv_->output();
        kiv_->signal(SIGTERM);
        EXPECT_EQ(kiv_->exit_status(), 0) << kiv_->output();
        try {
            SQLite::Database db((test::data_dir() / "events.db").string(), SQLite::OPEN_READONLY);
            SQLite::Statement query(db,
                                    "SELECT domain, category, details FROM events "
                                    "WHERE type = 'proxy_block' ORDER BY id");
            while (query.executeStep()) {
                rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(),
                                parse_json(query.getColumn(2).getString()).value_or(Json())});
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "reading events.db: " << e.what();
        }
        return rows;
    }

    std::optional<Program> kiv_;
    int port_ = 0;
};

TEST_F(ProxyProgram, ServesThePacStarvesAListedTunnelAndShowsTheBlockPage) {
    HttpReply pac = parse_reply(curl({"--include", "--noproxy", "*", proxy_url() + "/proxy.pac"}));
    EXPECT_EQ(pac.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(pac.headers["content-type"], "application/x-ns-proxy-autoconfig");
    const std::string digest = pac.headers["x-kiv-pac-digest"];
    EXPECT_EQ(digest, sha256_hex(pac.body));
    EXPECT_EQ(pac.headers["etag"], "\"" + digest + "\"");
    // The person's rules go to the proxy with every name under them, with DIRECT behind it
    // should the proxy stop.
    const std::string water = "return \"PROXY 127.0.0.1:" + std::to_string(port_) + "; DIRECT\";";
    for (const std::string_view host : {BLOCKED_HOST, TRACKER_HOST}) {
        const std::string name(host);
        EXPECT_NE(pac.body.find("if (host === \"" + name + "\" || dnsDomainIs(host, \"." + name +
                                "\")) " + water),
                  std::string::npos)
            << host << "\n"
            << pac.body;
    }

    const std::string refusal =
        exchange(port_, "CONNECT tracker.test:443 HTTP/1.1\r\nHost: tracker.test:443\r\n\r\n");
    EXPECT_EQ(refusal, trackers::STARVE_CLOSE);

    HttpReply page = parse_reply(
        curl({"--include", "--proxy", proxy_url(), "http://blocked.test/inbox/7?session=s3cret"}));
    EXPECT_EQ(page.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(page.headers["x-kiv"], "blocked");
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    for (const std::string_view text :
         {"<h1>Kiv blocked this site</h1>", "<p class=\"host\">blocked.test</p>",
          "You asked Kiv to keep this site away on this PC."}) {
        EXPECT_NE(page.body.find(text), std::string::npos) << text;
    }

    // One row each; the plain page's row keeps no query.
    const std::vector<BlockRow> rows = stop_and_read_blocks();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].domain, TRACKER_HOST);
    EXPECT_EQ(rows[0].category, "custom");
    EXPECT_EQ(rows[0].details, (Json{{"block_page", false}, {"method", "CONNECT"}, {"port", 443}}));
    EXPECT_EQ(rows[1].domain, BLOCKED_HOST);
    EXPECT_EQ(rows[1].details, (Json{{"method", "GET"}, {"url", "http://blocked.test/inbox/7"}}));
}

TEST_F(ProxyProgram, AllowedRequestsArriveScrubbedAndWhole) {
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    Origin plain;
    Origin secure(&tls);
    // Larger than one relay buffer, and not the same byte over and over.
    std::string body;
    for (int i = 0; body.size() < 300'000; ++i) body += std::to_string(i * 7919) + ",";
    const fs::path body_file = test::scratch_dir() / "body.bin";
    ASSERT_TRUE(write_file_atomic(body_file, body).ok());
    const std::string data = "@" + body_file.string();
    // A form body would meet the origin library's small limit for forms.
    const std::vector<std::string> spy = {"--header", "X-Forwarded-For: 203.0.113.9", "--header",
                                          "Content-Type: application/octet-stream"};
    const std::string origin = "http://127.0.0.1:" + std::to_string(plain.port());

    struct Case {
        const char* what;
        Origin* origin;
        std::vector<std::string> args;
        std::string target;  // as the origin receives it
        std::string reply;   // what curl prints
        bool scrubbed;       // plain HTTP: the proxy sees and hardens the request
    };
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), spy.begin(), spy.end());
        return args;
    };
    const Case cases[] = {
        {"plain GET", &plain, with({origin + "/article?utm_source=x&id=1"}), "/article?id=1", "ok",
         true},
        {"plain POST by length", &plain, with({"--data-binary", data, origin + "/sized"}), "/sized",
         body, true},
        {"plain POST by chunks", &plain,
         with({"--header", "Transfer-Encoding: chunked", "--data-binary", data,
               origin + "/chunked"}),
         "/chunked", body, true},
        {"POST through a tunnel", &secure,
         with({"--cacert", tls.ca_cert.string(), "--data-binary", data,
               "https://127.0.0.1:" + std::to_string(secure.port()) + "/tunnel"}),
         "/tunnel", body, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--proxy", proxy_url()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string reply = curl(args);
        EXPECT_EQ(reply.size(), c.reply.size());
        EXPECT_TRUE(reply == c.reply);
        const std::vector<Seen> seen = c.origin->seen();
        const auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.target.starts_with(c.target.substr(0, c.target.find('?')));
        });
        ASSERT_NE(it, seen.end());
        EXPECT_EQ(it->target, c.target);
        EXPECT_TRUE(it->body == (it->method == "POST" ? body : std::string()));
        if (c.scrubbed) {
            const auto header = [&](const char* name) {
                const auto found = it->headers.find(name);
                return found == it->headers.end() ? std::string("(none)") : found->second;
            };
            EXPECT_EQ(header("DNT"), "1");
            EXPECT_EQ(header("Sec-GPC"), "1");
            EXPECT_EQ(header("X-Forwarded-For"), "(none)");
        }
    }
    EXPECT_TRUE(stop_and_read_blocks().empty());
}

// A tunnel still open when the program is told to stop is closed by the stop, which ends.
TEST_F(ProxyProgram, StopClosesAnOpenTunnelAndEnds) {
    asio::io_context origin_io;
    const test::EchoOrigin echo(origin_io);
    std::thread origin([&origin_io] { origin_io.run(); });
    asio::io_context client_io;
    auto socket = test::connect_loopback(client_io, port_);
    const std::string request =
        "CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\nping";
    asio::write(socket, asio::buffer(request));
    const std::string opened = std::string(trackers::REPLY_ESTABLISHED) + "ping";
    std::string reply(opened.size(), '\0');
    boost::system::error_code ec;
    asio::read(socket, asio::buffer(reply), ec);
    EXPECT_EQ(reply, opened);

    EXPECT_TRUE(stop_and_read_blocks().empty());
    EXPECT_EQ(test::read_all(socket), "");
    origin_io.stop();
    origin.join();
}

// ---- A real browser ----

TEST_F(ProxyProgram, ChromiumTakesThePacMeetsTheRefusalAndShowsTheBlockPage) {
    const auto browser = test::find_chromium();
    ASSERT_TRUE(browser) << "headless Chromium not found: set KIV_CHROMIUM or put chromium on "
                            "PATH (scripts/setup installs Debian's chromium)";
    // Listed names point at a port the test listens on but never serves: should the browser
    // go around the proxy, its connection shows up here.
    test::PortHolder trap("127.0.0.1", 0, {.tcp = true});
    ASSERT_TRUE(trap.ok());
    const std::string trap_port = std::to_string(trap.port());
    Origin origin;
    origin.set_page(
        "<!doctype html><title>allowed</title><div id=\"page\">allowed page</div>"
        "<div id=\"tracker\">pending</div><script>"
        "fetch('https://tracker.test:" +
        trap_port +
        "/pixel.gif', {mode: 'no-cors'}).then("
        "function () { document.getElementById('tracker').textContent = 'tracker-loaded'; },"
        "function () { document.getElementById('tracker').textContent = 'tracker-refused'; });"
        "</script>");

    const fs::path output = KIV_TEST_OUTPUT;
    std::error_code ec;
    fs::create_directories(output, ec);
    const fs::path screenshot = output / "block_page.png";
    fs::remove(screenshot, ec);
    const fs::path home = test::scratch_dir() / "browser-home";
    int runs = 0;
    // One browser run with a fresh profile; the DOM it dumps after scripts had their time.
    auto browse = [&](const std::string& url, std::vector<std::string> extra) {
        const fs::path profile =
            test::scratch_dir() / ("browser-profile-" + std::to_string(++runs));
        std::vector<std::string> args = {
            "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile.string(), "--proxy-pac-url=" + proxy_url() + "/proxy.pac",
            // Test names lead to loopback and every other name to nowhere; the PAC's own
            // address must stay out of the catch-all, or the browser silently goes DIRECT.
            "--host-resolver-rules=MAP allowed.test 127.0.0.1, MAP tracker.test 127.0.0.1, "
            "MAP blocked.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            "--virtual-time-budget=5000", "--dump-dom"};
        // The sandbox stays on for people; only root cannot have it.
        if (test::running_as_root()) args.push_back("--no-sandbox");
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        ProgramOptions options{.own_group = true, .split_errors = true};
        options.environment = {{"HOME", home.string()},
                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                               {"XDG_CACHE_HOME", (home / ".cache").string()}};
        Program run(*browser, std::move(args), std::move(options));
        EXPECT_EQ(run.exit_status(), 0) << run.errors();
        return run.output();
    };

    const std::string allowed =
        browse("http://allowed.test:" + std::to_string(origin.port()) + "/page", {});
    EXPECT_NE(allowed.find("<div id=\"page\">allowed page</div>"), std::string::npos) << allowed;
    EXPECT_NE(allowed.find("<div id=\"tracker\">tracker-refused</div>"), std::string::npos)
        << allowed;

    const std::string blocked =
        browse("http://blocked.test:" + trap_port + "/",
               {"--screenshot=" + screenshot.string(), "--window-size=1280,900"});
    for (const std::string_view text :
         {"<title>Kiv blocked this site</title>", "<p class=\"host\">blocked.test</p>",
          "You asked Kiv to keep this site away on this PC."}) {
        EXPECT_NE(blocked.find(text), std::string::npos) << text << "\n" << blocked;
    }
    const std::optional<std::string> png = read_file(screenshot);
    ASSERT_TRUE(png) << screenshot;
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    // IHDR: width and height, big-endian, at bytes 16 and 20.
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>((*png)[at + i]);
        return v;
    };
    EXPECT_EQ(be32(16), 1280u);
    EXPECT_EQ(be32(20), 900u);

    // The page came DIRECT from the origin; the listed names went to Kiv and no further.
    const std::vector<Seen> seen = origin.seen();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
        return s.target == "/page" && s.host == "allowed.test:" + std::to_string(origin.port());
    }));
    for (const Seen& s : seen) EXPECT_TRUE(s.host.starts_with("allowed.test:")) << s.host;
    EXPECT_FALSE(trap.accept_waiting().has_value());  // nobody connected to it

    const std::vector<BlockRow> rows = stop_and_read_blocks();
    const auto has = [&](std::string_view domain, const Json& details) {
        return std::any_of(rows.begin(), rows.end(), [&](const BlockRow& row) {
            return row.domain == domain && row.details == details;
        });
    };
    EXPECT_TRUE(
        has(TRACKER_HOST,
            Json{{"block_page", false}, {"method", "CONNECT"}, {"port", std::stoi(trap_port)}}));
    EXPECT_TRUE(has(BLOCKED_HOST, Json{{"method", "GET"}, {"url", "http://blocked.test/"}}));
}

}  // namespace
}  // namespace kiv
