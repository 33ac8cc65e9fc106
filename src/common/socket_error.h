// The words for a socket failure that Kiv logs and reports. The system's own message differs
// between systems (and Wine has none for the Winsock codes), so the failures a listener meets
// when it binds are worded alike everywhere; any other keeps the system's message. Pure; any
// thread.
#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace kiv {

std::string socket_error_text(const boost::system::error_code& ec);

}  // namespace kiv
