// This machine's own interface addresses as the proxy's target guard sees them. Read through the
// platform layer when made, then read again when asked after the last reading is
// REFRESH_SECONDS old on the replaceable clock: a lazy re-read instead of a watch on the
// system, so an address that comes up later is refused within seconds and a quiet proxy asks
// nothing. A failed reading keeps the last good one. Engine loop only; readers keep the
// snapshot they were given for as long as they like.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/trackers/proxy/proxy_target.h"

namespace kiv::trackers {

class OwnAddresses {
public:
    using Reader = std::function<Result<std::vector<std::string>>()>;
    static constexpr double REFRESH_SECONDS = 5.0;

    // An empty reader reads the platform's interface table.
    explicit OwnAddresses(Reader reader = {});

    // The addresses, each in plain form (plain_address).
    std::shared_ptr<const AddressList> current();

private:
    void read();

    Reader reader_;
    std::shared_ptr<const AddressList> addresses_ = std::make_shared<const AddressList>();
    double read_at_ = 0;
};

}  // namespace kiv::trackers
