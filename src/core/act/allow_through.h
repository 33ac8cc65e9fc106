// Lets a newly remembered host reach the proxy by rebuilding the PAC file. Any thread.
#pragma once

namespace kiv::act {

void after_remember();

}  // namespace kiv::act
