// SPDX-License-Identifier: MIT
// Told when an open port fails as it is used, before the failure is reported.
#pragma once

#include <cstdint>

namespace quorvel {

class PortLossHandler {
 public:
  virtual ~PortLossHandler() = default;
  // The port has been closed after a failed read or write whose code, the system's, means the
  // port is gone (SerialApi::IsPortGone). True when the loss is looked after (the device is
  // awaited): then no message is shown.
  virtual bool PortLost(uint32_t code) = 0;
};

}  // namespace quorvel
