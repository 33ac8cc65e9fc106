// The sites this PC uses, as the clone checks read them from the state file: the hosts the
// person has come back to and the hosts they trusted for money. Any thread; read afresh at each
// call (the state module keeps the file's cache).
#pragma once

#include <string>
#include <vector>

namespace kiv::sense {

// The keys of `familiar_hosts` with a count of at least 1, then the entries of
// `trusted_money_hosts`; in the site guard's host form, without repeats and without hosts under
// the trusted brand domains (the brand checks cover those). A failed read gives the hosts
// gathered so far.
std::vector<std::string> this_pc_hosts();

}  // namespace kiv::sense
