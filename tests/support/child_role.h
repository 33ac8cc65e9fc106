// Parts this test program plays in a child process, so that a test both backends run can have
// another process hold a lock, write a key or end: no fork, the program is started again.
// `ChildRole` objects register a role by name at static start-up, in the test file that uses
// it; main() runs the role a child start names and leaves with the code it returns, without
// running a test. The child talks back on its standard output (Program::read_until).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace kiv::test {

using ChildBody = std::function<int(const std::vector<std::string>& args)>;

class ChildRole {
public:
    // Registers `body` under `name`; a name registered twice fails the child start.
    ChildRole(std::string name, ChildBody body);
};

// The arguments that start this program as role `role` given `args`.
std::vector<std::string> child_role_args(std::string_view role, std::vector<std::string> args);

// When argv starts this program as a role: runs it and gives its exit code (2 for a role no
// one registered). nullopt for an ordinary start.
std::optional<int> run_child_role(int argc, char** argv);

// For a role's body: writes `text` to standard output at once, so the test reads it while the
// child lives on.
void tell_test(std::string_view text);

// For a role's body: blocks until the test kills this child.
[[noreturn]] void hold_until_killed();

// For a role's body: ends this child at once, without unwinding or exit handlers, so what it
// holds is left as by a process that dies.
[[noreturn]] void exit_now(int code);

}  // namespace kiv::test
