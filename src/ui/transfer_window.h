// SPDX-License-Identifier: MIT
// The file transfer window (Alt+X): send or receive a binary file by XMODEM, YMODEM or ZMODEM
// through lrzsz, with its progress, and the watches that keep the relay moving.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/terminal_state.h"
#include "platform/child_process.h"
#include "platform/receive_folder.h"
#include "transfer/binary_transfer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSocketNotifier;
class QTimer;

namespace quorvel {

// What the window needs of the main window and the system.
struct TransferHooks {
  // Runs port work as the main window runs its own (the port's watch off meanwhile).
  std::function<void(const std::function<void()>&)> OnPort;
  // After the relay moved bytes: the main window looks at its pump and screen again.
  std::function<void()> AfterWork;
  std::function<std::unique_ptr<ChildProcess>()> MakeChild;
  std::function<std::string(const std::string&)> FindProgram;
  // The private folder a YMODEM or ZMODEM receive writes into, moved into the chosen one after.
  std::function<std::unique_ptr<ReceiveFolder>()> MakeReceiveFolder;
};

class NameTap;

class TransferWindow final : public QWidget {
 public:
  TransferWindow(TerminalState& st, TransferHooks hooks, QWidget* parent = nullptr);
  ~TransferWindow() override;

  // Shows the window, saying which package to install where lrzsz is missing.
  void Open();
  // Starts the transfer the controls describe; false (the reason in the message line) if it
  // cannot start.
  bool StartTransfer();
  // The board started a ZMODEM send: shows the window set to receive by ZMODEM into folder and
  // starts, as Start would. False (the reason in the message line) if it cannot.
  bool StartAutoReceive(const std::string& folder);
  void CancelTransfer();
  bool Running() const { return transfer_ && transfer_->Active(); }
  bool LrzszFound() const { return lrzszFound_; }

  QRadioButton* SendChoice = nullptr;
  QRadioButton* ReceiveChoice = nullptr;
  QComboBox* ProtocolChoice = nullptr;  // in the order of TransferProtocol
  QLineEdit* PathEdit = nullptr;
  QPushButton* ChooseButton = nullptr;
  QProgressBar* Progress = nullptr;
  QLabel* Figures = nullptr;  // bytes, rate and time left
  QLabel* Message = nullptr;  // the protocol's own last line, or why nothing happens
  QPushButton* StartButton = nullptr;
  QPushButton* CancelButton = nullptr;

  TransferRequest Request() const;
  // The last transfer's end, as the window showed it (Idle before the first).
  TransferState LastState() const { return lastState_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void Choose();
  void DirectionChanged();
  void Work();
  void Watch(QSocketNotifier*& watch, int fd, int type);
  void SyncWatches();
  void DropWatches();
  void ShowProgress();
  void Finished();
  QString DeliveryText(const DeliveryReport& report, bool done) const;
  void SetIdleControls(bool idle);
  bool CheckLrzsz();

  TerminalState& st_;
  TransferHooks hooks_;
  std::unique_ptr<BinaryTransfer> transfer_;
  std::unique_ptr<ReceiveFolder> folder_;  // while a receive into a folder runs
  NameTap* names_ = nullptr;               // the child's error output, read for the names it receives
  QString target_;                         // the folder chosen for it
  QSocketNotifier* outputWatch_ = nullptr;
  QSocketNotifier* errorsWatch_ = nullptr;
  QSocketNotifier* inputWatch_ = nullptr;
  QSocketNotifier* portWriteWatch_ = nullptr;
  QTimer* tick_ = nullptr;
  // When the figures were last shown, on the terminal's clock (none yet while !progressShown_).
  bool progressShown_ = false;
  uint32_t progressTick_ = 0;
  QString replaceConfirmed_;  // the file the save dialog agreed to replace
  bool working_ = false;
  bool lrzszFound_ = false;
  TransferState lastState_ = TransferState::Idle;
};

// "1.5 MiB", "640 KiB", "512 B"; a rate per second likewise; "1:05" for seconds.
std::string ByteCountText(int64_t bytes);
std::string DurationText(int64_t seconds);

}  // namespace quorvel
