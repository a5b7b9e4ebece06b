// SPDX-License-Identifier: MIT
// The line's tools beside the window: the marks of the modem input lines on the status line,
// DTR and RTS from the keys, a raw send of a file, and the speed and framing changed while
// online. Each off or idle until the user asks for it.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/terminal_state.h"
#include "platform/record_file.h"
#include "serial/control_lines.h"
#include "ui/user_settings.h"

class QTimer;

namespace quorvel {

class RawSend;

// Four small marks, CTS, DSR, DCD and RI from the left, lit while their line is on; struck
// through while the port cannot tell (it has no modem lines). The tip names each.
class LineMarks final : public QWidget {
 public:
  static constexpr int MarkWidth = 4, Gap = 1;
  explicit LineMarks(QWidget* parent);
  void Show(bool known, uint32_t status);
  bool Known() const { return known_; }
  uint32_t Status() const { return status_; }
  // What the marks say, in words (their tip).
  std::string Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool known_ = false;
  uint32_t status_ = 0;
};

struct LineToolsHooks {
  // Runs port work as the main window runs its own (the port's watch off meanwhile).
  std::function<void(const std::function<void()>&)> OnPort;
  // A file to read for a raw send, with its size; null with the reason when it cannot be read.
  std::function<std::unique_ptr<ByteSource>(const std::string& path, int64_t& size, std::string& why)> OpenFile;
  // An upload or a binary transfer holds the line.
  std::function<bool()> LineBusy;
  // The board offered a ZMODEM send (its ZRQINIT ended what was read) while the setting is on.
  std::function<void()> ZmodemOffered;
};

class LineTools {
 public:
  // The marks stand in the status line's free place between the time since the last key and the
  // online indicator.
  static constexpr int MarksLeft = 285;

  LineTools(TerminalState& st, QWidget* window, LineToolsHooks hooks);
  ~LineTools();

  void Apply(const UserSettings& settings);

  // The keys: DTR and RTS raised or lowered, or pulsed low for PulseMs.
  void Toggle(OutputLine line);
  void Pulse(OutputLine line);

  // Alt+U: asks for a file and sends its bytes as they are; a note says why when it cannot.
  void StartRawSend();
  void StartRawSend(const std::string& path);
  // Alt+Z; true when a raw send was running.
  bool CancelRawSend();
  bool RawSending() const { return raw_ != nullptr; }
  // Bytes the raw send has still to go, -1 when none runs.
  int64_t RawToGo() const;

  // The speed and framing of the open port changed to a connect text's: empty when it started.
  std::string ChangeLine(const std::string& text);

  // A look at the input lines outside the pump's ticks (the blink's, while the pump rests).
  void Look();
  // After every event: the marks as the state stands, the raw send's timer as it needs.
  void Follow();

  LineMarks* Marks = nullptr;
  QTimer* RawTimer = nullptr;  // the raw send's steps

 private:
  void RawTick();

  TerminalState& st_;
  QWidget* window_;
  LineToolsHooks hooks_;
  void WatchForZmodem();

  bool showMarks_ = false;
  bool zmodemAutostart_ = false;
  uint32_t lookedRxTick_ = 0;  // the read whose tail was looked at for a ZMODEM offer
  std::string lookedRecent_;
  uint32_t charDelayMs_ = 0, lineDelayMs_ = 0;
  std::unique_ptr<RawSend> raw_;
  // A step runs (its write's failure may show a message, inside which Alt+Z may come): a cancel
  // then ends the send once the step is over.
  bool stepping_ = false;
  bool cancelled_ = false;
};

}  // namespace quorvel
