// The bank note road of the real `kiv` program: a pause opened by hand and kept safe leaves a
// hold row in the feed; composing its note over the API signs the claim, logs it once and
// covers it once in a loopback transparency log; reading it back and composing again give the
// same pack; anyone at this PC can check the pack without the token (and sees only the pack's
// own claim), while the local cover needs it. Then a headless Chromium does the same through
// the pages: the hold tab's "bank note" link shows the note, and /verify shows the pasted
// pack's result. Only loopback services are reached; every wait has a bound that only fails
// the test.
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "common/text.h"
#include "core/persist/secret_box.h"
#include "core/witness/bank_note_text.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/fake_rekor.h"
#include "support/headless_browser.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {

// 16 characters followed by 48 times "c" make the 64 of an entry id. The fake log returns it, so
// it can be recognised later in the note and the lookup.
const std::string UUID_64 = "108e9186e8c5677a" + std::string(48, 'c');

// A JSON string with its quotes and escapes is also a JavaScript literal, so a note with line
// breaks or quotes can be put into a script unchanged.
std::string js_text(std::string_view text) { return Json(text).dump(); }

class BankNoteProgram : public testing::Test {
protected:
    // The order matters: the fake log's address and the API port go into the settings, the
    // settings and pages must be on disk before the program starts, and the token is read after
    // the program says it is running.
    void SetUp() override {
        rekor_.answer({201, "{\"" + UUID_64 + "\": {}}"});
        // The port is chosen before the program exists, because the settings, the client and the
        // expected Origin all need the same number.
        api_port_ = platform::system_port(platform::PortProtocol::tcp);
        ASSERT_GT(api_port_, 0);
        // Both DNS upstreams point to port 9 on loopback, so no lookup leaves this machine, and
        // the transparency log is the fake one.
        const std::filesystem::path program = test::program_with_settings(
            "dashboard_port: " + std::to_string(api_port_) +
            "\nblock_page_port: 0\n"
            "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
            "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n"
            "witness:\n  network_include: true\n  transparency_log_url: \"" +
            rekor_.base_url() + "\"\n");
        ASSERT_FALSE(program.empty());
        ASSERT_TRUE(test::place_shipped_pages(program));
        kiv_ = std::make_unique<test::Program>(program, std::vector<std::string>{});
        ASSERT_TRUE(kiv_->read_until("Kiv is running.")) << kiv_->output();
        api_ = std::make_unique<test::ApiClient>(api_port_);
        api_->set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
        api_->set_header("Origin", origin());
    }

    void TearDown() override {
        // TearDown runs even when an assertion ended SetUp early, and then there may be no program
        // to stop. Otherwise each test also checks that SIGTERM ends the program with status 0.
        if (!kiv_) return;
        kiv_->signal(SIGTERM);
        EXPECT_EQ(kiv_->exit_status(), 0) << kiv_->output();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(api_port_); }

    // A pause opened by hand and kept safe: its id, now a hold row's.
    std::string kept_pause() {
        const test::ApiAnswer opened = api_->post("/api/money-pause/manual", R"({"note": "rent"})");
        EXPECT_EQ(opened.status, 200) << opened.body;
        // An assertion that returns early cannot be used in a function that returns a value, so a
        // hold without an id gives an empty text for the caller to check.
        const std::string id = opened.json()["hold"].value("id", "");
        const test::ApiAnswer kept = api_->post(
            "/api/hold/decide", Json{{"hold_id", id}, {"decision", "keep_secured"}}.dump());
        EXPECT_EQ(kept.status, 200) << kept.body;
        return id;
    }

    // Declared before the program, so it is destroyed after it: the log is there for as long as
    // the program could call it.
    test::FakeRekor rekor_;
    int api_port_ = 0;
    std::unique_ptr<test::Program> kiv_;
    std::unique_ptr<test::ApiClient> api_;
};

TEST_F(BankNoteProgram, AKeptPauseBecomesOneSignedCoveredNoteThatAnyoneHereCanCheck) {
    const std::string id = kept_pause();
    ASSERT_FALSE(id.empty());
    const Json feed = api_->get("/api/hold/feed").json();
    ASSERT_FALSE(feed["highlights"].empty()) << feed.dump();
    // The decision keeps the hold's id, which is what lets a note be asked for by the id the pause
    // was opened with.
    EXPECT_EQ(feed["highlights"][0]["id"], id);
    EXPECT_EQ(feed["highlights"][0]["kind"], "kiv_check");

    // Reading does not compose: before the first POST there is no note to return, even though the
    // hold exists.
    EXPECT_EQ(api_->get("/api/hold/bank-note?id=" + id).status, 404) << "nothing composed yet";
    const test::ApiAnswer composed = api_->post("/api/hold/bank-note", Json{{"id", id}}.dump());
    ASSERT_EQ(composed.status, 200) << composed.body;
    const Json note = composed.json();
    const std::string pack = note.value("copy_text", "");
    EXPECT_TRUE(pack.starts_with(witness::NOTE_PREFIX)) << pack;
    EXPECT_EQ(note["signed"], true);
    EXPECT_EQ(note["network_status"], "network");
    EXPECT_EQ(note["rekor_uuid"], UUID_64);
    EXPECT_EQ(note["handoffs"]["verify_url"], origin() + "/verify");
    // The line breaks on both sides make this a whole line of the pack, not a part of a longer
    // one.
    EXPECT_NE(pack.find("\nrekor_uuid:" + UUID_64 + "\n"), std::string::npos);

    const test::ApiAnswer again = api_->post("/api/hold/bank-note", Json{{"id", id}}.dump());
    ASSERT_EQ(again.status, 200) << again.body;
    // The texts are compared in full, so a second composing that signed the claim anew with a
    // changed time or signature would show up here.
    EXPECT_EQ(again.json()["copy_text"], pack);
    const test::ApiAnswer read = api_->get("/api/hold/bank-note?id=" + id);
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json()["copy_text"], pack);
    // Two composes and one read have been made by now. A second request here would mean a second
    // public entry for the same hold.
    EXPECT_EQ(rekor_.requests().size(), 1u) << "one public entry for the moment";

    EXPECT_EQ(api_->post("/api/hold/bank-note", R"({"id": "  "})").status, 400);
    EXPECT_EQ(api_->post("/api/hold/bank-note", R"({"id": "no-such-hold"})").json(),
              (Json{{"detail", "Kiv Check not found"}}));

    // Anyone at this PC: no token, no origin.
    test::ApiClient anyone(api_port_);
    const test::ApiAnswer checked =
        anyone.post("/api/hold/bank-note/verify", Json{{"text", pack}}.dump());
    ASSERT_EQ(checked.status, 200) << checked.body;
    const Json open = checked.json();
    EXPECT_EQ(open["from_this_pc"], true);
    EXPECT_EQ(open["valid"], true);
    // The cover exists on this PC, but a caller without the token is told false. The same pack
    // sent with the token gives true below, so the token is the one thing that changes the answer.
    EXPECT_EQ(open["local_cover"], false);
    EXPECT_EQ(open["claim_hash"], note["claim_hash"]);
    const Json with_token =
        api_->post("/api/hold/bank-note/verify", Json{{"text", pack}}.dump()).json();
    EXPECT_EQ(with_token["local_cover"], true);

    // 40000 opening brackets are the deepest nesting that fits the length limit. A parser that
    // recursed once per bracket could run out of stack, so the answer must be an ordinary "not
    // ok". One character more is refused for its length with 422.
    const test::ApiAnswer deep =
        anyone.post("/api/hold/bank-note/verify", Json{{"text", std::string(40000, '[')}}.dump());
    ASSERT_EQ(deep.status, 200) << deep.body;
    EXPECT_EQ(deep.json()["ok"], false);
    EXPECT_EQ(
        anyone.post("/api/hold/bank-note/verify", Json{{"text", std::string(40001, 'x')}}.dump())
            .status,
        422);
    EXPECT_EQ(anyone.get("/api/witness/spec").json()["begin"], witness::WITNESS_BEGIN);

    const std::string wid = note.value("witness_id", "");
    EXPECT_EQ(anyone.get("/api/witness/lookup/" + wid).status, 401);
    // The id is sent in capitals and still finds the entry, so a lookup does not depend on the
    // case of its letters.
    const test::ApiAnswer found = api_->get("/api/witness/lookup/" + to_upper_ascii(wid));
    ASSERT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(found.json()["rekor_uuid"], UUID_64);
    // Confirms that the program outlived the deeply nested text and the refused requests.
    EXPECT_TRUE(kiv_->running());
}

TEST_F(BankNoteProgram, ThePagesShowTheNoteAndCheckAPastedPack) {
    const auto executable = test::find_chromium();
    ASSERT_TRUE(executable) << "headless Chromium not found: set KIV_CHROMIUM or put "
                               "chromium on PATH (scripts/setup installs Debian's chromium)";
    const std::string id = kept_pause();
    std::smatch link;
    const std::string output = kiv_->output();
    // The program prints its sign-in link. The pattern wants exactly 32 characters and then a line
    // end, so a code that is cut short or longer does not match. The captured part starts at the
    // slash and can be put straight after the origin.
    ASSERT_TRUE(std::regex_search(output, link, std::regex("(/\\?boot=[A-Za-z0-9_-]{32})\n")))
        << output;

    test::HeadlessBrowser browser(*executable);
    ASSERT_TRUE(browser.ok()) << browser.failure();
    ASSERT_TRUE(browser.open(origin() + link[1].str())) << browser.failure();
    // The id is quoted twice: the inner call makes the quoted value for the CSS selector, the
    // outer one makes that a JavaScript string. For an id abc the selector reads
    // li[data-id="abc"].
    const std::string row_link = "document.querySelector('#notes-list li[data-id=' + " +
                                 js_text(js_text(id)) + " + '] .bank-note-link')";
    ASSERT_TRUE(browser.wait_for(row_link + " !== null")) << browser.failure();
    // click() returns undefined, so the comma expression ends in true to give evaluate a value
    // that counts as success.
    ASSERT_TRUE(browser.evaluate(row_link + ".click(), true")) << browser.failure();
    ASSERT_TRUE(browser.wait_for(
        "document.getElementById('note-text').textContent.indexOf('KIV NOTE FOR THE BANK') === 0"))
        << browser.failure();
    EXPECT_EQ(browser.evaluate("document.getElementById('note-view').hidden"), Json(false));
    // The pack is taken from the page and not from the API, so the check below uses the very text
    // a person would copy.
    const std::optional<Json> shown =
        browser.evaluate("document.getElementById('note-text').textContent");
    ASSERT_TRUE(shown && shown->is_string()) << browser.failure();
    const std::string pack = shown->get<std::string>();
    EXPECT_NE(pack.find(std::string(witness::WITNESS_BEGIN)), std::string::npos);

    ASSERT_TRUE(browser.open(origin() + "/verify")) << browser.failure();
    // Fills the field and presses the button in one script, as someone pasting the note would. The
    // result is then waited for, since it may appear later.
    ASSERT_TRUE(browser.evaluate("document.getElementById('note').value = " + js_text(pack) +
                                 ", document.getElementById('check').click(), true"))
        << browser.failure();
    ASSERT_TRUE(browser.wait_for(
        "document.getElementById('result').textContent === 'Made on this PC and unchanged.'"))
        << browser.failure() << " "
        << browser.evaluate("document.getElementById('result').textContent")->dump();
    EXPECT_EQ(browser.evaluate("document.getElementById('from-this-pc').textContent"),
              Json("From this PC: yes."));
    // The page shows the stored decision "keep_secured" in the words a person would read.
    EXPECT_EQ(browser.evaluate("document.querySelector('#claim dd[data-field=outcome]')"
                               ".textContent"),
              Json("Keep me safe"));

    // One changed character of the signature: the page says so.
    const std::size_t at = pack.find("\nsig:") + 10;
    std::string bent = pack;
    // An "A" becomes "B" and anything else becomes "A", so the character differs whatever the
    // signature was.
    bent[at] = bent[at] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(browser.evaluate("document.getElementById('note').value = " + js_text(bent) +
                                 ", document.getElementById('check').click(), true"))
        << browser.failure();
    ASSERT_TRUE(browser.wait_for(
        "document.getElementById('result').textContent.indexOf('does not check out') >= 0"))
        << browser.failure();
}

}  // namespace
}  // namespace kiv
