// What the local language model wrote, made fit to show: its echo of the prompt removed, its
// white space collapsed, its length bounded; and the test that rejects output no person should
// read (echoes of the prompt, markup, a model caught in a loop). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::explainer {

inline constexpr std::size_t MAX_ANSWER_CHARACTERS = 320;

// The cleaned text, or none when nothing is left. With a prompt, an echo of it (whole, trimmed,
// or up to its "Answer:") and everything up to the first "Answer:" are removed.
std::optional<std::string> clean_answer(std::string_view text,
                                        std::optional<std::string_view> prompt = std::nullopt);

// Whether a cleaned text is worth showing instead of the fixed wording.
bool usable_answer(const std::optional<std::string>& text);

}  // namespace kiv::explainer
