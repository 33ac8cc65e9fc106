// The Moment Score's habit counts: how often the ordinary signs of a host came up in this
// process, seeded from the familiar hosts of the state. A host seen often is dampened. Any
// thread: the counts keep their own mutex, which is held only for the count itself.
#pragma once

#include <string_view>

namespace kiv::moment {

inline constexpr int HABIT_SOFT = 10;
inline constexpr int HABIT_SOFT_THRESHOLD = 2;
inline constexpr int HABIT_DAMPEN = 18;
inline constexpr int HABIT_THRESHOLD = 4;

// Counts one sign of a dotted host that is not habit-blocked; gives the host's count after it
// (0 for a sign that is not counted).
int note_habit(std::string_view host, std::string_view reason);

// The host's count (0 when it has none).
int habit_count(std::string_view host);

// Raises the count of a dotted host to at least `at_least`.
void raise_habit(std::string_view host, int at_least);

// Points a count takes off: 18 at 4 or more, 10 at 2 or 3, else 0.
int dampen_for_count(int count);

// After the familiar hosts are loaded, raises a dotted host's count to at least 4.
void mark_familiar(std::string_view host);

}  // namespace kiv::moment
