// Reading DNS messages from the network with a vetted parser (ldns). Any thread; pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::trackers {

// The target names of every CNAME record in the answer section, in message order, as
// presentation text (end dot kept, odd bytes escaped). Empty when the bytes do not parse.
std::vector<std::string> answer_cname_targets(std::string_view wire);

}  // namespace kiv::trackers
