// SPDX-License-Identifier: MIT
// The control panel, the text view and the command window.
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <cstdio>

#include "engine/command_list.h"
#include "engine/text_screen.h"
#include "support/ui_fixture.h"
#include "transfer/upload.h"
#include "ui/command_line_connect.h"
#include "ui/text_view.h"

namespace quorvel::test {
namespace {

using Panel = UiTest;

std::vector<std::string> Captions(TForm1& f) {
  const WindowDriver w(f);
  std::vector<std::string> captions;
  for (Entry e : {Entry::Connect, Entry::Log, Entry::TextView, Entry::Paste, Entry::LoadFile, Entry::CommandWindow})
    captions.push_back(w.EntryCaption(e));
  return captions;
}

// The command window's lines as shown (the list is shown once per frame; flushed here).
std::vector<std::string> Lines(TForm2& form) {
  form.FlushList();
  std::vector<std::string> lines;
  for (QTextBlock b = form.RichEdit1->document()->firstBlock(); b.isValid(); b = b.next())
    lines.push_back(b.text().toStdString());
  // An empty QTextDocument still has one empty block, so a list without lines would come back as
  // one empty string. That case is turned into an empty vector.
  if (lines.size() == 1 && lines[0].empty()) lines.clear();
  return lines;
}

TEST_F(Panel, RightPressOpensItWithTheCaptionsOfTheState) {
  Click({320, 200}, Qt::RightButton);
  ASSERT_TRUE(Form1->PanelOpen());
  EXPECT_EQ(Captions(*Form1),
            (std::vector<std::string>{"CONNECT", "LOG\rto file", "show as text\rwindow", "paste from\rclipboard",
                                      "load from\rtext file", "show command\rwindow"}));
  EXPECT_EQ(Win().EntryText(Entry::Log), "LOG\nto file") << "CR breaks the caption";
  Type(Qt::Key_Escape);
  GoOnline();
  Dialogs.Files.push_back(std::string("/tmp/log.txt"));
  Win().ClickEntry(Entry::Log);
  Form2.show();
  Click({10, 20}, Qt::RightButton);
  EXPECT_EQ(Captions(*Form1),
            (std::vector<std::string>{"DISCONNECT", "STOP\rlogging", "show as text\rwindow", "paste from\rclipboard",
                                      "load from\rtext file", "hide command\rwindow"}));
}

TEST_F(Panel, OnlyARightPressOnTheWindowsOwnSurfaceOpensIt) {
  Click({320, 200}, Qt::LeftButton);
  Click({320, 200}, Qt::MiddleButton);
  EXPECT_FALSE(Form1->PanelOpen());
  Click(Win().StatusPlace(Field::Row) + QPoint(2, 2), Qt::RightButton);
  Click(Win().MarkAt() + QPoint(2, 2), Qt::RightButton);
  EXPECT_FALSE(Form1->PanelOpen());
  Click({320, 200}, Qt::RightButton);
  EXPECT_TRUE(Form1->PanelOpen());
  // A press on the open panel stays there: the panel does not reopen over it.
  Win().EntryButton(Entry::Connect)->SetCaption("stale");
  Click(Win().PanelPlace() + QPoint(3, 3), Qt::RightButton);
  EXPECT_EQ(Win().EntryCaption(Entry::Connect), "stale");
}

// The text view covers the screen: every press over it is the view's, and Esc then closes the
// view with nothing left open beneath it.
TEST_F(Panel, PressesOnTheOpenTextViewStayThere) {
  Win().ClickEntry(Entry::TextView);
  ASSERT_TRUE(Form1->TextViewOpen());
  for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton, Qt::MiddleButton}) {
    Click({320, 200}, button);
    Pointer(Form1.get(), QEvent::MouseButtonDblClick, {320, 200}, button);
    EXPECT_FALSE(Form1->PanelOpen()) << button;
  }
  Type(Qt::Key_Escape);
  EXPECT_FALSE(Form1->TextViewOpen());
  EXPECT_FALSE(Form1->PanelOpen());
  Click({320, 200}, Qt::RightButton);
  EXPECT_TRUE(Form1->PanelOpen()) << "the window's surface opens it again";
}

TEST_F(Panel, ButtonsRunTheirActionsAndClosePanel) {
  Click({320, 200}, Qt::RightButton);
  Dialogs.Answers.push_back(std::string("ttyS0:9600"));
  Click(Win().EntryPlace(Entry::Connect).topLeft() + QPoint(20, 20), Qt::LeftButton);
  EXPECT_TRUE(St().Online);
  EXPECT_EQ(Win().EntryCaption(Entry::Connect), "DISCONNECT");
  EXPECT_FALSE(Form1->PanelOpen());
  EXPECT_EQ(Dialogs.Prompts, std::vector<std::string>{"enter <port>:<baud>"});
}

// The command line's port: the window connects without a prompt, or shows the prompt holding
// the text after the error, and the panel's first button tells the outcome either way.
TEST_F(Panel, ConnectPortSpecTriesItThenPromptsWithIt) {
  Form1->ConnectPortSpec("ttyS0:9600");
  EXPECT_TRUE(St().Online);
  EXPECT_TRUE(Dialogs.Prompts.empty());
  EXPECT_EQ(Win().EntryCaption(Entry::Connect), "DISCONNECT");

  Win().ClickEntry(Entry::Connect);
  Serial.Fail["CreateFile"] = true;
  Dialogs.Answers.push_back(std::nullopt);
  Form1->ConnectPortSpec("ttyUSB7:115200");
  EXPECT_FALSE(St().Online);
  EXPECT_EQ(Dialogs.Messages, std::vector<std::string>{"Serial I/O error: CreateFile failed\r(5)  Input/output error"});
  EXPECT_EQ(Dialogs.QueryTexts, std::vector<std::string>{"ttyUSB7:115200"});
  EXPECT_EQ(Win().EntryCaption(Entry::Connect), "CONNECT");
}

// Reads back what was written to a stream that the caller still owns and closes. The rewind is
// needed both to start at the first byte and because C requires repositioning between writing and
// reading. The character is kept in an int, so that a byte 0xFF is not taken for EOF.
std::string StreamText(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

// The command line's port: the first try's message goes to the window and the stream alike,
// with the system's reason where the message has none; what happens once the prompt is up is
// the window's alone.
TEST_F(Panel, CommandLineConnectTellsTheFirstFailureOnTheStreamToo) {
  const std::string failed = "Serial I/O error: CreateFile failed";
  // Shown is the dialog's form, with a CR between message and reason. Told is the stream's form,
  // where each part is a line of its own behind "quorvel: ". The second reason contains a colon
  // and parentheses, and must pass through both forms unchanged.
  const struct {
    uint32_t Code;
    std::string Text, Shown, Told;
  } cases[] = {
      {2, "No such file or directory", failed + "\r(2)  No such file or directory",
       "quorvel: " + failed + "\nquorvel: (2)  No such file or directory\n"},
      {16, "Device or resource busy: held by process 42 (cat)",
       failed + "\r(16)  Device or resource busy: held by process 42 (cat)",
       "quorvel: " + failed + "\nquorvel: (16)  Device or resource busy: held by process 42 (cat)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    // All cases share one fixture, so the records of the previous round must go before the counts
    // below can hold.
    Dialogs.Messages.clear();
    Dialogs.QueryTexts.clear();
    Serial.Fail["CreateFile"] = true;
    Serial.ErrorCode = c.Code;
    Serial.ErrorText = c.Text;
    // The prompt's answer fails too, then the user cancels.
    Dialogs.Answers = {std::string("ttyUSB8:9600"), std::nullopt};
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    ConnectFromCommandLine(*Form1, "ttyUSB7:115200", err);
    EXPECT_FALSE(St().Online);
    // One message comes from the port given at the start and one from the prompt's answer,
    // ttyUSB8. The stream check below finds the first alone.
    ASSERT_EQ(Dialogs.Messages.size(), 2u);
    EXPECT_EQ(Dialogs.Messages[0], c.Shown);
    EXPECT_EQ(Dialogs.Messages[1].substr(0, failed.size()), failed);
    // Each prompt opens with the text that has just failed, so the second one holds the user's own
    // answer and not the command line's port.
    EXPECT_EQ(Dialogs.QueryTexts, (std::vector<std::string>{"ttyUSB7:115200", "ttyUSB8:9600"}));
    EXPECT_EQ(StreamText(err), c.Told);
    EXPECT_EQ(St().SysDialogs, &Dialogs) << "the window's dialogs are back";
    std::fclose(err);
  }

  Serial.Fail["CreateFile"] = false;
  std::FILE* err = std::tmpfile();
  ConnectFromCommandLine(*Form1, "ttyUSB7:115200", err);
  EXPECT_TRUE(St().Online);
  EXPECT_EQ(StreamText(err), "");
  std::fclose(err);
}

TEST_F(Panel, PasteAndLoadLeaveItOpenWhileAnUploadRuns) {
  StartUpload(St(), "busy");
  Win().OpenPanel();
  Clipboard.Content = "more";
  Win().ClickEntry(Entry::Paste);
  EXPECT_TRUE(Form1->PanelOpen());
  Win().ClickEntry(Entry::LoadFile);
  EXPECT_TRUE(Form1->PanelOpen());
  EXPECT_TRUE(Dialogs.FileKinds.empty());
  EXPECT_EQ(St().UploadText, "busy");
  Type(Qt::Key_Return);
  EXPECT_FALSE(Form1->PanelOpen());
}

// What runs follows the state after each event: a paste from the panel runs the pacer and the
// 50 ms refresh while its upload goes, and the pacer rests once the upload has ended.
TEST_F(Panel, AnUploadFromThePanelRunsThePacerUntilItEnds) {
  GoOnline();
  EXPECT_FALSE(Win().Runs(Timer::Pacer));
  Win().OpenPanel();
  Clipboard.Content = "10 PRINT 1\n20 GOTO 10\n";
  Win().ClickEntry(Entry::Paste);
  ASSERT_NE(St().UploadPos, 0);
  EXPECT_TRUE(Win().Runs(Timer::Pacer));
  EXPECT_EQ(Win().Interval(Timer::Status), 50) << "the count still to go is shown every 50 ms";
  Type(Qt::Key_Z, Qt::AltModifier);
  EXPECT_EQ(St().UploadPos, 0);
  EXPECT_FALSE(Win().Runs(Timer::Pacer));
}

TEST_F(Panel, PasteWithoutClipboardTextClosesItAndStartsNothing) {
  Win().OpenPanel();
  Win().ClickEntry(Entry::Paste);
  EXPECT_FALSE(Form1->PanelOpen());
  EXPECT_EQ(St().UploadPos, 0);
  Win().OpenPanel();
  Clipboard.Content = "10 PRINT 1\n";
  Win().ClickEntry(Entry::Paste);
  EXPECT_FALSE(Form1->PanelOpen());
  EXPECT_EQ(St().UploadText, "10 PRINT 1\r");
}

TEST_F(Panel, TextViewShowsTheScreenAsTwentyFourLinesOfEighty) {
  Feed("first");
  MoveCursor(St(), 76, 24);
  Feed("\x1b[41mlast\xdb");  // up to the last column of the last row
  Feed("\x10LINE 0 0 639 287\r\n");
  St().Screen.PutGlyph(80, 1, 0x01, 15, 0, 0);  // every stored byte shows as its code page 437 glyph
  Win().OpenPanel();
  Win().ClickEntry(Entry::TextView);
  ASSERT_TRUE(Form1->TextViewOpen());
  EXPECT_FALSE(Form1->PanelOpen());
  EXPECT_TRUE(Win().TextViewEnabled());
  EXPECT_EQ(Form1->children().last(), Win().TextViewControl()) << "in front of everything";
  const QStringList lines = Win().TextViewText().split('\n');
  ASSERT_EQ(lines.size(), 24);
  for (const QString& line : lines) EXPECT_EQ(line.size(), 80);
  EXPECT_EQ(lines[0], QString("first") + QString(74, ' ') + QString::fromUtf8("☺"));
  EXPECT_EQ(lines[23].right(6), QString::fromUtf8(" last█"));
  EXPECT_EQ(lines[1], QString(80, ' '));
  Type(Qt::Key_Escape);
  EXPECT_FALSE(Form1->TextViewOpen());
  EXPECT_FALSE(Win().TextViewEnabled());
  EXPECT_EQ(Win().TextViewText(), "");
  EXPECT_EQ(Form1->children().indexOf(Win().TextViewControl()), 0) << "at the back again";
}

TEST_F(Panel, TextViewLinesUpWithTheCells) {
  for (Qt::Key size : {Qt::Key_1, Qt::Key_3}) {
    Type(size, Qt::AltModifier);
    Feed("x");
    Win().ClickEntry(Entry::TextView);
    const int w = St().Screen.CellWidth(), h = St().Screen.CellHeight();
    // A press on a cell's left half puts the caret before its character, as the user finds it.
    const QPoint origin = Win().TextViewControl()->pos();
    for (auto [col, row] : {std::pair{1, 1}, std::pair{80, 1}, std::pair{1, 24}, std::pair{40, 12}}) {
      Click(origin + QPoint((col - 1) * w + 1, (row - 1) * h + h - 1), Qt::LeftButton);
      EXPECT_EQ(Win().TextViewControl()->Caret(), (TextView::Place{row - 1, col - 1})) << col << "," << row;
    }
    EXPECT_EQ(Win().TextViewControl()->font().underline(), false);
    EXPECT_EQ(Win().TextViewControl()->palette().color(QPalette::Window), QColor(Qt::white));
    Type(Qt::Key_Return);
  }
}

// The panel's button opens it, Enter closes it: the view holds the screen's rows and nothing of
// the rows that scrolled off above them.
TEST_F(Panel, TextViewHoldsTheScreensRowsAloneAfterOutputThatScrolled) {
  std::string output;
  for (int i = 1; i <= 40; ++i) output += "output " + std::to_string(i) + "\r\n";
  Feed(output);
  ASSERT_GT(Form1->History().Size(), 0);
  Click({320, 200}, Qt::RightButton);
  Click(Win().EntryPlace(Entry::TextView).topLeft() + QPoint(20, 20), Qt::LeftButton);
  ASSERT_TRUE(Form1->TextViewOpen());
  EXPECT_FALSE(Form1->PanelOpen());
  EXPECT_FALSE(Win().TextViewControl()->WithHistory());
  const QStringList lines = Win().TextViewText().split('\n');
  ASSERT_EQ(lines.size(), 24);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(lines[row - 1].toStdString(), Row(row)) << row;
  EXPECT_EQ(lines[0].trimmed(), "output 18");
  Type(Qt::Key_Return);
  EXPECT_FALSE(Form1->TextViewOpen());
}

// A font change blanks the screen; the rows that scrolled into the history before it stay out of
// the view too.
TEST_F(Panel, TextViewAfterAFontChangeShowsBlanks) {
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
  for (const std::string& before : {std::string("hello"), lines}) {
    Feed(before);
    Type(Qt::Key_2, Qt::AltModifier);
    Click({320, 200}, Qt::RightButton);
    Click(Win().EntryPlace(Entry::TextView).topLeft() + QPoint(20, 20), Qt::LeftButton);
    ASSERT_TRUE(Form1->TextViewOpen());
    EXPECT_EQ(Win().TextViewText(), QStringList(24, QString(80, ' ')).join('\n')) << before.size();
    Type(Qt::Key_Escape);
    Type(Qt::Key_1, Qt::AltModifier);
  }
}

TEST_F(Panel, CommandWindowToggle) {
  for (int round = 0; round < 2; ++round) {
    Win().OpenPanel();
    Win().ClickEntry(Entry::CommandWindow);
    EXPECT_TRUE(Form2.isVisible());
    EXPECT_EQ(Win().EntryCaption(Entry::CommandWindow), "hide command\rwindow");
    EXPECT_FALSE(Form1->PanelOpen());
    Win().OpenPanel();
    Win().ClickEntry(Entry::CommandWindow);
    EXPECT_FALSE(Form2.isVisible());
    EXPECT_EQ(Win().EntryCaption(Entry::CommandWindow), "show command\rwindow");
    EXPECT_FALSE(Form1->PanelOpen());
  }
}

TEST_F(Panel, CommandWindowListsReportsWithControlPictures) {
  Type(Qt::Key_0, Qt::AltModifier);  // while hidden
  Win().ClickEntry(Entry::CommandWindow);
  Feed("\x1b[A");
  Feed("\x10LINE 1\x01 2\r\n");
  Feed("\x10\r");
  // The picture where the list's font has the control pictures, else the byte's name.
  const std::string soh = QFontMetrics(Form2.RichEdit1->font()).inFontUcs4(0x2401) ? "\u2401" : "<SOH>";
  EXPECT_EQ(Lines(Form2), (std::vector<std::string>{SeparatorLine, "000001  PASS: <ESC>[A",
                                                    "000002  FAIL: <DLE>LINE 1" + soh + " 2", "000003  FAIL: <DLE>"}));
  EXPECT_EQ(Form2.View().LineCount(), 4);
  const QScrollBar* bar = Form2.RichEdit1->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(Panel, CommandWindowKeepsTheLatest999Reports) {
  Win().ClickEntry(Entry::CommandWindow);
  for (int i = 0; i < 1000; ++i) Feed("\x1b[A");
  const std::vector<std::string> lines = Lines(Form2);
  ASSERT_EQ(lines.size(), 999u);
  EXPECT_EQ(lines.front(), "000002  PASS: <ESC>[A");
  EXPECT_EQ(lines.back(), "001000  PASS: <ESC>[A");
  EXPECT_EQ(Form2.View().LineCount(), 999);
}

TEST_F(Panel, CommandWindowCapWithSeparatorsAcrossFrames) {
  Win().ClickEntry(Entry::CommandWindow);
  for (int i = 0; i < 500; ++i) Feed("\x1b[A");
  for (int i = 0; i < 3; ++i) AddSeparatorLine(St());
  ASSERT_EQ(Lines(Form2).size(), 503u);  // shown; the oldest lines now go from the document
  for (int i = 0; i < 600; ++i) Feed("\x1b[B");
  const std::vector<std::string> lines = Lines(Form2);
  ASSERT_EQ(lines.size(), 1002u);
  EXPECT_EQ(lines.front(), "000102  PASS: <ESC>[A");
  EXPECT_EQ(lines[398], "000500  PASS: <ESC>[A");
  EXPECT_EQ(lines[399], SeparatorLine);
  EXPECT_EQ(lines[402], "000501  PASS: <ESC>[B");
  EXPECT_EQ(lines.back(), "001100  PASS: <ESC>[B");
  EXPECT_EQ(Form2.View().LineCount(), 1002);
}

TEST_F(Panel, CommandWindowShowsNewLinesWithinAFrame) {
  Win().ClickEntry(Entry::CommandWindow);
  Feed("\x1b[C");
  RunEvents(60);
  EXPECT_EQ(Form2.RichEdit1->toPlainText(), "000001  PASS: <ESC>[C");
}

// The blink puts the mark out: while dark it is no control, and a right press on the cursor's
// cell lands on the window and opens the panel; lit again, the mark keeps its presses.
TEST_F(Panel, ARightPressOnTheCursorCellOpensItWhileTheMarkIsDark) {
  MoveCursor(St(), 10, 5);
  Win().Tick(Timer::Status);
  const QPoint cell = Win().MarkAt() + QPoint(2, 2);
  ASSERT_EQ(Form1->childAt(cell), Win().PartOf(Part::Mark));
  St().CursorTouched = false;
  struct Step {
    bool lit;
    bool opens;
  } steps[] = {{true, false}, {false, true}, {true, false}, {false, true}};
  for (const Step& s : steps) {
    Win().Tick(Timer::Blink);
    ASSERT_EQ(Win().MarkLit(), s.lit);
    ASSERT_FALSE(Win().MarkHidden());
    Click(cell, Qt::RightButton);
    EXPECT_EQ(Form1->PanelOpen(), s.opens) << (s.lit ? "lit" : "dark");
    // Over the dark mark the window reports the pointer, as over the screen around it.
    St().MouseX = St().MouseY = 0;
    MoveTo(cell);
    EXPECT_EQ(St().MouseX, s.lit ? 0 : cell.x());
    if (Form1->PanelOpen()) Type(Qt::Key_Escape);
  }
}

}  // namespace
}  // namespace quorvel::test
