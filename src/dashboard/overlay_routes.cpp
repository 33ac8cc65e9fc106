#include "dashboard/overlay_routes.h"

#include <string>

#include "common/text.h"
#include "core/act/desktop_shell.h"
#include "core/act/overlay.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

ApiReply state_reply() {
    Json out{{"ok", true}};
    out.update(act::overlay().snapshot().to_json());
    return json_reply(out);
}

ApiReply overlay_state(const ApiRequest&) { return state_reply(); }

ApiReply toggle_bar(const ApiRequest&) {
    act::overlay().toggle_bar();
    return state_reply();
}

ApiReply expand_menu(const ApiRequest&) {
    act::overlay().expand_menu();
    return state_reply();
}

// The action words do what the page-script calls of the desktop shell do; the ones that open a
// window reach the shell, which shows nothing while it is not available.
ApiReply overlay_action(const ApiRequest& request) {
    BodyReader body(request.body, true);
    if (!body.ok()) return body.refusal();
    const std::string word = to_lower_ascii(trim_view(string_member(body.object(), "action")));
    if (word == "dismiss") {
        act::overlay().collapse_to_bar();
    } else if (word == "open_main" || word == "look" || word == "devices" ||
               word == "open_hang_on") {
        // Not built yet: the shell's tab and hang-on views; meanwhile the main window.
        act::open_shell_main();
    }
    // Not built yet: the shell's ease and still-stuck requests ("ease", "stuck").
    return json_reply({{"ok", true}, {"action", word}});
}

}  // namespace

void add_overlay_routes(RouteTable& table) {
    table.add("GET", "/api/overlay/state", overlay_state);
    table.add("POST", "/api/overlay/toggle-menu", toggle_bar);
    table.add("POST", "/api/overlay/toggle-bar", toggle_bar);
    table.add("POST", "/api/overlay/expand-menu", expand_menu);
    table.add("POST", "/api/overlay/action", overlay_action);
}

}  // namespace kiv::dashboard
