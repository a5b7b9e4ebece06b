// The serial port: open, read, write and close through st.Serial, and the connect command.
#pragma once

#include <string>
#include <string_view>

#include "engine/terminal_state.h"
#include "platform/reply_writer.h"

namespace quorvel {

inline constexpr size_t PortNameLimit = 80;
inline constexpr uint32_t ReadChunk = 4096;
// A peer that takes no byte for this long has a failed write. Long enough for every pause a
// working peer makes (a board busy, XOFF held by hand, 50 baud takes a byte every 0.2 s); short
// enough that a dead one is reported while the user still waits for it.
inline constexpr int64_t WriteStallMs = 30000;

void OpenPort(TerminalState& st, const std::string& portName, const std::string& settings);
bool ReadPort(TerminalState& st, std::string& text);
// Queues text behind any unsent bytes and sends what the device takes now; the rest goes out
// in later calls of SendUnsent. True unless the write failed (the port is closed then).
bool WritePort(TerminalState& st, std::string_view text);
// Sends what the device takes now of the unsent bytes; false when that write failed or the
// port is busy or closed.
bool SendUnsent(TerminalState& st);
// Bytes accepted by WritePort are still waiting for the device.
bool TxPending(const TerminalState& st);
void ClosePort(TerminalState& st);

// The device path for a typed port name: cut to 80 characters; "/..." as it is, else under /dev/.
// Empty for a relative name that is not a single name inside /dev/ ("../x", "a/b", ".", "..");
// OpenPort fails such a name at its CreateFile step.
std::string DevicePath(const std::string& portName);

// The connect/disconnect command: closes an open port, else asks for "<port>:<baud>" until a
// port opens or the prompt is cancelled.
void ConnectOrDisconnect(TerminalState& st);

// The connect command with text already typed: tries it as the prompt's answer first, and on
// failure shows the prompt holding it, as the connect command goes on. Nothing when online.
void ConnectWithText(TerminalState& st, const std::string& text);

// Answers the stages below give (the overlay's size) go out at once through WritePort.
class PortReplyWriter final : public ReplyWriter {
 public:
  explicit PortReplyWriter(TerminalState& st) : st_(st) {}
  void WriteReply(const std::string& bytes) override;

 private:
  TerminalState& st_;
};

}  // namespace quorvel
