// The outermost layer: UI pages and the revision the live reload polls are never cached, so an
// open page always sees the newest files. Applies to the refusals of the inner layers too.
#pragma once

#include "dashboard/http_call.h"

namespace kiv::dashboard {

// The three headers that keep a browser from caching an answer, replacing earlier values.
void set_no_cache(Headers& headers);

// Lets `inner` answer, then marks answers for "/", "/verify", "/api/ui-rev" and "/static/...".
ApiReply with_no_cache(const HttpCall& call, const Responder& inner);

}  // namespace kiv::dashboard
