// SPDX-License-Identifier: MIT
// What a script reaches of the terminal: the line, the screen, the overlay, the command window
// and the evidence. The window implements it; the runner sees nothing else of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct ScriptCell {
  uint8_t Ch = 0x20;  // code page 437
  int Fg = 15;        // palette index 0..15
  int Bg = 0;
  bool Bold = false;
  bool Underline = false;
};

struct ScriptCommand {
  int Number = 0;
  bool Pass = false;
  std::string Text;
};

enum class ControlLine : uint8_t { Dtr, Rts };

// Where a binary transfer stands: running, ended well, or failed with a reason.
struct ScriptTransferState {
  bool Running = false;
  std::string Fault;
};

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // Milliseconds of a steady clock.
  virtual uint64_t NowMs() = 0;

  // The line. Each returns why it could not be done, or empty.
  virtual std::string Connect(const std::string& text) = 0;
  virtual bool Connecting() = 0;
  virtual bool Online() = 0;
  // The message the last failed connect showed, or empty.
  virtual std::string ConnectFault() = 0;
  virtual void Disconnect() = 0;
  virtual std::string Send(const std::string& bytes) = 0;
  // What Enter sends, as the settings say.
  virtual std::string EnterBytes() = 0;
  virtual std::string SendBreak() = 0;
  virtual std::string SetControlLine(ControlLine line, bool on) = 0;

  // The screen, 1-based as the cursor's row and column.
  virtual std::string Row(int row) = 0;
  virtual ScriptCell Cell(int col, int row) = 0;
  virtual void Cursor(int& col, int& row) = 0;

  // The overlay: its size, and the 0xRRGGBB drawn at a pixel (black is transparent: nothing).
  virtual int OverlayWidth() = 0;
  virtual int OverlayHeight() = 0;
  virtual std::optional<uint32_t> Pixel(int x, int y) = 0;

  // The command window's report lines: a mark, and those added after one.
  virtual int CommandMark() = 0;
  virtual std::vector<ScriptCommand> CommandsSince(int mark) = 0;

  // Evidence.
  virtual std::string Screenshot(const std::string& path) = 0;
  virtual void Log(const std::string& text) = 0;

  // The echo-paced upload of a text file, and a binary transfer through the relay.
  virtual std::string StartUpload(const std::string& path) = 0;
  virtual bool Uploading() = 0;
  virtual std::string StartTransfer(const std::string& protocol, const std::string& direction,
                                    const std::string& file) = 0;
  virtual ScriptTransferState Transfer() = 0;
};

}  // namespace quorvel
