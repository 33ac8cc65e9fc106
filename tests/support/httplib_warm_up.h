// cpp-httplib fills a function-local table on the first request any of its servers reads,
// on that server's worker thread. The library is not built for ThreadSanitizer, which then
// takes the reads of that table on other workers for a race. warm_up_httplib() sends one
// request to a throwaway server and joins its threads, so the table is filled before any test
// server's threads start. Call it before starting a server; later calls do nothing.
#pragma once

namespace kiv::test {

void warm_up_httplib();

}  // namespace kiv::test
