// SPDX-License-Identifier: MIT
// End to end: the real main and command windows, live timers and the real serial layer, talking
// to bwbasic on a pseudo-terminal, driven by mouse and key events as a user drives them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "io/serial/posix_serial.h"
#include "os/posix_text_file.h"
#include "platform/text_file.h"
#include "support/bwbasic_peer.h"
#include "support/ui_fixture.h"
#include "surface/palette.h"

namespace quorvel {
namespace {

using test::BasicPeer;
using test::Entry;
using test::Field;
using test::OnPath;
using test::Pointer;
using test::ProgramLines;
using test::ReadAll;
using test::RecordingSerial;
using test::WindowDriver;

std::string Example(const std::string& name) { return std::string(QUORVEL_SOURCE_DIR) + "/examples/" + name; }

// What a log of this received stream holds when every escape sequence and graphics command in it
// is accepted: the stream without them, without the LF right after each command, and without the
// control bytes that character output does not log.
std::string ExpectedLog(const std::string& received) {
  std::string log;
  bool skipLf = false;
  for (size_t i = 0; i < received.size(); ++i) {
    const auto c = static_cast<unsigned char>(received[i]);
    if (skipLf && c == '\n') {
      skipLf = false;
    } else if (c == 0x1B && i + 1 < received.size() && received[i + 1] == '[') {
      i += 2;
      while (i < received.size() && (std::isdigit(static_cast<unsigned char>(received[i])) || received[i] == ';')) ++i;
    } else if (c == 0x1B) {
      ++i;
    } else if (c == 0x10) {
      i = received.find('\r', i);
      if (i == std::string::npos) break;
      skipLf = true;
    } else if (c >= 0x20 || c == '\b' || c == '\t' || c == '\n' || c == '\r') {
      log.push_back(static_cast<char>(c));
    }
  }
  return log;
}

struct PixelCheck {
  int Left, Top, Right, Bottom;  // a small box of the overlay, corners included
  uint32_t Rgb;
  bool Present;  // some pixel of the box has this colour, or none has
};

struct ExampleCase {
  const char* File;
  const char* LastWords;  // what the program prints when it has finished
  std::vector<PixelCheck> Pixels;
};

class E2eBwbasic : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("bwbasic") || !OnPath("socat"))
      GTEST_SKIP() << "bwbasic or socat is not on PATH (apt-get install bwbasic socat): no real peer to talk to";
    peer_ = std::make_unique<BasicPeer>("quorvel-e2e");
    ASSERT_TRUE(peer_->Ready()) << "socat did not start: " << peer_->Log();
    form2_ = std::make_unique<TForm2>();
    form1_ =
        std::make_unique<TForm1>(*form2_, PlatformBundle{nullptr, &sound_, &serial_, &files_, &dialogs_, &clipboard_});
    form1_->show();
    ASSERT_TRUE(test::WaitExposed(form1_.get()));
  }
  void TearDown() override {
    form1_.reset();
    form2_.reset();
    peer_.reset();
  }

  TerminalState& St() { return form1_->State(); }
  WindowDriver Win() const { return WindowDriver(*form1_); }

  std::string Row(int row) const {
    std::string r = form1_->State().Screen.RowText(row);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
  bool ScreenHas(const std::string& text) const {
    for (int row = 1; row <= 24; ++row)
      if (Row(row).find(text) != std::string::npos) return true;
    return false;
  }
  // The peer has printed its prompt and gone quiet.
  bool Prompted() {
    return Row(St().CurRow) == "bwBASIC:" && St().CurCol == 10 && ElapsedSince(St(), St().LastRxTick) >= 150;
  }
  bool WaitPrompt(int ms) {
    return QTest::qWaitFor([&] { return Prompted(); }, ms);
  }

  // A right press on the screen opens the panel; then the button is clicked with the mouse.
  void UsePanel(Entry entry) {
    const QPoint onScreen = Win().ScreenPlace().center();
    Pointer(form1_.get(), QEvent::MouseButtonPress, onScreen, Qt::RightButton);
    Pointer(form1_.get(), QEvent::MouseButtonRelease, onScreen, Qt::RightButton);
    ASSERT_TRUE(form1_->PanelOpen());
    QTest::mouseClick(Win().EntryButton(entry), Qt::LeftButton);
  }

  void Connect() {
    dialogs_.Answers.push_back(peer_->Link() + ":9600");
    UsePanel(Entry::Connect);
    ASSERT_TRUE(St().Online) << (dialogs_.Messages.empty() ? "" : dialogs_.Messages.back());
    EXPECT_FALSE(form1_->PanelOpen());
    ASSERT_TRUE(WaitPrompt(5000)) << "no bwbasic prompt; received: " << serial_.Received;
  }

  // As a typist types: the event loop runs between the keys.
  void TypeLine(const QString& line) {
    QTest::keyClicks(form1_.get(), line, Qt::NoModifier, 1);
    QTest::keyClick(form1_.get(), Qt::Key_Return, Qt::NoModifier, 1);
  }
  // Types a line and waits for the prompt after its output.
  void Command(const QString& line, int ms) {
    const size_t mark = serial_.Received.size();
    TypeLine(line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return serial_.Received.size() > mark + line.size() && Prompted(); }, ms))
        << line.toStdString() << " got no prompt; received: " << serial_.Received.substr(mark);
  }

  // Loads a file with the panel's load button and waits for the upload to end and be echoed.
  // Line mode: no escape sequence has passed for more than 500 ms when it starts.
  void Upload(const std::string& path) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ElapsedSince(St(), St().LastPassTick) > 600; }, 2000));
    const size_t mark = serial_.Writes.size();
    dialogs_.Files.push_back(path);
    UsePanel(Entry::LoadFile);
    EXPECT_FALSE(form1_->PanelOpen());
    ASSERT_NE(St().UploadPos, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return St().UploadPos == 0; }, 10000)) << "upload stuck at " << St().UploadPos;
    ASSERT_TRUE(WaitPrompt(5000));
    // One write per line, each a whole line with its CR.
    std::vector<std::string> sent(serial_.Writes.begin() + static_cast<long>(mark), serial_.Writes.end());
    std::vector<std::string> lines = ProgramLines(path);
    for (auto& l : lines) l += '\r';
    EXPECT_EQ(sent, lines);
  }

  // The command window's lines, as RichEdit1 shows them.
  std::vector<std::string> CommandLines() {
    form2_->FlushList();
    std::vector<std::string> lines;
    std::stringstream all(form2_->RichEdit1->toPlainText().toStdString());
    for (std::string l; std::getline(all, l);) lines.push_back(l);
    return lines;
  }
  static long CountWith(const std::vector<std::string>& lines, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  uint32_t OverlayPixel(int x, int y) const { return form1_->State().GfxCanvas->Bitmap().pixel(x, y) & 0xFFFFFFu; }
  void CheckPixels(const std::vector<PixelCheck>& checks) {
    for (const PixelCheck& c : checks) {
      bool found = false;
      for (int y = c.Top; y <= c.Bottom; ++y)
        for (int x = c.Left; x <= c.Right; ++x) found = found || OverlayPixel(x, y) == c.Rgb;
      EXPECT_EQ(found, c.Present) << std::hex << c.Rgb << std::dec << " in " << c.Left << "," << c.Top << "-" << c.Right
                                  << "," << c.Bottom;
    }
  }
  // The picture the window last painted, once it has caught up with both layers.
  uint32_t ShownPixel(int x, int y) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Win().ScreenChanged(); }, 2000));
    return Win().Composite().pixel(x, y) & 0xFFFFFFu;
  }

  test::FakeSound sound_;
  RecordingSerial serial_;
  PosixTextFileFactory files_;
  test::FakeDialogs dialogs_;
  test::FakeClipboard clipboard_;
  std::unique_ptr<BasicPeer> peer_;
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TForm1> form1_;
};

TEST_F(E2eBwbasic, TypedLineUploadedProgramsAndTheLog) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  UsePanel(Entry::CommandWindow);
  ASSERT_TRUE(form2_->isVisible());

  const std::string logPath = peer_->Dir() + "/session.txt";
  dialogs_.Files.push_back(logPath);
  UsePanel(Entry::Log);
  ASSERT_TRUE(St().Logging);
  EXPECT_EQ(Win().EntryCaption(Entry::Log), "STOP\rlogging");
  const size_t logFrom = serial_.Received.size();

  // A typed line: echoed by the peer's terminal, then answered.
  ASSERT_NO_FATAL_FAILURE(Command("PRINT 6*7", 5000));
  const int answerRow = St().CurRow - 1;
  EXPECT_EQ(Row(answerRow - 1), "bwBASIC: PRINT 6*7");
  EXPECT_EQ(Row(answerRow), " 42");
  // Each key goes out as it is typed, Enter as CR.
  const std::string line = "PRINT 6*7\r";
  ASSERT_GE(serial_.Writes.size(), line.size());
  const std::vector<std::string> lastWrites(serial_.Writes.end() - static_cast<long>(line.size()),
                                            serial_.Writes.end());
  for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(lastWrites[i], line.substr(i, 1)) << i;

  // The status line follows within a tick of Timer2.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Win().StatusShown(Field::Online) && Win().StatusShown(Field::Logging); }, 1000));

  // The escape sequences of the VT example.
  ASSERT_NO_FATAL_FAILURE(Upload(Example("vt.bas")));
  ASSERT_NO_FATAL_FAILURE(Command("RUN", 10000));
  EXPECT_EQ(Row(2), std::string(29, ' ') + "Quorvel VT demo");
  EXPECT_EQ(Row(4), "    Bold  Underlined  Reversed  Faint");
  EXPECT_EQ(Row(6), "    Colour1   Colour2   Colour3   Colour4   Colour5   Colour6   Colour7");
  EXPECT_EQ(Row(8), "     Back 1    Back 2    Back 3    Back 4    Back 5    Back 6    Back 7");
  EXPECT_EQ(Row(10), "    ##########");
  for (int r = 12; r <= 18; ++r) EXPECT_EQ(Row(r), std::string(r * 3 - 1, ' ') + "*") << r;
  EXPECT_EQ(Row(20), "VT demo done.");
  const CellStore& cells = St().Screen;
  EXPECT_EQ(cells.At(5, 4).Style, StyleBold);
  EXPECT_EQ(cells.At(11, 4).Style, StyleUnderline);
  EXPECT_EQ(cells.At(23, 4).Fg, 8);  // reversed: the background's colour, bright, on the text colour
  EXPECT_EQ(cells.At(23, 4).Bg, 7);
  EXPECT_EQ(cells.At(33, 4).Fg, 7);  // faint: the dark half of the palette
  EXPECT_EQ(cells.At(32, 4).Style, 0);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(cells.At(i * 10 - 5, 6).Fg, 8 + i) << i;
    EXPECT_EQ(cells.At(i * 10 - 5, 6).Bg, 0) << i;
    EXPECT_EQ(cells.At(i * 10 - 5, 8).Bg, i) << i;
  }
  EXPECT_EQ(ShownPixel(34 * 8, 7 * 12), Palette[4]);  // the first cell of " Back 4 " as the window shows it

  ASSERT_NO_FATAL_FAILURE(Command("NEW", 5000));
  ASSERT_NO_FATAL_FAILURE(Upload(Example("shapes.bas")));
  ASSERT_NO_FATAL_FAILURE(Command("RUN", 10000));
  EXPECT_TRUE(ScreenHas("Drawn: a pie with a red slice, a face and a green triangle."));
  CheckPixels({{150, 90, 150, 90, 0xFF0000, true},  // the filled slice
               {60, 160, 60, 160, 0x000000, true},  // the rest of the pie is only outlined
               {118, 216, 122, 222, 0xFFFFFF, true},
               {335, 75, 335, 75, 0xFFFF00, true},    // a filled eye
               {355, 98, 365, 102, 0xFFFF00, false},  // the inside of the face is not
               {550, 170, 550, 170, 0x00FF00, true},
               {600, 10, 600, 10, 0x000000, true}});
  EXPECT_EQ(ShownPixel(150, 90), 0xFF0000u);

  // The command window listed every sequence and command as PASS.
  const std::vector<std::string> listed = CommandLines();
  EXPECT_EQ(CountWith(listed, "FAIL"), 0);
  // vt.bas sends 51 sequences: 2J, the title's place, the attribute line (9), 2 for each of
  // the 14 colour cells, the reset, 3 for the erased hashes, 7 for the diagonal and the last place.
  EXPECT_EQ(CountWith(listed, "PASS: <ESC>"), 51);
  const auto shapeLines = ProgramLines(Example("shapes.bas"));
  EXPECT_EQ(CountWith(listed, "PASS: <DLE>"), CountWith(shapeLines, "CHR$(16)"));
  EXPECT_EQ(CountWith(listed, "PASS: <ESC>[2;30H"), 1);
  EXPECT_EQ(CountWith(listed, "PASS: <DLE>ARC 20 20 220 220 0 90"), 1);

  // The log holds what reached the screen as text, exactly.
  UsePanel(Entry::Log);
  ASSERT_FALSE(St().Logging);
  const std::string received = serial_.Received.substr(logFrom);
  const std::string log = ReadAll(logPath);
  EXPECT_EQ(log, ExpectedLog(received));
  EXPECT_NE(log.find("PRINT 6*7\r\n 42\r\n"), std::string::npos);
  EXPECT_NE(log.find("Quorvel VT demo"), std::string::npos);
  EXPECT_NE(log.find("Drawn: a pie"), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find('\x10'), std::string::npos);
  EXPECT_LT(log.size(), received.size());

  UsePanel(Entry::Connect);
  EXPECT_FALSE(St().Online);
  EXPECT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front();
}

// Every example program uploads, runs to its end and draws what it says, with no command failed.
TEST_F(E2eBwbasic, EveryExampleRunsCleanly) {
  const std::vector<ExampleCase> cases = {
      {"hello.bas", "Done.", {}},
      {"overlay.bas",
       "Drawn: a line, a box, a circle and a wave.",
       {{50, 50, 50, 50, 0x00FF00, true}, {200, 50, 200, 50, 0xFF0000, true}}},
      {"frame.bas",
       "The overlay is 640 x 288 pixels.",
       {{100, 0, 100, 2, 0xFF00FF, true}, {636, 100, 639, 100, 0xFF00FF, true}, {320, 144, 320, 144, 0, true}}},
      {"shapes.bas",
       "Drawn: a pie with a red slice, a face and a green triangle.",
       {{150, 90, 150, 90, 0xFF0000, true}, {550, 170, 550, 170, 0x00FF00, true}}},
      // The last step ends at (636, 85), above the middle: red. The grey middle dots have
      // scrolled all the way to the left edge.
      {"scroll.bas",
       "Plotted 200 steps.",
       {{636, 85, 636, 85, 0xFF5050, true}, {0, 144, 0, 144, 0x808080, true}, {636, 144, 636, 144, 0x808080, true}}},
      {"vt.bas", "VT demo done.", {}},
  };
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QUORVEL_SOURCE_DIR) + "/examples"))
    if (entry.path().extension() == ".bas") files.push_back(entry.path().filename().string());
  std::vector<std::string> covered;
  for (const auto& c : cases) covered.push_back(c.File);
  std::sort(files.begin(), files.end());
  std::sort(covered.begin(), covered.end());
  EXPECT_EQ(files, covered) << "every example in examples/ has a row here";

  ASSERT_NO_FATAL_FAILURE(Connect());
  UsePanel(Entry::CommandWindow);
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.File);
    ASSERT_NO_FATAL_FAILURE(Command("NEW", 5000));
    ASSERT_NO_FATAL_FAILURE(Upload(Example(c.File)));
    ASSERT_NO_FATAL_FAILURE(Command("RUN", 15000));
    EXPECT_TRUE(ScreenHas(c.LastWords)) << serial_.Received.substr(serial_.Received.size() - 400);
    CheckPixels(c.Pixels);
    EXPECT_EQ(CountWith(CommandLines(), "FAIL"), 0);
  }
  EXPECT_TRUE(dialogs_.Messages.empty());
}

}  // namespace
}  // namespace quorvel
