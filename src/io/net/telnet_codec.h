// SPDX-License-Identifier: MIT
// The Telnet side of a network serial port: IAC escaping, option negotiation and the answers of
// the COM-PORT-OPTION (RFC 2217), with no socket of its own so it can be fed any split of bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

namespace telnet {
inline constexpr uint8_t Se = 240, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254, Iac = 255;
inline constexpr uint8_t Binary = 0, Echo = 1, SuppressGoAhead = 3, ComPort = 44;
// COM-PORT-OPTION commands from the client; the server answers each with the command + 100.
inline constexpr uint8_t SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5,
                         NotifyModemState = 7, SetModemStateMask = 11;
inline constexpr uint8_t ServerOffset = 100;
// SET-CONTROL values.
inline constexpr uint8_t NoFlow = 1, XonXoffFlow = 2, HardwareFlow = 3, BreakOn = 5, BreakOff = 6, DtrOn = 8,
                         DtrOff = 9, RtsOn = 11, RtsOff = 12;
}  // namespace telnet

// What the server last answered to each setting; empty until it has.
struct ComPortAnswers {
  std::optional<uint32_t> BaudRate;
  std::optional<uint8_t> DataSize, Parity, StopSize, Control;
};

class TelnetCodec {
 public:
  // Whether the client asks for the COM-PORT-OPTION at all (raw Telnet without it otherwise).
  explicit TelnetCodec(bool comPort);

  // The requests a client opens with: binary both ways, no go-ahead, and the COM-PORT-OPTION.
  std::string Greeting();

  // Keeps only the data bytes of buffer[0, n), in place and in order, and acts on the commands
  // among them; a command cut off at the end is completed by the next call. Returns the count.
  size_t Decode(uint8_t* buffer, size_t n);

  // Appends bytes as data: every IAC doubled, and CR sent as CR NUL while not in binary mode.
  void Escape(const uint8_t* bytes, size_t n, std::string& out) const;

  // A COM-PORT-OPTION command with its value escaped.
  static std::string ComCommand(uint8_t command, const std::string& value);

  // Negotiation answers owed to the server since the last call.
  std::string TakeReplies();

  // The server's stand on the COM-PORT-OPTION: agreed (DO), refused (DONT) or not yet said.
  bool ComPortAgreed() const { return local_[telnet::ComPort].Enabled; }
  bool ComPortRefused() const { return comPortRefused_; }
  ComPortAnswers& Answers() { return answers_; }
  // The modem lines the server last reported (NOTIFY-MODEMSTATE: CD 0x80, RI 0x40, DSR 0x20,
  // CTS 0x10, their changes in the low bits); empty until it has.
  std::optional<uint8_t> ModemState() const { return modemState_; }

 private:
  enum class State : uint8_t { Data, Cr, Iac, Option, Sub, SubIac };
  struct Side {
    bool Enabled = false;
    bool Asked = false;
  };
  // Longest subnegotiation kept; a longer one is dropped whole.
  static constexpr size_t SubLimit = 64;

  void Command(uint8_t verb, uint8_t option);
  void OnDo(uint8_t option);
  void OnDont(uint8_t option);
  void OnWill(uint8_t option);
  void OnWont(uint8_t option);
  void Subnegotiation();
  void Keep(uint8_t b);
  void Reply(uint8_t verb, uint8_t option);
  bool LocalSupported(uint8_t option) const;
  static bool RemoteSupported(uint8_t option);

  bool comPort_;
  bool comPortRefused_ = false;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  std::string sub_;
  bool subTooLong_ = false;
  std::string replies_;
  std::array<Side, 256> local_{};   // options this side performs (WILL/WONT)
  std::array<Side, 256> remote_{};  // options the server performs (DO/DONT)
  ComPortAnswers answers_;
  std::optional<uint8_t> modemState_;
};

}  // namespace quorvel
