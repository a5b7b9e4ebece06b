// SPDX-License-Identifier: MIT
// The settings window (Alt+S): every user setting (each off by default), with what it does.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/user_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace quorvel {

class SettingsWindow final : public QWidget {
 public:
  // change is called with each edit as it is made; the owner applies and remembers it.
  SettingsWindow(QWidget* owner, std::function<void(const std::function<void(UserSettings&)>&)> change);

  // Shows the values given, without calling change.
  void ShowValues(const UserSettings& settings);

  QCheckBox* Reconnect = nullptr;
  QCheckBox* NewlineMode = nullptr;
  QComboBox* Enter = nullptr;
  QCheckBox* LocalEcho = nullptr;
  QSpinBox* Scrollback = nullptr;
  QComboBox* Times = nullptr;
  QCheckBox* LogTimestamps = nullptr;
  QCheckBox* HexTimes = nullptr;
  QCheckBox* ModemLines = nullptr;
  QSpinBox* RawCharDelay = nullptr;
  QSpinBox* RawLineDelay = nullptr;
  QCheckBox* ZmodemAutostart = nullptr;
  QLineEdit* ZmodemFolder = nullptr;
  // The open port's speed and framing, applied at once when Enter is pressed in it; the line
  // under it says how that went.
  QLineEdit* LineChange = nullptr;
  QLabel* LineChangeNote = nullptr;
  // Changes the open port's speed and framing to a connect text's; empty when it started, else why not.
  std::function<std::string(const std::string&)> ChangeLine;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void(const std::function<void(UserSettings&)>&)> change_;
  bool showing_ = false;  // values being shown, not edited
};

}  // namespace quorvel
