// Ask Kiv: a few plain sentences on why Kiv stopped the person, from the held moment's own facts,
// the public page Kiv opens itself and a look at the screen (the one the pause left on the hold,
// else one taken now), or, with nothing held, the calm status from the status board. No language
// model writes the answer. summarize blocks for the public fetch and the screen's text: call it
// on a worker, never on the engine loop or the API's handler threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/act/ask_kiv/ask_compose.h"
#include "core/act/ask_kiv/public_look.h"
#include "core/act/ask_kiv/screen_glance.h"
#include "core/explainer/local_slm.h"

namespace kiv::act::ask_kiv {

struct AskQuestion {
    std::string domain;  // the host or address asked about; may be empty
    std::string note;    // the caller's short reason; the hold's plain line when given
    // The chat shape of the money-assist route: accepted and never read.
    std::string message;
    Json history;
};

struct AskFacts {
    std::string surface;
    std::string reach;
    std::string script;
    std::vector<std::string> why;
    std::vector<std::string> saw;
};

struct AskAnswer {
    std::string reply;   // also summary, guide_summary and the one message's content
    std::string source;  // "ask_kiv" with a hold, "idle" without
    bool ai_available = false;
    std::string domain;
    std::optional<AskFacts> facts;  // none on the plain answer of a failed ask

    Json to_json() const;
};

// What Ask reads; the defaults are the program's, tests give fakes.
struct AskSources {
    std::function<std::optional<moment::MoneyPause>(std::string_view host)> pending_hold;
    PublicFetch fetch;  // empty: the guarded public fetch
    // The status board's summary; empty, or giving none: the board could not be read.
    std::function<std::optional<BoardGlance>()> board;
    std::function<bool()> coverage_watching;                 // empty: the health probe's
    std::function<std::vector<sense::FeederRow>()> feeders;  // empty: the last scan's rows
    std::function<explainer::ModelStatus()> model_status;    // empty: no model
    ScreenReader screen;  // empty: the platform's reader of the session's display
};

AskAnswer summarize(const AskQuestion& question, const AskSources& sources = {});

// The second look at a held payment: Ask's answer, or when Ask fails, a plain one from the
// question and the pending hold of that host (of any host when none was asked).
AskAnswer money_second_check(const AskQuestion& question, const AskSources& sources = {});
// That plain answer alone, with `source` "screen"; reads only the pause store.
AskAnswer plain_second_check(const AskQuestion& question, const AskSources& sources = {});

}  // namespace kiv::act::ask_kiv
