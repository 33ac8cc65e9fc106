// The API's own routes over real HTTP: the root page and its boot code, the PAC file, the block
// page with hostile input, the static folder's walls, the verify page, quit and the UI window
// count with its idle stop under a timer the test fires.
#include "dashboard/process_routes.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/act/ui_live.h"
#include "core/persist/loopback.h"
#include "core/trackers/pac/pac.h"
#include "dashboard/api.h"
#include "dashboard/static_folder.h"
#include "dashboard/ui_sessions.h"
#include "platform/thread_name.h"
#include "support/log_capture.h"
#include "support/running_api.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::test {
namespace {
namespace fs = std::filesystem;

// Compared as one whole string, so a reordered directive or a changed space fails the page cases
// in the boot test.
constexpr const char* NO_CACHE = "no-store, no-cache, must-revalidate, max-age=0";
// The stylesheet link is double-quoted and already has a query, while the script link is
// single-quoted and has none. Between them they exercise both quote styles and both ways of
// stamping a link with the live revision.
constexpr const char* INDEX =
    "<html><head><link rel=\"stylesheet\" href=\"/static/app.css?v=1\"></head>"
    "<body><script src='/static/app.js'></script></body></html>";

void write_file(const fs::path& path, const std::string& text) {
    // An ofstream does not create missing folders, so the parents come first. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk before a server
    // can read it.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A static folder with the two pages and their assets.
fs::path ui_folder() {
    const fs::path root = scratch_dir() / "ui";
    // Clears what an earlier call left here, links included, since creating a link under a name
    // that already exists would fail. remove_all deletes a link itself and does not follow it to
    // its target.
    fs::remove_all(root);
    write_file(root / "index.html", INDEX);
    write_file(root / "verify.html", "<html><body>verify</body></html>");
    write_file(root / "app.css", "body{}");
    write_file(root / "js" / "app.js", "void 0;");
    // Sits beside the served root, not in it. Its text is the word that expect_static_answers
    // looks for in the answers, so changing one means changing the other.
    write_file(scratch_dir() / "secret.txt", "outside");
    return root;
}

// The static folder with links that point in and out of it.
fs::path ui_folder_with_links() {
    const fs::path root = ui_folder();
    EXPECT_TRUE(test::make_symlink(scratch_dir() / "secret.txt", root / "link-out.txt"));
    // The link leads to the folder that holds secret.txt, so "folder-out/secret.txt" reaches an
    // outside file through a path with no dots in it.
    EXPECT_TRUE(test::make_symlink(scratch_dir(), root / "folder-out", true));
    EXPECT_TRUE(test::make_symlink(root / "app.css", root / "link-in.css"));
    return root;
}

TEST(ProcessRoutes, BootCodeRedirectsWithTheOtherParametersAndASessionThenIsUsedUp) {
    RunningApi api({.static_dir = ui_folder()});
    auto client = api.client();
    const std::string code = persist::mint_boot_code();
    // The code sits between two values of the same parameter. The redirect must drop boot alone,
    // keep both tab values in their order, and write the decoded space of note back as a plus
    // sign.
    const ApiAnswer first = client->get("/?tab=a&boot=" + code + "&tab=b&note=two%20words");
    ASSERT_EQ(first.status, 302);
    EXPECT_EQ(first.header("Location"), "/?tab=a&tab=b&note=two+words");
    const std::string cookie = first.header("Set-Cookie").value_or("");
    EXPECT_TRUE(cookie.starts_with("kiv_session=")) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    // 2592000 seconds is 30 days (30 * 24 * 3600).
    EXPECT_NE(cookie.find("Max-Age=2592000"), std::string::npos);
    EXPECT_NE(cookie.find("Path=/"), std::string::npos);
    EXPECT_EQ(cookie.find(api.token()), std::string::npos);  // an id, never the token

    // The cookie stands in for the token.
    const std::string session = cookie.substr(0, cookie.find(';'));
    const ApiAnswer hint = client->get("/api/session-token", {{"Cookie", session}});
    EXPECT_EQ(hint.status, 200);
    EXPECT_EQ(hint.json(),
              (Json{{"ok", true},
                    {"hint",
                     "Send X-Kiv-Token from the tray or CLI, or open Kiv from the tray so a "
                     "session cookie is set."}}));

    struct Case {
        const char* name;
        std::string target;
    };
    // The first case reuses the code that the redirect above has spent, so this table must stay
    // after that request. A bad code is no error: it gets the same page as no code at all, without
    // a session cookie.
    const Case pages[] = {
        {"used code", "/?boot=" + code},
        {"empty code", "/?boot="},
        {"unknown code", "/?boot=never-minted"},
        {"no code", "/"},
    };
    for (const Case& c : pages) {
        SCOPED_TRACE(c.name);
        const ApiAnswer page = client->get(c.target);
        EXPECT_EQ(page.status, 200);
        EXPECT_FALSE(page.header("Set-Cookie"));
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(page.header("Cache-Control"), NO_CACHE);
        EXPECT_EQ(page.header("Pragma"), "no-cache");
    }
    const std::string rev = act::ui_live::revision();
    // The expected text is INDEX after three changes: "?v=1" is replaced by "?live=" and the
    // revision, the script link without a query gains the same stamp, and the live-reload script
    // with a newline goes in just before the closing body tag.
    EXPECT_EQ(client->get("/").body,
              "<html><head><link rel=\"stylesheet\" href=\"/static/app.css?live=" + rev +
                  "\"></head><body><script src='/static/app.js?live=" + rev +
                  "'></script><script src=\"/static/js/ui-live.js?live=" + rev +
                  "\" defer></script>\n</body></html>");
}

TEST(ProcessRoutes, MissingPagesAreReportedAsTheirRoutesSay) {
    RunningApi api;  // an empty static folder
    auto client = api.client();
    const ApiAnswer index = client->get("/");
    // A missing index still answers 200 with an error object, whereas a missing verify page is a
    // 404, so a caller of the root page cannot tell from the status alone.
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.json(), (Json{{"error", "Dashboard UI missing (index.html)"}}));
    const ApiAnswer verify = client->get("/verify");
    EXPECT_EQ(verify.status, 404);
    EXPECT_EQ(verify.json(), (Json{{"detail", "Verify page missing"}}));
}

TEST(ProcessRoutes, ServesTheVerifyPageAndTheRevision) {
    RunningApi api({.static_dir = ui_folder()});
    auto client = api.client();
    const ApiAnswer verify = client->get("/verify");
    EXPECT_EQ(verify.status, 200);
    EXPECT_EQ(verify.body, "<html><body>verify</body></html>");
    const ApiAnswer rev = client->get("/api/ui-rev");
    EXPECT_EQ(rev.json(), (Json{{"ok", true}, {"rev", act::ui_live::fingerprint()}}));
}

// The local links and assets a page names (href="/..." and src="/...").
std::vector<std::string> local_links(const std::string& page) {
    std::vector<std::string> links;
    // Just double-quoted attributes are matched, and the results hold the href links first and
    // then the src links, with duplicates kept.
    for (const std::string_view attribute : {"href=\"/", "src=\"/"}) {
        for (std::size_t at = page.find(attribute); at != std::string::npos;
             at = page.find(attribute, at + 1)) {
            // The searched text ends in the slash, and the minus one keeps that slash in the link.
            // For href="/verify" found at 0, the attribute is 7 long, start is 6 and the closing
            // quote is at 13, which gives "/verify".
            const std::size_t start = at + attribute.size() - 1;
            const std::size_t end = page.find('"', start);
            if (end != std::string::npos) links.push_back(page.substr(start, end - start));
        }
    }
    return links;
}

// The pages as the build ships them: each answers, everything it links answers, the dashboard
// links the note check, and the note check wears the dashboard's style.
TEST(ProcessRoutes, TheShippedPagesLinkOnlyWhatIsServed) {
    // The pages are taken from beside the built program, not from the source tree, so this test
    // needs the build to have put them there.
    const fs::path pages = fs::path(KIV_BINARY).parent_path() / "dashboard" / "static";
    ASSERT_TRUE(fs::exists(pages / "index.html")) << pages;
    RunningApi api({.static_dir = pages});
    auto client = api.client();
    const struct {
        const char* page;
        std::vector<std::string> must_link;
    } cases[] = {
        {"/", {"/verify", "/static/css/kiv.css", "/favicon.ico"}},
        {"/verify", {"/", "/static/css/kiv.css", "/favicon.ico"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const ApiAnswer page = client->get(c.page);
        ASSERT_EQ(page.status, 200);
        const std::vector<std::string> links = local_links(page.body);
        // The live reload stamps asset links with "?v=..."; the path is what must be there.
        std::vector<std::string> paths;
        // A link without a query has no question mark; find then gives npos and substr keeps the
        // whole link.
        for (const std::string& link : links) paths.push_back(link.substr(0, link.find('?')));
        for (const std::string& wanted : c.must_link) {
            EXPECT_NE(std::find(paths.begin(), paths.end(), wanted), paths.end()) << wanted;
        }
        for (const std::string& link : links) {
            SCOPED_TRACE(link);
            // The request uses the link as written, stamp included, because that is what a browser
            // would ask for.
            EXPECT_EQ(client->get(link).status, 200);
        }
    }
    const ApiAnswer icon = client->get("/favicon.ico");
    EXPECT_EQ(icon.header("Content-Type"), "image/svg+xml");
    EXPECT_TRUE(icon.body.starts_with("<svg")) << icon.body.substr(0, 40);
}

TEST(ProcessRoutes, ServesThePacFromItsCacheWithItsHeaders) {
    RunningApi api;
    const ApiAnswer pac = api.client()->get("/proxy.pac");
    EXPECT_EQ(pac.status, 200);
    EXPECT_EQ(pac.header("Content-Type"), "application/x-ns-proxy-autoconfig");
    EXPECT_EQ(pac.body, trackers::pac_bytes());
    // The expected headers come from the same function that the PAC code exposes, so a header
    // added there is checked here without an edit.
    for (const auto& [name, value] : trackers::pac_response_headers()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pac.header(name), value);
    }
}

TEST(ProcessRoutes, BlockPageRendersHostileValuesInert) {
    RunningApi api;
    auto client = api.client();
    struct Case {
        const char* name;
        std::string target;
        std::string shown;  // the host line the page shows
    };
    // A valid host is lowercased and loses its trailing dot. A value that is not a host name is
    // replaced as a whole by "this site", not cleaned up. In the last case the host is valid and
    // just the category is hostile, so the host is still shown.
    const Case cases[] = {
        {"plain host", "/blocked?host=Ads.Example.COM.&category=tracker", "ads.example.com"},
        {"no parameters", "/blocked", "this site"},
        {"script in the host", "/blocked?host=%3Cscript%3Ealert(1)%3C/script%3E", "this site"},
        {"quote in the host", "/blocked?host=a.com%22%20onmouseover=%22x", "this site"},
        {"url in the host", "/blocked?host=javascript:alert(1)//a.com", "this site"},
        {"script in the category", "/blocked?host=a.com&category=%3Cscript%3Ex%3C/script%3E",
         "a.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiAnswer page = client->get(c.target);
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page.body.find("<p class=\"host\">" + c.shown + "</p>"), std::string::npos);
        // Matches a bare tag alone; a script tag that carries attributes, such as a nonce, does
        // not trip it.
        EXPECT_EQ(page.body.find("<script>"), std::string::npos);
        EXPECT_EQ(page.body.find("alert("), std::string::npos);
        EXPECT_EQ(page.body.find("onmouseover"), std::string::npos);
        // Scripts run only under the page's own policy.
        EXPECT_NE(page.body.find("script-src &#x27;nonce-"), std::string::npos);
        EXPECT_NE(page.body.find("http://127.0.0.1:8000"), std::string::npos);
    }
}

struct StaticCase {
    const char* target;
    int status;
    // An empty string means that the content type is not checked for this case.
    const char* type;
};

// Each answer has its status and type, and nothing from outside the folder leaks into it.
template <std::size_t N>
void expect_static_answers(ApiClient& client, const StaticCase (&cases)[N]) {
    for (const StaticCase& c : cases) {
        SCOPED_TRACE(c.target);
        const ApiAnswer answer = client.get(c.target);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.find("outside"), std::string::npos);
        if (*c.type) {
            EXPECT_EQ(answer.header("Content-Type"), c.type);
        }
    }
}

TEST(ProcessRoutes, StaticServesOnlyFilesInsideItsFolder) {
    RunningApi api({.static_dir = ui_folder()});
    auto client = api.client();
    // Paths that climb with dots get 400, whether the dots and slashes are plain or
    // percent-encoded. Folders and absent files get 404, so a folder is never listed.
    const StaticCase cases[] = {
        {"/static/app.css", 200, "text/css; charset=utf-8"},
        {"/static/js/app.js", 200, "text/javascript; charset=utf-8"},
        {"/static/../secret.txt", 400, ""},
        {"/static/%2e%2e/secret.txt", 400, ""},
        {"/static/js/..%2f..%2fsecret.txt", 400, ""},
        {"/static/js/", 404, ""},
        {"/static/js", 404, ""},
        {"/static/nothing.png", 404, ""},
    };
    expect_static_answers(*client, cases);
    // Names the server never sees as paths are refused by the folder itself.
    for (const char* name : {"js/../app.css", "", "js//app.js", "./app.css"})
        EXPECT_FALSE(dashboard::static_file(name)) << name;
}

TEST(ProcessRoutes, StaticFollowsOnlyLinksThatStayInsideItsFolder) {
    RunningApi api({.static_dir = ui_folder_with_links()});
    auto client = api.client();
    // The links that lead out get 404 and not 400: their paths look ordinary, and the refusal
    // comes from where they resolve to.
    const StaticCase cases[] = {
        {"/static/link-in.css", 200, "text/css; charset=utf-8"},
        {"/static/link-out.txt", 404, ""},
        {"/static/folder-out/secret.txt", 404, ""},
    };
    expect_static_answers(*client, cases);
    EXPECT_FALSE(dashboard::static_file("folder-out/secret.txt"));
}

TEST(ProcessRoutes, QuitCallsTheShutdownOnItsOwnThread) {
    RunningApi api;
    auto client = api.client(true);
    const Json quitting = {{"ok", true}, {"message", "Kiv is quitting."}};
    // Without a callback the answer is the same and nothing stops.
    EXPECT_EQ(client->post("/api/quit").json(), quitting);

    std::promise<std::string> called;
    // The callback holds a reference to the local promise, so it is cleared at the end of the
    // test. It may run once at most, since a second set_value would throw.
    dashboard::set_shutdown_callback([&] { called.set_value(platform::thread_name()); });
    EXPECT_EQ(client->post("/api/quit").json(), quitting);
    // Taking the future after the request is fine, because the promise keeps a value that was set
    // earlier.
    auto done = called.get_future();
    // Waiting with a limit turns a callback that never runs into a failure after 20 seconds; get()
    // alone would block for good.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(done.get(), "kiv-quit");
    dashboard::set_shutdown_callback({});
}

// A timer that fires only when the test says so.
class HandTimer final : public dashboard::IdleTimer {
public:
    // Keeps the full history of delays but just the latest callback, so a second arm replaces the
    // first.
    void arm(double seconds, std::function<void()> fire) override {
        armed.push_back(seconds);
        pending = std::move(fire);
    }
    // Empties pending, so a test that wants to fire a cancelled callback must copy it beforehand.
    void cancel() override {
        ++cancels;
        pending = {};
    }
    std::vector<double> armed;
    int cancels = 0;
    std::function<void()> pending;
};

// The toast and shutdown callbacks capture this object's address, so it must outlive the API that
// calls them. Both tests declare it before RunningApi, which destroys it after the server.
struct UiSessionRun {
    std::shared_ptr<HandTimer> timer = std::make_shared<HandTimer>();
    std::vector<flow::Toast> toasts;
    int stops = 0;

    explicit UiSessionRun(bool developer) {
        dashboard::set_ui_session_seams(
            {.timer = timer,
             .toast = [this](const flow::Toast& t) { toasts.push_back(t); },
             .exit_on_last_close = [developer] { return developer; }});
        dashboard::set_shutdown_callback([this] { ++stops; });
    }
    ~UiSessionRun() { dashboard::set_shutdown_callback({}); }
};

TEST(ProcessRoutes, UiSessionsCountWindowsAndToastOutsideDeveloperMode) {
    UiSessionRun run(false);
    RunningApi api;
    auto client = api.client(true);
    const std::string still_on =
        "Kiv is still on. Quit Kiv from the tray when you want it to stop.";
    // A close with no window open leaves the count at 0 instead of going below it, and still
    // answers and toasts like a last close.
    EXPECT_EQ(client->post("/api/ui/session/close").json(),
              (Json{{"ok", true}, {"sessions", 0}, {"message", still_on}}));
    EXPECT_EQ(client->post("/api/ui/session").json(), (Json{{"ok", true}, {"sessions", 1}}));
    EXPECT_EQ(client->post("/api/ui/session").json()["sessions"], 2);
    // Going from 2 to 1 raises no toast, which is why the total below is two after three closes.
    EXPECT_EQ(client->post("/api/ui/session/close").json()["sessions"], 1);
    EXPECT_EQ(client->post("/api/ui/session/close").json()["sessions"], 0);
    ASSERT_EQ(run.toasts.size(), 2u);  // the close with none open, then the last close
    EXPECT_EQ(run.toasts[1].key, "ui-close");
    EXPECT_EQ(run.toasts[1].title, "You're good");
    EXPECT_EQ(run.toasts[1].line, "I'm still here. Kiv's in the tray.");
    EXPECT_EQ(run.toasts[1].category, "info");
    EXPECT_EQ(run.toasts[1].seconds, 6.0);
    EXPECT_TRUE(run.timer->armed.empty());
    EXPECT_EQ(run.stops, 0);
}

TEST(ProcessRoutes, UiSessionsStopOnceWhenIdleInDeveloperMode) {
    UiSessionRun run(true);
    LogCapture logs;
    RunningApi api;
    auto client = api.client(true);

    // Close, then open within the grace: the stop is called off.
    client->post("/api/ui/session/close");
    ASSERT_EQ(run.timer->armed, std::vector<double>{1.5});
    // Copied before the next open, because that open cancels the timer and the cancel empties
    // pending.
    const std::function<void()> called_off = run.timer->pending;
    client->post("/api/ui/session");
    EXPECT_EQ(run.timer->cancels, 1);
    // Cancelling the timer is not enough on its own: a callback already on its way must find that
    // its stop was called off and do nothing.
    called_off();  // a timer that fired late anyway
    EXPECT_EQ(run.stops, 0);

    // Close, open, close: one stop, from the last close.
    client->post("/api/ui/session/close");
    client->post("/api/ui/session");
    client->post("/api/ui/session/close");
    // Calling an empty std::function throws, so the test stops here if nothing was armed.
    ASSERT_TRUE(run.timer->pending);
    run.timer->pending();
    EXPECT_EQ(run.stops, 1);
    EXPECT_TRUE(logs.contains("Dashboard closed. Shutting down engine"));
    EXPECT_TRUE(run.toasts.empty());
}

TEST(ProcessRoutes, BootUrlCarriesAFreshCodeForTheApiPort) {
    RunningApi api;
    const std::string url = dashboard::boot_url();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(api.port()) + "/?boot=";
    ASSERT_TRUE(url.starts_with(prefix)) << url;
    // The first "/?" is where the path begins, so the client gets "/?boot=" and the code. The 302
    // proves that the code is live, since an unknown one would answer 200.
    EXPECT_EQ(api.client()->get(url.substr(url.find("/?"))).status, 302);
}

}  // namespace
}  // namespace kiv::test
