// SPDX-License-Identifier: MIT
// The Qt adapters of the platform interfaces: dialogs, clipboard and the pacer's timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <deque>
#include <functional>

#include "support/ui_fixture.h"
#include "ui/qt_adapters.h"
#include "ui/qt_dialogs.h"

namespace quorvel::test {
namespace {

// Answers the modal windows that open next, one handler each, in order.
class ModalScript {
 public:
  // The timer fires only while an event loop runs, and a modal dialog's own loop supplies that. So
  // a script has to exist before the call that opens the dialog, and its steps then run from
  // inside that call.
  explicit ModalScript(std::deque<std::function<void(QWidget*)>> steps) : steps_(std::move(steps)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // Comparing with the window answered last gives each opening one step, although the timer
      // ticks many times while it is up. A dialog that becomes active again after a box on top of
      // it counts as new, because last_ then holds the box.
      if (!modal || modal == last_ || steps_.empty()) return;
      last_ = modal;
      // Copied out because pop_front destroys the element. As the step leaves the queue before it
      // runs, Done() is already true while the last step is still at work.
      auto step = steps_.front();
      steps_.pop_front();
      step(modal);
    });
    poll_.start(5);
  }
  // A step still queued at the end means that an expected window did not open.
  bool Done() const { return steps_.empty(); }

 private:
  std::deque<std::function<void(QWidget*)>> steps_;
  QTimer poll_;
  // Compared but never dereferenced, so it may go on pointing to a window that has since been
  // destroyed.
  QWidget* last_ = nullptr;
};

TEST(QtDialogsAdapter, FilterInQtSyntax) {
  // Each label is followed by its mask after a bar, and the mask is written anew into the label's
  // parentheses. An upper-case mask gains its lower-case twin for file systems that tell case
  // apart, and *.* becomes *, which also matches names without a dot.
  EXPECT_EQ(QtNameFilters("Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*"),
            (QStringList{"Text Files (*.TXT *.txt)", "Basic Files (*.BAS *.bas)", "All Files (*)"}));
  // A label without parentheses gets them, and the semicolon between masks becomes a space. *.log
  // is already in lower case and is not doubled.
  EXPECT_EQ(QtNameFilters("Logs|*.log;*.TXT"), QStringList{"Logs (*.log *.TXT *.txt)"});
}

TEST(QtDialogsAdapter, MessageTextBreaksLinesAtCr) {
  EXPECT_EQ(MessageText("Serial I/O error: ReadFile failed\r(5)  Input/output error"),
            "Serial I/O error: ReadFile failed\n(5)  Input/output error");
  // CR LF counts as one line break, a lone LF stays, and byte 0x82 is read as code page 437, where
  // it is é.
  EXPECT_EQ(MessageText("a\r\nb\nc\x82"), QString::fromUtf8("a\nb\ncé"));
}

TEST(QtDialogsAdapter, InputQueryReplacesTheTextOnlyOnOk) {
  QWidget parent;
  FileDialogSettings open, save;
  QtDialogs dialogs(&parent, open, save);
  // The string goes in as the text offered and comes back changed only when the dialog is
  // accepted.
  std::string text = "ttyS0:9600";
  QString shownPrompt, offered;
  ModalScript script({[&](QWidget* w) {
    shownPrompt = w->findChild<QLabel*>()->text();
    // As rich text, <port> and <baud> would be taken for tags and vanish from the prompt.
    EXPECT_EQ(w->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    offered = w->findChild<QLineEdit*>()->text();
    w->findChild<QLineEdit*>()->setText("ttyUSB0:115200");
    static_cast<QDialog*>(w)->accept();
  }});
  ASSERT_TRUE(dialogs.InputQuery("CONNECT", "enter <port>:<baud>", text));
  EXPECT_EQ(shownPrompt, "enter <port>:<baud>");
  EXPECT_EQ(offered, "ttyS0:9600");
  EXPECT_EQ(text, "ttyUSB0:115200");
  // The first script is still polling, but its queue is empty and it returns early, so this one
  // answers the second dialog.
  ModalScript cancel({[](QWidget* w) {
    w->findChild<QLineEdit*>()->setText("other");
    static_cast<QDialog*>(w)->reject();
  }});
  EXPECT_FALSE(dialogs.InputQuery("CONNECT", "enter <port>:<baud>", text));
  // The edit was changed to "other" before the reject, so this shows that the typed text is
  // dropped on cancel.
  EXPECT_EQ(text, "ttyUSB0:115200");
}

// A port is a file: the typed name reaches open() as the file dialogs would name it.
TEST(QtDialogsAdapter, InputQueryTextIsAFileName) {
  QWidget parent;
  FileDialogSettings open, save;
  QtDialogs dialogs(&parent, open, save);
  // C3 A9 is é in UTF-8. Read as code page 437, as message texts are, it would show as two other
  // characters and name another file.
  std::string text = "/dev/serial/by-id/caf\xc3\xa9:9600";
  QString offered;
  ModalScript script({[&](QWidget* w) {
    offered = w->findChild<QLineEdit*>()->text();
    w->findChild<QLineEdit*>()->setText(QString::fromUtf8("/tmp/p\u00f6rt\u2192:9600"));
    static_cast<QDialog*>(w)->accept();
  }});
  ASSERT_TRUE(dialogs.InputQuery("CONNECT", "enter <port>:<baud>", text));
  EXPECT_EQ(offered, QString::fromUtf8("/dev/serial/by-id/caf\u00e9:9600"));
  // The way back is UTF-8 too: ö gives C3 B6 and the arrow E2 86 92, with no question mark for a
  // character outside code page 437.
  EXPECT_EQ(text, "/tmp/p\xc3\xb6rt\xe2\x86\x92:9600");
}

TEST(QtDialogsAdapter, ShowMessageIsAModalBoxWithLines) {
  QWidget parent;
  FileDialogSettings open, save;
  QtDialogs dialogs(&parent, open, save);
  QString shown;
  ModalScript script({[&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->accept();
  }});
  dialogs.ShowMessage("first\rsecond <b>");
  // The CR became a line break while <b> came through as plain characters, neither removed nor
  // escaped.
  EXPECT_EQ(shown, "first\nsecond <b>");
}

TEST(QtDialogsAdapter, OpenDialogSettings) {
  QTemporaryDir dir;
  // The file has to exist beforehand, since a dialog in ExistingFile mode does not accept a name
  // it cannot find.
  QFile file(dir.filePath("prog.BAS"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QWidget parent;
  FileDialogSettings open{"TXT", "Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*", dir.path().toStdString() + "/"};
  FileDialogSettings save = open;
  QtDialogs dialogs(&parent, open, save);
  ModalScript script({[&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(d->defaultSuffix(), "TXT");
    EXPECT_EQ(d->nameFilters(), (QStringList{"Text Files (*.TXT *.txt)", "All Files (*)"}));
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link, which gives one folder two spellings.
    EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    d->selectFile(dir.filePath("prog.BAS"));
    // QFileDialog's own accept() is protected. The cast reaches the public one in QDialog, and the
    // virtual call still runs the file dialog's version with its checks.
    static_cast<QDialog*>(d)->accept();
  }});
  const auto chosen = dialogs.ChooseFile(FileDialogKind::Open);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(QFileInfo(QString::fromStdString(*chosen)).fileName(), "prog.BAS");
}

// Types a name into a file dialog's name box and presses its accept, as Enter would.
void TypeName(QFileDialog* d, const QString& name) {
  // This is the object name Qt gives the name box in its own file dialog. A native dialog has no
  // such child, and the assertion would then end this function before anything is typed.
  auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
  QMetaObject::invokeMethod(d, "accept");  // the slot Enter and the Open button reach
}

// canonicalFilePath() gives an empty string for a path that does not exist, so an expected folder
// has to be there for a comparison to succeed.
QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// Names typed into the open dialog are taken from the folder it shows, not from the working folder.
TEST(QtDialogsAdapter, OpenDialogTypedNamesAreRelativeToItsFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("start/sub"));
  ASSERT_TRUE(QDir(dir.path()).mkpath("examples"));
  for (const char* name : {"examples/hello.bas", "examples/notes.txt", "start/sub/prog.BAS"}) {
    QFile file(dir.filePath(name));
    // Opening for writing creates the empty file, and the QFile closes it at the end of each
    // round.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QWidget parent;
  FileDialogSettings open{"TXT", "Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*",
                          dir.filePath("start").toStdString() + "/"};
  FileDialogSettings save = open;
  QtDialogs dialogs(&parent, open, save);
  // One or two names typed in turn, the folder shown after the first, and the file returned at the
  // end. Both paths are relative to the temporary folder, and an empty chosen means that the
  // dialog is cancelled.
  struct Case {
    std::vector<QString> typed;
    QString folderAfterFirst;
    QString chosen;
  } cases[] = {
      {{"../examples", "hello.bas"}, "examples", "examples/hello.bas"},
      {{"../examples/"}, "examples", ""},
      {{"sub", "prog.BAS"}, "start/sub", "start/sub/prog.BAS"},
      {{"../examples/notes"}, "start", "examples/notes.txt"},  // the default extension, in lower case
      {{"sub/prog"}, "start", ""},                             // neither prog.TXT nor prog.txt
  };
  for (const Case& c : cases) {
    // Each case begins in start again, whatever folder the case before it ended in.
    open.InitialDir = dir.filePath("start").toStdString() + "/";
    QString folder;
    bool stillOpen = false;
    ModalScript script({[&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->nameFilters(),
                (QStringList{"Text Files (*.TXT *.txt)", "Basic Files (*.BAS *.bas)", "All Files (*)"}));
      TypeName(d, c.typed[0]);
      folder = QDir(d->directory()).canonicalPath();
      // A name that was a folder, or was not found, leaves the dialog up; a name that was a file
      // has closed it by now.
      stillOpen = d->isVisible();
      if (c.typed.size() > 1) TypeName(d, c.typed[1]);
      // Cases that choose nothing would otherwise leave ChooseFile waiting in the dialog's loop.
      if (d->isVisible()) d->reject();
    }});
    // Not found: Qt says so in a box of its own (answered by a timer apart from the script's, which
    // is busy in the dialog's step), and the dialog stays for another try.
    int boxes = 0;
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++boxes;
        box->accept();
      }
    });
    boxCloser.start(5);
    const auto chosen = dialogs.ChooseFile(FileDialogKind::Open);
    EXPECT_EQ(folder, Canonical(dir.filePath(c.folderAfterFirst))) << c.typed[0].toStdString();
    // Only "../examples/notes" closes the dialog at the first name. The cases with two names start
    // with a folder, and the others with an empty chosen find a folder or nothing.
    EXPECT_EQ(stillOpen, c.typed.size() > 1 || c.chosen.isEmpty()) << c.typed[0].toStdString();
    if (c.chosen.isEmpty()) {
      EXPECT_FALSE(chosen.has_value()) << c.typed[0].toStdString();
    } else {
      ASSERT_TRUE(chosen.has_value()) << c.typed[0].toStdString();
      // The same file, as the system compares names (without case on Windows).
      EXPECT_TRUE(QFileInfo(QString::fromStdString(*chosen)) == QFileInfo(dir.filePath(c.chosen)))
          << *chosen << " is not " << dir.filePath(c.chosen).toStdString();
    }
    EXPECT_TRUE(script.Done()) << c.typed[0].toStdString();
    // Just "sub/prog" expects a box. "../examples/" chooses nothing either, but it moves to the
    // folder examples, which is no error.
    EXPECT_EQ(boxes, c.chosen.isEmpty() && c.folderAfterFirst == "start" ? 1 : 0) << c.typed[0].toStdString();
  }
}

TEST(QtDialogsAdapter, SaveDialogAsksBeforeCreatingAFile) {
  QTemporaryDir dir;
  QWidget parent;
  FileDialogSettings open{"TXT", "Text Files (*.TXT)|*.TXT", dir.path().toStdString() + "/"};
  FileDialogSettings save = open;
  QtDialogs dialogs(&parent, open, save);
  const QString path = dir.filePath("new.TXT");
  int asked = 0;
  // The windows come in the order dialog, question, dialog, question. The dialog is the same one
  // both times, and it gets its second step because the question was answered in between.
  ModalScript script({
      [&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        d->selectFile(path);
        static_cast<QDialog*>(d)->accept();
      },
      [&](QWidget* w) {  // "Create the file?" No: back to the dialog
        ++asked;
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
      },
      [&](QWidget* w) { static_cast<QDialog*>(w)->accept(); },
      [&](QWidget* w) {
        ++asked;
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
      },
  });
  const auto chosen = dialogs.ChooseFile(FileDialogKind::Save);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(QString::fromStdString(*chosen), path);
  // The third step accepts without selecting again, so the second question also shows that the
  // dialog kept the name after No.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(save.InitialDir, dir.path().toStdString() + "/");
}

TEST(QtClipboardAdapter, TextAsCodePage437) {
  QtClipboard clipboard;
  QGuiApplication::clipboard()->setText(QString::fromUtf8("é€x\n"));
  EXPECT_TRUE(clipboard.HasText());
  // é has the code 0x82, the euro sign has none in code page 437 and becomes a question mark, and
  // the line feed passes as it is.
  EXPECT_EQ(clipboard.Text(), "\x82?x\n");
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(clipboard.HasText());
}

TEST(QtClipboardAdapter, PrintableTextNeverBecomesControlBytes) {
  QtClipboard clipboard;
  // Code page 437 draws these eight signs at control codes and at 0x7F: the left arrow is 0x1B and
  // the note 0x0D. Converted by glyph they would act as Escape or Enter, so each becomes a
  // question mark, while the real CR, LF and tab stay.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("10 PRINT \"§¶•→←♪◙⌂\"\r\n20 END\tx"));
  EXPECT_EQ(clipboard.Text(), "10 PRINT \"????????\"\r\n20 END\tx");
}

using ClipboardRoundTrip = UiTest;

// What the text view shows, copied and pasted back, is what the screen holds.
TEST_F(ClipboardRoundTrip, TextViewCopyPastesTheScreensBytes) {
  std::string expected;
  for (int i = 0; i < 80 * 3; ++i) {
    // The remainder runs from 0 to 222, so b runs from 0x20 to 0xFE and 240 cells show each of
    // these values at least once. 0xFF is left out here and gets its own cell below.
    int b = 0x20 + i % (0xFF - 0x20);
    if (b == 0x7F) b = 'x';
    // Columns and rows count from 1: i = 80 lands in column 1 of row 2.
    St().Screen.PutGlyph(i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(b), 15, 0, 0);
    expected.push_back(static_cast<char>(b));
    if (i % 80 == 79) expected.push_back('\n');
  }
  // The two glyphs that are no text to type: DEL's house and the no-break space.
  St().Screen.PutGlyph(1, 4, 0x7F, 15, 0, 0);
  St().Screen.PutGlyph(2, 4, 0xFF, 15, 0, 0);
  Win().ClickEntry(Entry::TextView);
  Type(Qt::Key_A, Qt::ControlModifier);
  Type(Qt::Key_C, Qt::ControlModifier);
  const std::string pasted = QtClipboard().Text();
  EXPECT_EQ(pasted.substr(0, expected.size()), expected);
  // The expected text has 243 characters, 240 cells and three line ends, so position 243 is the
  // start of row 4. DEL's glyph comes back as a question mark and the no-break space as a plain
  // space.
  EXPECT_EQ(pasted.substr(expected.size(), 2), "? ");
  Type(Qt::Key_Escape);
}

TEST(QtPacerTimerAdapter, OnlyADifferentIntervalRestartsTheTimer) {
  QTimer timer;
  timer.setInterval(200);
  timer.start();
  QtPacerTimer pacer(timer);
  RunEvents(60);
  pacer.SetInterval(200);
  // About 140 ms of the 200 are left after the 60 ms wait. A restart would have put it back to
  // nearly 200.
  EXPECT_LE(timer.remainingTime(), 150) << "the running period was not restarted";
  pacer.SetInterval(300);
  EXPECT_EQ(timer.interval(), 300);
  // A new interval does start the period afresh: nearly 300 ms are left, more than the old period
  // could have had.
  EXPECT_GT(timer.remainingTime(), 200);
}

}  // namespace
}  // namespace quorvel::test
