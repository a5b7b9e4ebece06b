// SPDX-License-Identifier: MIT
// ComPortNegotiation: the settings sent once the server takes the option, its answers checked.
#include "io/net/com_port_negotiation.h"

#include <string>

namespace quorvel {

namespace {

// The parity values of RFC 2217. Any other letter, 'n' among them, falls to 1, no parity.
uint8_t ParityCode(char parity) {
  switch (parity) {
    case 'o': return 2;
    case 'e': return 3;
    case 'm': return 4;
    case 's': return 5;
    default: return 1;
  }
}

// The reverse of ParityCode: the code is the index into letters. sizeof counts the closing NUL,
// hence the - 1: 5 gives 's', while 0 and everything from 6 up give '?'.
char ParityLetter(uint8_t code) {
  constexpr char letters[] = "?noems";
  return code < sizeof letters - 1 ? letters[code] : '?';
}

// stopBits is in tenths: 20 becomes code 2, 15 becomes code 3, and every other value code 1.
uint8_t StopCode(uint8_t stopBits) { return stopBits == 20 ? 2 : stopBits == 15 ? 3 : 1; }

const char* StopText(uint8_t code) { return code == 2 ? "2" : code == 3 ? "1.5" : code == 1 ? "1" : "?"; }

// Most significant byte first, as the option requires: 9600 (0x2580) goes out as 00 00 25 80.
std::string BigEndian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Byte(uint8_t v) { return std::string(1, static_cast<char>(v)); }

// A speed counts as taken within 2 %, as on a local port.
bool CloseEnough(uint32_t actual, uint32_t asked) {
  // The smaller is taken from the larger because an unsigned difference would wrap; 64 bits keep
  // the product below from overflowing.
  const uint64_t diff = actual > asked ? actual - asked : asked - actual;
  // For 9600 asked, a difference of 192 passes (192 * 50 = 9600) and 193 does not (9650).
  return diff * 50 <= asked;
}

bool AllAnswered(const ComPortAnswers& a) { return a.BaudRate && a.DataSize && a.Parity && a.StopSize; }

// Reads the answers without testing that they are there, so AllAnswered must hold first.
bool TakenAsAsked(const ComPortAnswers& a, const LineSettings& s) {
  return CloseEnough(*a.BaudRate, s.BaudRate) && *a.DataSize == s.DataBits && *a.Parity == ParityCode(s.Parity) &&
         *a.StopSize == StopCode(s.StopBits);
}

std::string Framing(uint32_t baud, uint8_t data, uint8_t parity, uint8_t stop) {
  return std::to_string(baud) + " baud, " + std::to_string(data) + " data bits, parity " + ParityLetter(parity) + ", " +
         StopText(stop) + " stop bits";
}

}  // namespace

std::string SettingsCommands(const LineSettings& s) {
  using namespace telnet;
  std::string out = TelnetCodec::ComCommand(SetBaudRate, BigEndian(s.BaudRate)) +
                    TelnetCodec::ComCommand(SetDataSize, Byte(s.DataBits)) +
                    TelnetCodec::ComCommand(SetParity, Byte(ParityCode(s.Parity))) +
                    TelnetCodec::ComCommand(SetStopSize, Byte(StopCode(s.StopBits)));
  // One flow value is sent, and XonXoff wins when hardware flow is set as well.
  const uint8_t flow = s.XonXoff ? XonXoffFlow : (s.OutxCtsFlow || s.RtsFlow) ? HardwareFlow : NoFlow;
  out += TelnetCodec::ComCommand(SetControl, Byte(flow));
  // A line that flow control drives gets no on/off command of its own; the same holds for RTS
  // below, where RtsToggle is sent as on.
  if (!s.DtrFlow) out += TelnetCodec::ComCommand(SetControl, Byte(s.Dtr ? DtrOn : DtrOff));
  if (!s.RtsFlow) out += TelnetCodec::ComCommand(SetControl, Byte(s.Rts || s.RtsToggle ? RtsOn : RtsOff));
  return out;
}

ComPortNegotiation::ComPortNegotiation(TelnetCodec& codec, const LineSettings& asked, uint32_t startTick,
                                       uint32_t timeoutMs)
    : codec_(codec), asked_(asked), startTick_(startTick), timeoutMs_(timeoutMs) {}

void ComPortNegotiation::Feed(uint8_t* bytes, size_t n, std::string& data) {
  // Counted before decoding, so Telnet commands use up Room() too, even when they leave no data.
  received_ += n;
  const size_t kept = codec_.Decode(bytes, n);
  data.append(reinterpret_cast<const char*>(bytes), kept);
}

// The answers count only once the settings have gone: earlier ones describe the port as it was.
ComPortNegotiation::Outcome ComPortNegotiation::Step(uint32_t now, std::string& out) {
  // Taken before any verdict, so the codec's replies reach `out` whatever outcome is returned.
  out += codec_.TakeReplies();
  if (codec_.ComPortRefused()) return Outcome::Refused;
  // sent_ keeps later steps from sending the settings again and wiping the answers that have come
  // in since.
  if (codec_.ComPortAgreed() && !sent_) {
    codec_.Answers() = ComPortAnswers{};
    out += SettingsCommands(asked_);
    sent_ = true;
  }
  // Looked at before the byte limit and the clock: a full set of answers still counts when it
  // arrives with the last allowed byte or after the timeout.
  if (sent_ && AllAnswered(codec_.Answers()))
    return TakenAsAsked(codec_.Answers(), asked_) ? Outcome::Agreed : Outcome::AnsweredOther;
  if (Room() == 0) return Outcome::Flooded;
  // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
  // ticks.
  if (static_cast<uint32_t>(now - startTick_) >= timeoutMs_) return Outcome::NoAnswer;
  return Outcome::Waiting;
}

std::string ComPortNegotiation::Describe(Outcome outcome) const {
  const std::string within = " within " + std::to_string(timeoutMs_ / 1000) + " s";
  const ComPortAnswers& a = codec_.Answers();
  switch (outcome) {
    case Outcome::Refused:
      return "the server refused the COM-PORT-OPTION (RFC 2217); tcp:// carries the bytes without it";
    case Outcome::AnsweredOther:
      // Reading all four answers relies on Step, which returns AnsweredOther only once each has
      // arrived.
      return "the server set " + Framing(*a.BaudRate, *a.DataSize, *a.Parity, *a.StopSize) + " where " +
             Framing(asked_.BaudRate, asked_.DataBits, ParityCode(asked_.Parity), StopCode(asked_.StopBits)) +
             " was asked";
    case Outcome::NoAnswer:
      return sent_ ? "the server did not answer the line settings" + within
                   : "the server did not agree to the COM-PORT-OPTION (RFC 2217)" + within;
    case Outcome::Flooded:
      return "the server sent " + std::to_string(ByteLimit >> 10) + " KiB without answering the line settings";
    default: return std::string();
  }
}

}  // namespace quorvel
