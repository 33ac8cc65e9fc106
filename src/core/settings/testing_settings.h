// The settings' `testing:` keys: stand-in networks and a widened feed gate that let the tests'
// loopback fakes stand for the internet. Only the program the tests start reads them; in the
// shipped program a settings file could otherwise point the list downloads and page looks at
// any address. Any thread.
#pragma once

#include "common/json.h"

namespace kiv {

// True only in the test build of the program and in the test binary: each program links one of
// src/test_build.cpp and src/shipped_build.cpp.
bool is_test_build();

// The `testing:` member in a test build; null otherwise (a shipped build says once that it
// ignores the keys).
const Json* testing_settings(const Json& settings);

}  // namespace kiv
