#include "core/trackers/proxy/own_addresses.h"

#include "common/clock.h"
#include "common/ip_address.h"
#include "common/logging.h"
#include "platform/interface_addresses.h"

namespace kiv::trackers {

namespace ip = boost::asio::ip;

OwnAddresses::OwnAddresses(Reader reader)
    : reader_(reader ? std::move(reader) : Reader(platform::interface_addresses)) {
    read();
}

std::shared_ptr<const AddressList> OwnAddresses::current() {
    // A clock set back counts as due too, or the snapshot could stay for as long as it went back.
    const double age = kiv::now() - read_at_;
    if (age >= REFRESH_SECONDS || age < 0) read();
    return addresses_;
}

void OwnAddresses::read() {
    read_at_ = kiv::now();
    const Result<std::vector<std::string>> texts = reader_();
    if (!texts.ok()) {
        kiv::log::get("proxy")->debug("Interface addresses not read: {}", texts.status.text());
        return;
    }
    auto fresh = std::make_shared<AddressList>();
    for (const std::string& text : texts.value) {
        if (const auto address = parse_ip(text)) fresh->push_back(plain_address(*address));
    }
    addresses_ = std::move(fresh);
}

}  // namespace kiv::trackers
