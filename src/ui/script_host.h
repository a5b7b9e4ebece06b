// SPDX-License-Identifier: MIT
// A --script run in the window: the host the runner reaches the window through, the received
// bytes from the receive tap, and the steps resumed from the window's own event loop.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "ui/start_options.h"

class QTimer;

namespace quorvel {

class TForm1;
class WindowScriptHost;
class ScriptRunner;

class ScriptSession final : public QObject {
 public:
  // portSpec: the command line's PORT, connected before the script's first step.
  ScriptSession(TForm1& form, ScriptStart script, std::string portSpec);
  ~ScriptSession() override;

  // Once the event loop runs: reads the script, connects, runs its first step.
  void Start();
  // What the program ends with once the loop is over (a window closed first is a failure).
  int EndStatus();

 private:
  void Look();
  void Advance();
  void End(int status, const std::string& message);
  void ArmDeadline();

  TForm1& form_;
  ScriptStart script_;
  std::string portSpec_;
  std::string source_;
  std::unique_ptr<WindowScriptHost> host_;
  std::unique_ptr<ScriptRunner> runner_;
  QTimer* deadline_ = nullptr;
  uint64_t deadlineAt_ = 0;
  bool resumePosted_ = false;
  bool connecting_ = false;
  bool started_ = false;
  bool ended_ = false;
  int status_ = 1;
};

}  // namespace quorvel
