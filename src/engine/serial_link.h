// SPDX-License-Identifier: MIT
// The serial link's records kept in the state: the bytes written that the device has not taken
// yet, and a port opening that goes on between events. Plain data: serial/ keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_api.h"

namespace quorvel {

// The second stage of the transmit path: what WritePort accepted and the device has not taken
// yet. It goes out before any newer byte (serial/tx_unsent.h keeps it).
struct UnsentBytes {
  std::string Bytes;
  size_t Sent = 0;            // of Bytes, taken by the device already
  uint32_t ProgressTick = 0;  // when the device last took a byte of them (or they began to wait)
  uint32_t DrainedTick = 0;   // when unsent bytes were taken completely
  uint32_t Drops = 0;         // how many times a close let unsent bytes go
};

// An OpenPort whose step waits on the port (a network port's connect or negotiation); the
// steps go on from Step as the port's descriptor or the time moves them (serial/port_open.h).
struct PortOpening {
  int32_t Step = -1;         // the step under way; -1 when no opening is
  std::string Path;          // what the open step opens
  std::string SettingsText;  // what the settings step applies over the port's own settings
  LineSettings Settings;
  bool PromptAfterFailure = false;  // the connect prompt comes back when this attempt fails
};

}  // namespace quorvel
