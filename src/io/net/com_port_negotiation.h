// SPDX-License-Identifier: MIT
// Agreeing a network port's line settings over the COM-PORT-OPTION (RFC 2217), with no socket
// of its own: fed whatever the server sends, split anywhere, and asked at any time where it
// stands. Bounded in time and in how much it takes in, whatever the server does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/net/telnet_codec.h"
#include "platform/serial_api.h"

namespace quorvel {

class ComPortNegotiation {
 public:
  enum class Outcome : uint8_t { Waiting, Agreed, Refused, AnsweredOther, NoAnswer, Flooded };
  // What the server may send before it has answered: past this it counts as flooding.
  static constexpr size_t ByteLimit = 1 << 20;

  ComPortNegotiation(TelnetCodec& codec, const LineSettings& asked, uint32_t startTick, uint32_t timeoutMs);

  // Takes bytes the server sent (at most Room()), in place: their data is appended to `data`.
  void Feed(uint8_t* bytes, size_t n, std::string& data);
  // How many more bytes Feed takes.
  size_t Room() const { return received_ < ByteLimit ? ByteLimit - received_ : 0; }

  // Where it stands at tick `now`; what must go to the server now (the settings once the
  // server agrees to the option, the codec's replies) is appended to `out`.
  Outcome Step(uint32_t now, std::string& out);

  // A line for the user on an outcome that is not Waiting or Agreed.
  std::string Describe(Outcome outcome) const;

 private:
  TelnetCodec& codec_;
  LineSettings asked_;
  uint32_t startTick_;
  uint32_t timeoutMs_;
  size_t received_ = 0;
  bool sent_ = false;
};

// The COM-PORT-OPTION commands that ask for these settings: framing, whose answers are checked,
// then flow control and the modem lines.
std::string SettingsCommands(const LineSettings& s);

}  // namespace quorvel
