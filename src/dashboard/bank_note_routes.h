// The bank note and witness routes: composing a resolved hold's note (POST, on a lane of its
// own), reading back a note composed before (GET, which never signs anew into the log, sends or
// looks anything up), checking a pasted pack (open to anyone at this PC), finding a local cover
// by its code, and the fixed description of the pack (open). Handlers run on the API server's
// threads; composing waits there for its lane's answer.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_bank_note_routes(RouteTable& table);

}  // namespace kiv::dashboard
