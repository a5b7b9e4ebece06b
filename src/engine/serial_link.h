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

// The modem lines of the open port (serial/control_lines.h keeps them): the output lines as last
// set, a pulse under way, the input lines as last looked at, and a change of speed or framing
// that goes on in steps.
struct ModemLines {
  bool Dtr = true, Rts = true;
  uint32_t PulseEnd = 0;  // the function that ends the pulse under way (CommSetDtr, ...); 0 for none
  uint32_t PulseEndTick = 0;
  bool Watched = false;  // the input lines are shown: looked at on the ticks
  bool Known = false;    // the last look had an answer (a port without modem lines has none)
  bool Looked = false;   // a look since the port opened
  uint32_t Status = 0;   // the Modem* bits of the last look
  uint32_t LookTick = 0;
  LineSettings Current;  // what the port was last set to
  bool Changing = false;
  LineSettings Asked;       // the change under way
  std::string AskedSpec;    // the connect text that opens the port as the change sets it
  bool ChangeSent = false;  // the settings have gone to the port (before: the bytes ahead of them go first)
  uint32_t ChangeTick = 0;  // when the change was asked for
};

}  // namespace quorvel
