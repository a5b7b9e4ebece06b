// SPDX-License-Identifier: MIT
// QtDialogs: every dialog runs QDialog::exec, a nested event loop in which the timers go on.
#include "ui/qt_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "io/serial/system_serial.h"
#include "surface/cp437.h"

namespace quorvel {
namespace {

QString FromCp437(const std::string& bytes) { return QString::fromStdString(Cp437ToUtf8(bytes)); }

std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(text.substr(start, bar - start));
  parts.push_back(text.substr(start));
  return parts;
}

QString DialogTitle() { return QStringLiteral("Quorvel"); }

// A file dialog that takes a typed name relative to the folder it shows (Qt's own checks look in
// the process's working folder): a folder name opens that folder, and an open dialog finds the
// file as typed, or with the default extension in either case (Linux names are case-sensitive).
// The platform's native dialogs do this themselves; they have no line edit of ours to read.
class FolderRelativeDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  QString Chosen() const {
    if (!chosen_.isEmpty()) return chosen_;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
  }

  void accept() override {
    QLineEdit* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = edit ? edit->text().trimmed() : QString();
    // Nothing typed, or a quoted list of names: Qt's own rules.
    if (typed.isEmpty() || typed.startsWith('"')) return QFileDialog::accept();
    const QString path = QDir::cleanPath(QDir(directory()).absoluteFilePath(WithHome(typed)));
    if (QFileInfo(path).isDir()) {
      setDirectory(path);
      edit->clear();
      return;
    }
    if (fileMode() == ExistingFile) {
      for (const QString& candidate : Candidates(path)) {
        if (!QFileInfo(candidate).isFile()) continue;
        chosen_ = candidate;
        QDialog::accept();
        return;
      }
    }
    // Absolute now, so that Qt's suffix rule and its existence checks look in the right folder.
    edit->setText(path);
    QFileDialog::accept();
  }

 private:
  static QString WithHome(const QString& typed) {
    if (typed == "~" || typed.startsWith("~/")) return QDir::homePath() + typed.mid(1);
    return typed;
  }

  QStringList Candidates(const QString& path) const {
    QStringList names{path};
    const QString suffix = defaultSuffix();
    if (!suffix.isEmpty() && !QFileInfo(path).fileName().contains('.'))
      for (const QString& s : {suffix, suffix.toLower(), suffix.toUpper()})
        if (!names.contains(path + '.' + s)) names << path + '.' + s;
    return names;
  }

  QString chosen_;
};

// The list shows each port with its description; choosing one puts only its path in the line.
QCompleter* PortCompleter(const std::vector<PortChoice>& choices, QObject* parent) {
  auto* model = new QStandardItemModel(parent);
  for (const PortChoice& c : choices) {
    const QString path = FromCp437(c.Path);
    auto* item = new QStandardItem(c.Description.empty() ? path : path + "    " + FromCp437(c.Description));
    item->setData(path, Qt::UserRole);
    model->appendRow(item);
  }
  auto* completer = new QCompleter(model, parent);
  completer->setCompletionRole(Qt::UserRole);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  return completer;
}

// Enter in the line confirms the prompt also while the list is open: the list only offers, and
// a text typed in full is the answer as it stands. Only an entry picked in the list (moved to
// with the arrow keys) is the list's: it is taken into the line, as the completer does.
class EnterConfirms final : public QObject {
 public:
  EnterConfirms(QCompleter* completer, QLineEdit* edit) : QObject(edit), completer_(completer), edit_(edit) {
    completer_->popup()->installEventFilter(this);  // after the completer's own: asked first
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    QAbstractItemView* list = completer_->popup();
    const QModelIndex picked = list->currentIndex();
    if (!list->isVisible() || (picked.isValid() && list->selectionModel()->isSelected(picked))) return false;
    list->hide();
    // The line's own Enter, which goes on to the prompt's default button.
    QKeyEvent enter(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    QCoreApplication::sendEvent(edit_, &enter);
    return true;
  }

 private:
  QCompleter* completer_;
  QLineEdit* edit_;
};

}  // namespace

QStringList QtNameFilters(const std::string& filter) {
  QStringList filters;
  const std::vector<std::string> parts = SplitBars(filter);
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    QString description = QString::fromStdString(parts[i]);
    const qsizetype paren = description.indexOf('(');
    if (paren >= 0) description = description.left(paren).trimmed();
    QStringList patterns;
    for (const QString& p : QString::fromStdString(parts[i + 1]).split(';', Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      for (const QString& variant : pattern == "*.*" ? QStringList{"*"} : QStringList{pattern, pattern.toLower()})
        if (!patterns.contains(variant)) patterns << variant;
    }
    filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(' '));
  }
  return filters;
}

std::vector<PortChoice> ConnectChoices(const std::vector<std::string>& recentPortSpecs) {
  std::vector<PortChoice> choices;
  for (const std::string& text : recentPortSpecs) choices.push_back({text, "used before"});
  for (PortChoice& c : ListLocalPorts()) choices.push_back(std::move(c));
  return choices;
}

QString MessageText(const std::string& bytes) {
  QStringList lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      line.push_back(c);
      continue;
    }
    lines << FromCp437(line);
    line.clear();
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  lines << FromCp437(line);
  return lines.join('\n');
}

bool QtDialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
  // A dialog of our own: QInputDialog's label would take "<port>" for a rich-text tag.
  QDialog dialog(parent_);
  dialog.setWindowTitle(FromCp437(caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(FromCp437(prompt), &dialog);
  label->setTextFormat(Qt::PlainText);
  // The text names a port, a file name: in the file names' encoding, as the file dialogs give it.
  auto* edit = new QLineEdit(QFile::decodeName(QByteArray::fromStdString(text)), &dialog);
  edit->setMinimumWidth(240);
  edit->selectAll();
  if (completions_) {
    edit->setCompleter(PortCompleter(completions_(), &dialog));
    new EnterConfirms(edit->completer(), edit);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  text = QFile::encodeName(edit->text()).toStdString();
  return true;
}

void QtDialogs::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, DialogTitle(), MessageText(text), QMessageBox::Ok, parent_);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool QtDialogs::SaveNameAccepted(const QString& path) {
  const QFileInfo info(path);
  const QFileInfo folder(info.absolutePath());
  if ((info.exists() && !info.isWritable()) || (!info.exists() && !folder.isWritable())) {
    QMessageBox::warning(parent_, DialogTitle(),
                         QStringLiteral("%1\nThis file is read-only or its folder is write-protected.\n"
                                        "Try again with a different file name.")
                             .arg(info.fileName()));
    return false;
  }
  if (info.exists()) return true;  // the dialog has asked before replacing it
  return QMessageBox::question(parent_, DialogTitle(),
                               QStringLiteral("%1\nThis file does not exist.\nCreate the file?").arg(info.fileName()),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> QtDialogs::ChooseFile(FileDialogKind kind) {
  const bool save = kind != FileDialogKind::Open;
  FileDialogSettings& settings = !save ? open_ : kind == FileDialogKind::SaveRecording && record_ ? *record_ : save_;
  FolderRelativeDialog dialog(parent_, save ? QStringLiteral("Save As") : QStringLiteral("Open"),
                              QString::fromStdString(settings.InitialDir));
  dialog.setNameFilters(QtNameFilters(settings.Filter));
  dialog.setDefaultSuffix(QString::fromStdString(settings.DefaultExt));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return std::nullopt;
    const QString path = dialog.Chosen();
    if (save && !SaveNameAccepted(path)) {
      dialog.selectFile(path);
      continue;
    }
    // The next dialog starts where the user found this file.
    settings.InitialDir = QFileInfo(path).absolutePath().toStdString() + "/";
    return QFile::encodeName(path).toStdString();
  }
}

}  // namespace quorvel
