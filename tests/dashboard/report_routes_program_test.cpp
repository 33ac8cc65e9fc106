// The real `kiv` program's troubleshooting report asked from outside, by query and by body: the
// record with the board's sections and the program's health, and its text form with the note
// written as the person typed it.
#include <csignal>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/kiv_program.h"

namespace kiv {
namespace {

TEST(ReportRoutesProgram, TheReportCarriesTheBoardTheHealthAndTheNote) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;

    struct Case {
        const char* name;
        test::ApiAnswer answer;
        std::string note;
    };
    const Case cases[] = {
        {"by query", api.get("/api/report-now?note=%20slow%20pages%20"), "slow pages"},
        {"by body", api.post("/api/report-now", R"({"note": "страница не грузится"})"),
         "страница не грузится"},
        {"a body that is no object", api.post("/api/report-now", "[1, 2]"), ""},
        {"a note that is no text", api.post("/api/report-now", R"({"note": 42})"), "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.answer.status, 200) << c.answer.body;
        const Json body = c.answer.json();
        const Json& report = body["report"];
        EXPECT_EQ(report["product"], "Kiv");
        EXPECT_EQ(report["user_note"], c.note);
        EXPECT_EQ(report["health"]["dns_listening"], true);
        EXPECT_EQ(report["troubleshoot"]["report_ready"], true);
        EXPECT_TRUE(report["overall"].contains("headline"));
        const std::string text = body.value("text", "");
        EXPECT_EQ(Json::parse(text), report);
        EXPECT_NE(text.find("\n  \"version\": "), std::string::npos) << text;
        if (!c.note.empty()) {
            EXPECT_NE(text.find("\"user_note\": \"" + c.note + "\""), std::string::npos) << text;
        }
    }

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
