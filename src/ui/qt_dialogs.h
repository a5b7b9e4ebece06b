// The modal dialogs through Qt: a line prompt, a message box and the open and save dialogs.
#pragma once

#include <QStringList>
#include <string>

#include "platform/dialogs.h"

class QWidget;

namespace quorvel {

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
  QtDialogs(QWidget* parent, FileDialogSettings& open, FileDialogSettings& save)
      : parent_(parent), open_(open), save_(save) {}
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::optional<std::string> ChooseFile(FileDialogKind kind) override;

 private:
  // The reasons a chosen save name is refused (read-only file or folder) or needs a yes.
  bool SaveNameAccepted(const QString& path);

  QWidget* parent_;
  FileDialogSettings& open_;
  FileDialogSettings& save_;
};

}  // namespace quorvel
