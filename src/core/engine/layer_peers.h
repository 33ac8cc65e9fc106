// Binds what the lower layers ask of the ones above them: the network guard's and sense's
// questions to the moment engine, the moment engine's pause surface to the tray. The engine's
// real parts bind them at start; a test that drives a lower layer with the moment engine behind
// it binds them too. Any thread, before the parts that ask start.
#pragma once

namespace kiv::core {

void bind_layer_peers();

}  // namespace kiv::core
