// SPDX-License-Identifier: MIT
// The serial port: open, read, write and close through st.Serial, and the connect command.
#pragma once

#include <string>
#include <string_view>

#include "engine/terminal_state.h"
#include "platform/reply_writer.h"
#include "serial/port_spec.h"  // LineSettingsText, the settings text of a connect

namespace quorvel {

inline constexpr size_t PortNameLimit = 80;
inline constexpr uint32_t ReadChunk = 4096;
// A peer that takes no byte for this long has a failed write. Long enough for every pause a
// working peer makes (a board busy, XOFF held by hand, 50 baud takes a byte every 0.2 s); short
// enough that a dead one is reported while the user still waits for it.
inline constexpr int64_t WriteStallMs = 30000;

// Runs the open's steps in order, each failure reported as "Serial I/O error: <step> failed"
// with the port's reason on the lines below. A local port's steps all run now; a network
// port's connect and negotiation go on in steps (OpeningUnderWay), which AdvanceConnect moves on.
void OpenPort(TerminalState& st, const std::string& portName, const std::string& settings);
// An OpenPort is under way: Online is still false, PortHandle the opening's.
bool OpeningUnderWay(const TerminalState& st);
// While an opening is under way, the descriptor whose readiness moves it on (for writing when
// forWrite), or -1 when only time does; AdvanceConnect must then be called every few ms.
int OpeningDescriptor(const TerminalState& st, bool& forWrite);
bool ReadPort(TerminalState& st, std::string& text);
// Queues text behind any unsent bytes (TxUnsent) and sends what the device takes now; the rest
// goes out in later calls of SendUnsent. True unless the write failed (the port is closed then).
bool WritePort(TerminalState& st, std::string_view text);
// Sends what the device takes now of TxUnsent; false when that write failed or the port is busy
// or closed.
bool SendUnsent(TerminalState& st);
// Closes the port, or ends an opening under way, without a message.
void ClosePort(TerminalState& st);

// The device path for a typed port name: cut to 80 characters, then the port's own rule
// (SerialApi::DevicePath). Empty for a name the port refuses; OpenPort fails such a name at its
// CreateFile step.
std::string DevicePath(SerialApi& api, const std::string& portName);

// The second line of a failed step's message: the port's code and text, and its hint.
std::string PortFailureDetail(TerminalState& st);

// The connect/disconnect command: closes an open port or ends an opening under way, else asks
// for "<port>:<baud>" until a port opens or the prompt is cancelled. A network port's opening
// goes on after it returns; when that attempt fails the prompt comes back (in AdvanceConnect).
void ConnectOrDisconnect(TerminalState& st);

// What follows a failed attempt of ConnectPortSpec: the connect prompt, as the connect command
// goes on, or nothing.
enum class AfterFailedConnect : uint8_t { Prompt, Stop };

// The connect with PortSpec already typed (the command line's, a reconnect's): tried as the
// prompt's answer, then as `after` says. Nothing while online or opening.
void ConnectPortSpec(TerminalState& st, const std::string& portSpec, AfterFailedConnect after);

// Moves an opening under way on, never waiting: call it when OpeningDescriptor turns ready and
// every few ms. When the attempt fails, its message is shown and, where the connect command
// asked, the prompt comes back.
void AdvanceConnect(TerminalState& st);

// Answers the stages below give (the overlay's size) go out at once through WritePort.
class PortReplyWriter final : public ReplyWriter {
 public:
  explicit PortReplyWriter(TerminalState& st) : st_(st) {}
  void WriteReply(const std::string& bytes) override;

 private:
  TerminalState& st_;
};

}  // namespace quorvel
