// SPDX-License-Identifier: MIT
// Fuzzes the binary transfer's relay against a scripted child and board: the input picks the
// program, then what each side sends (bytes or pieces of the protocols), how much the child and
// the device take, the time that passes, a cancel, the child's end. Whatever happens, every
// byte goes once and in order both ways (the child gets what the board sent, after a request
// read before Start and before an answer the relay gives for a board that left; the board gets
// what the child said, then only cancel bytes), the buffers stay bounded, and an ended child
// always gives the line back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "serial/tx_unsent.h"
#include "support/fakes.h"
#include "transfer/binary_transfer.h"

namespace {

using quorvel::BinaryTransfer;
using quorvel::fuzz::Check;

class ScriptedChild final : public quorvel::ChildProcess {
 public:
  std::string Input, Output;
  long Room = -1;
  bool Ended = false;
  int Status = 0;
  bool Start(const std::vector<std::string>&, const std::string&) override { return true; }
  std::string StartError() const override { return std::string(); }
  long WriteInput(const char* bytes, size_t length) override {
    if (Ended) return -1;
    const size_t n = Room < 0 ? length : std::min(length, static_cast<size_t>(Room));
    if (Room >= 0) Room -= static_cast<long>(n);
    Input.append(bytes, n);
    return static_cast<long>(n);
  }
  long ReadOutput(char* buffer, size_t size) override {
    if (Output.empty()) return Ended ? -1 : 0;
    const size_t n = std::min(size, Output.size());
    Output.copy(buffer, n);
    Output.erase(0, n);
    return static_cast<long>(n);
  }
  long ReadErrors(char*, size_t) override { return Ended ? -1 : 0; }
  void Interrupt() override {}
  void Kill() override { End(137); }
  bool Exited(int& status) override {
    status = Status;
    return Ended;
  }
  void End(int status) {
    if (Ended) return;
    Ended = true;
    Status = status;
  }
};

const char* const Programs[] = {"/usr/bin/sx", "/usr/bin/sb", "/usr/bin/sz",
                                "/usr/bin/rx", "/usr/bin/rb", "/usr/bin/rz"};

// Pieces of the protocols, so the watch is driven past its first states.
std::string Piece(uint8_t which, uint8_t arg) {
  switch (which % 12) {
    case 0: return "\x04";
    case 1: return "\x06";
    case 2: return "\x15";
    case 3: return "C";
    case 4: return std::string(2, '\x18');
    case 5:
      return "**\x18"
             "B0800000000022d\r\x8a";  // ZFIN
    case 6:
      return "**\x18"
             "B0100000023be50\r\x8a\x11";  // ZRINIT
    case 7: return "OO";
    case 8: {  // a block of 128 with a CRC, or a YMODEM header (empty when arg is even)
      std::string b = std::string(1, '\x01') + static_cast<char>(arg % 3) + static_cast<char>(~(arg % 3));
      b += arg % 2 == 0 ? std::string(128, '\0') : "f\0" + std::string(126, 'x');
      return b + "\x12\x34";
    }
    case 9: return std::string(1, '\x02') + static_cast<char>(arg) + static_cast<char>(~arg) + std::string(1026, 'y');
    case 10:
      return "*\x18"
             "A\x0a\x00\x00\x00\x00\x0d\xa1";  // a binary header
    default: return "PROMPT> ";
  }
}

std::string Bytes(quorvel::fuzz::Reader& r) {
  const uint8_t op = r.Byte();
  if (op & 0x80) return Piece(op, r.Byte());
  std::string s;
  for (size_t n = 1 + op % 48; n > 0 && !r.Done(); --n) s.push_back(static_cast<char>(r.Byte()));
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// What the child took: a request read before Start, a prefix of what the board sent, then at
// most the answer the relay gives in the board's place.
bool ChildGotTheBoardsBytes(const std::string& input, const std::string& handed, const std::string& board) {
  if (!StartsWith(input, handed)) return false;
  const std::string rest = input.substr(handed.size());
  for (const std::string supplied : {std::string(), std::string("\x06"), std::string("OO"), std::string("O")}) {
    if (rest.size() < supplied.size() || rest.compare(rest.size() - supplied.size(), supplied.size(), supplied) != 0)
      continue;
    if (StartsWith(board, rest.substr(0, rest.size() - supplied.size()))) return true;
  }
  return false;
}

// What the board got: a prefix of what the child said, then nothing but cancel bytes.
bool BoardGotTheChildsBytes(const std::string& written, const std::string& said) {
  size_t same = 0;
  while (same < written.size() && same < said.size() && written[same] == said[same]) ++same;
  return written.find_first_not_of(std::string("\x18\b"), same) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::fuzz::Reader r{data, size};
  quorvel::test::TestTerminal t;
  quorvel::OpenPort(t.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
  if (!t.St.Online) return 0;
  const char* program = Programs[r.Byte() % 6];
  // What the board said before Start, part of which may be a request for the sender.
  const std::string before = Bytes(r);
  t.Serial.Incoming = {before, ""};
  quorvel::PumpTick(t.St);
  t.Clock.Now += r.Byte() * 50u;
  const std::string recent = t.St.RxRecent;
  auto owned = std::make_unique<ScriptedChild>();
  ScriptedChild& child = *owned;
  BinaryTransfer relay(t.St, std::move(owned));
  if (!relay.Start(quorvel::TransferCommand{{program, "-vv"}, "/tmp"}, 1 << 20)) return 0;
  const std::string handed = child.Input;
  // The terminal's own answers to what it read before Start (ENQ's) are not the child's.
  const size_t ownWrites = t.Serial.Written.size();
  size_t ownEnd = std::string::npos;
  Check(handed.empty() || StartsWith(std::string(program + 9), "s"), "a request handed to a receiver");
  Check(handed.size() <= recent.size() && recent.compare(recent.size() - handed.size(), handed.size(), handed) == 0,
        "the handed request is not the end of what was read");
  std::string board, said;
  for (int step = 0; step < 400 && !r.Done(); ++step) {
    switch (r.Byte() % 9) {
      case 0:
      case 1: {
        const std::string b = Bytes(r);
        board += b;
        t.Serial.Incoming.push_back(b);
        quorvel::PumpTick(t.St);
        break;
      }
      case 2:
      case 3: {
        const std::string b = Bytes(r);
        said += b;
        child.Output += b;
        break;
      }
      case 4: child.Room = r.Byte() == 0 ? -1 : r.Byte(); break;
      case 5: {
        const uint8_t take = r.Byte();
        if (take == 0) t.Serial.Accept = nullptr;
        else t.Serial.Accept = [take](uint32_t length) { return std::min<uint32_t>(length, take - 1u); };
        break;
      }
      case 6: t.Clock.Now += r.Byte() * 40u; break;
      case 7:
        if (r.Byte() % 4 == 0) relay.Cancel();
        else if (r.Byte() % 3 == 0) child.End(r.Byte() % 3 == 0 ? 0 : 137);
        break;
      default: break;
    }
    relay.Pump();
    // Once the line is the terminal's again its own answers (an ENQ's) go out too.
    if (!relay.Active() && ownEnd == std::string::npos) ownEnd = t.Serial.Written.size();
    Check(ChildGotTheBoardsBytes(child.Input, handed, board), "the child got bytes the board never sent in that order");
    Check(BoardGotTheChildsBytes(t.Serial.Written.substr(ownWrites, ownEnd - ownWrites), said),
          "the board got bytes the child never said in that order");
    Check(t.St.TxUnsent.Bytes.size() - t.St.TxUnsent.Sent <= BinaryTransfer::PortBound + 16 * 1024 + 2048,
          "the device's queue grew past its bound");
    Check(child.Input.size() <= handed.size() + board.size() + 2, "the child took more than was sent");
  }
  // However it ended, and with the board still talking, the line comes back.
  child.End(r.Byte() % 2 == 0 ? 0 : 1);
  t.Serial.Accept = nullptr;
  child.Room = -1;
  const bool chatty = r.Byte() % 2 == 0;
  for (int i = 0; i < 40 && relay.Active(); ++i) {
    if (chatty) t.Serial.Incoming.push_back("\x15 more");
    quorvel::PumpTick(t.St);
    relay.Pump();
    t.Clock.Now += 500;
  }
  Check(!relay.Active(), "an ended child kept the line");
  Check(t.St.RxDivert == nullptr, "the line was not given back");
  return 0;
}
