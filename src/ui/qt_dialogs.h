// SPDX-License-Identifier: MIT
// The modal dialogs through Qt: a line prompt, a message box and the open and save dialogs.
#pragma once

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "io/serial/port_list.h"
#include "platform/dialogs.h"

class QWidget;

namespace quorvel {

// The connect prompt's offers: the network ports used in this run, then the ports plugged in now.
std::vector<PortChoice> ConnectChoices(const std::vector<std::string>& recentPortSpecs);

// What an open or save dialog is set up with: the extension added to a bare name, the filter in
// "description|patterns|..." form and the folder it starts in.
struct FileDialogSettings {
  std::string DefaultExt;
  std::string Filter;
  std::string InitialDir;
};

// "Text Files (*.TXT)|*.TXT|..." as Qt name filters. Linux file names are case-sensitive, so each
// pattern is offered in upper and lower case; "*.*" becomes "*" so that names without a dot match.
QStringList QtNameFilters(const std::string& filter);

// Message text for display: CR, LF or CR LF start a new line; other bytes are code page 437.
QString MessageText(const std::string& bytes);

class QtDialogs final : public Dialogs {
 public:
  // A recording's save dialog has settings of its own where record is given, else the log's.
  QtDialogs(QWidget* parent, FileDialogSettings& open, FileDialogSettings& save, FileDialogSettings* record = nullptr)
      : parent_(parent), open_(open), save_(save), record_(record) {}
  // The line may offer completions (see SetCompletions); its text and result are as typed.
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::optional<std::string> ChooseFile(FileDialogKind kind) override;

  // What the prompt's line offers as the user types, asked afresh each time a prompt opens.
  void SetCompletions(std::function<std::vector<PortChoice>()> source) { completions_ = std::move(source); }

 private:
  // The reasons a chosen save name is refused (read-only file or folder) or needs a yes.
  bool SaveNameAccepted(const QString& path);

  QWidget* parent_;
  FileDialogSettings& open_;
  FileDialogSettings& save_;
  FileDialogSettings* record_;
  std::function<std::vector<PortChoice>()> completions_;
};

}  // namespace quorvel
