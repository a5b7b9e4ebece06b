// SPDX-License-Identifier: MIT
// The command window under a flood of reports: only the lines that reach the list are formatted,
// the lines in view first, the rest once the flood calms; numbering and the cap as ever.
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>

#include "engine/command_list.h"
#include "support/ui_fixture.h"

namespace quorvel::test {
namespace {

std::string Report(int n, const char* text) {
  char number[16];
  std::snprintf(number, sizeof number, "%.6d", n);
  return std::string(number) + "  PASS: <ESC>" + text;
}

class CommandWindow : public UiTest {
 protected:
  struct Edit {
    int Blocks;
    std::string First, Last;
  };
  std::vector<Edit> Edits;  // the document after each edit of the list

  void SetUp() override {
    UiTest::SetUp();
    Win().ClickEntry(Entry::CommandWindow);
    ASSERT_TRUE(Form2.isVisible());
    QTextDocument* doc = Form2.RichEdit1->document();
    QObject::connect(doc, &QTextDocument::contentsChanged, doc, [this, doc] {
      Edits.push_back(
          {doc->blockCount(), doc->firstBlock().text().toStdString(), doc->lastBlock().text().toStdString()});
    });
  }
  std::vector<std::string> Document() const {
    std::vector<std::string> lines;
    for (QTextBlock b = Form2.RichEdit1->document()->firstBlock(); b.isValid(); b = b.next())
      lines.push_back(b.text().toStdString());
    return lines;
  }
  bool WaitDocument(size_t lines, const std::string& last) {
    return QTest::qWaitFor([&] { return Document().size() == lines && Document().back() == last; }, 5000);
  }
};

TEST_F(CommandWindow, AFloodShowsTheLinesInViewFirstAndTheWholeListOnceItCalms) {
  for (int i = 0; i < 5000; ++i) Feed("\x1b[A");
  EXPECT_EQ(Form2.View().LineCount(), 999);
  ASSERT_TRUE(WaitDocument(999, Report(5000, "[A")));
  ASSERT_GE(Edits.size(), 2u);
  // The first edit after the flood holds the newest lines, only as many as the view shows.
  EXPECT_EQ(Edits.front().Last, Report(5000, "[A"));
  EXPECT_LT(Edits.front().Blocks, 40);
  const std::vector<std::string> lines = Document();
  for (int i = 0; i < 999; ++i) ASSERT_EQ(lines[static_cast<size_t>(i)], Report(4002 + i, "[A")) << i;
  const QScrollBar* bar = Form2.RichEdit1->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum()) << "the newest line stays in view";
}

TEST_F(CommandWindow, ReportsThatFitBetweenFramesAreAppendedAndKeepTheirNumbers) {
  AddSeparatorLine(St());
  for (int i = 0; i < 10; ++i) Feed("\x1b[B");
  ASSERT_TRUE(WaitDocument(11, Report(10, "[B")));
  for (int i = 0; i < 10; ++i) Feed("\x1b[C");
  ASSERT_TRUE(WaitDocument(21, Report(20, "[C")));
  const std::vector<std::string> lines = Document();
  EXPECT_EQ(lines.front(), SeparatorLine);
  EXPECT_EQ(lines[1], Report(1, "[B"));
  EXPECT_EQ(lines[11], Report(11, "[C"));
  for (const Edit& e : Edits) EXPECT_EQ(e.First, SeparatorLine) << "nothing above was ever taken away";
}

TEST_F(CommandWindow, AFloodAfterSeparatorsKeepsTheCapAndTheSeparatorsUntilTheirTurn) {
  for (int i = 0; i < 990; ++i) Feed("\x1b[A");
  AddSeparatorLine(St());
  AddSeparatorLine(St());
  ASSERT_TRUE(WaitDocument(992, SeparatorLine));
  for (int i = 0; i < 1500; ++i) Feed("\x1b[D");
  EXPECT_EQ(Form2.View().LineCount(), 1001);
  ASSERT_TRUE(WaitDocument(1001, Report(2490, "[D")));
  const std::vector<std::string> lines = Document();
  // 1001 lines ever since the 999th report; the separators reached the top and went in turn.
  EXPECT_EQ(lines.front(), Report(1490, "[D"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(SeparatorLine)), 0);
  EXPECT_EQ(Form2.View().LineCount(), static_cast<int>(lines.size()));
}

// A list drawn while hidden waits for the window to be shown, and is then shown whole.
TEST_F(CommandWindow, HiddenTheListWaitsAndIsShownWholeWithTheWindow) {
  for (int i = 0; i < 3; ++i) Feed("\x1b[A");
  Win().ClickEntry(Entry::CommandWindow);
  ASSERT_FALSE(Form2.isVisible());
  AddSeparatorLine(St());
  Win().ClickEntry(Entry::CommandWindow);
  const std::vector<std::string> lines = Document();
  EXPECT_EQ(lines, (std::vector<std::string>{Report(1, "[A"), Report(2, "[A"), Report(3, "[A"), SeparatorLine}));
}

}  // namespace
}  // namespace quorvel::test
