// Copied text that looks like a remote-session id, with and without rush signs.
#include "core/sense/pc/session_id_text.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace kiv::sense {
namespace {

TEST(SessionIdText, Table) {
    // {text, risky without rush, risky with rush}
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        {"TeamViewer id 123 456 789", true, true},
        {"my anydesk is 1234567890", true, true},
        {"123  456\t789", false, true},
        {"1234567890", false, false},
        {"teamviewers 123456789", false, false},
        {"anydesk 12345678901", false, false},
        {"order 123 456 7890", false, false},
        {"   \n", false, false},
        {"", false, false},
        {std::string(800, 'x') + " anydesk 123 456 789", false, false},
    };
    for (const auto& [text, calm, rush] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(clipboard_shape(text, false).risky, calm);
        const SessionIdLook look = clipboard_shape(text, true);
        EXPECT_EQ(look.risky, rush);
        EXPECT_EQ(look.reason, rush ? "clipboard_remote_shape" : "");
    }
}

}  // namespace
}  // namespace kiv::sense
