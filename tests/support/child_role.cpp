#include "support/child_role.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>

#include "support/test_os.h"

namespace kiv::test {
namespace {

constexpr std::string_view CHILD_ROLE_SWITCH = "--kiv-child-role";

struct Registered {
    std::map<std::string, ChildBody, std::less<>> bodies;
    bool twice = false;
};

// Filled by static objects of other files, so it is made on first use.
Registered& registered() {
    static Registered roles;
    return roles;
}

}  // namespace

ChildRole::ChildRole(std::string name, ChildBody body) {
    Registered& roles = registered();
    roles.twice = !roles.bodies.emplace(std::move(name), std::move(body)).second || roles.twice;
}

std::vector<std::string> child_role_args(std::string_view role, std::vector<std::string> args) {
    args.insert(args.begin(), {std::string(CHILD_ROLE_SWITCH), std::string(role)});
    return args;
}

std::optional<int> run_child_role(int argc, char** argv) {
    if (argc < 3 || argv[1] != CHILD_ROLE_SWITCH) return std::nullopt;
    const Registered& roles = registered();
    const auto role = roles.bodies.find(std::string_view(argv[2]));
    if (roles.twice || role == roles.bodies.end()) return 2;
    binary_standard_streams();
    const int code = role->second(std::vector<std::string>(argv + 3, argv + argc));
    std::cout.flush();
    return code;
}

void tell_test(std::string_view text) {
    std::cout << text;
    std::cout.flush();
}

void hold_until_killed() {
    // A promise no one keeps: the thread waits without waking until the process is killed.
    std::promise<void> never;
    never.get_future().wait();
    std::abort();
}

void exit_now(int code) {
    std::cout.flush();
    std::_Exit(code);
}

}  // namespace kiv::test
