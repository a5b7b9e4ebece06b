// SPDX-License-Identifier: MIT
// The status line, the cursor blink and the pointer position.
#include <QLabel>

#include "engine/text_screen.h"
#include "support/ui_fixture.h"
#include "transfer/upload.h"

namespace quorvel::test {
namespace {

using Status = UiTest;

// The form changes at 1000 ms, from milliseconds to seconds with tenths, and at 60999, to ">1min".
// Tenths are cut and not rounded: 1999 gives 01.9s and 59999 gives 59.9s. The last case is the
// largest value an unsigned 32-bit tick can hold.
TEST(ElapsedTextFormat, Boundaries) {
  struct Case {
    int64_t t;
    const char* text;
  } cases[] = {
      {0, "000ms"},     {7, "007ms"},     {999, "999ms"},   {1000, "01.0s"},  {1999, "01.9s"},  {9999, "09.9s"},
      {10000, "10.0s"}, {59999, "59.9s"}, {60000, "60.0s"}, {60998, "60.9s"}, {60999, ">1min"}, {4294967295LL, ">1min"},
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedText(c.t), c.text) << c.t;
}

TEST_F(Status, RefreshShowsTheState) {
  St().LastChar = 0x0D;
  St().LastKey = 'a';
  // MoveCursor takes the column first: 7, 3 is column 7 on row 3.
  MoveCursor(St(), 7, 3);
  // The labels follow the state only at a status tick, so each change needs one before it can be
  // read.
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::LastChar)), "0D");
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::Row)), "row=03");
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::Col)), "col=07");
  // The last key is shown as its character code in hexadecimal: 'a' is 61.
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::LastKey)), "key=61");
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::Pointer)), "(0,0)");
  St().LastChar = 0xAB;
  MoveCursor(St(), 80, 24);
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::LastChar)), "AB");
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::Row)), "row=24");
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::Col)), "col=80");
  // The label is fitted to its text, so its width must be that of "AB" and not of the "0D" shown
  // before.
  EXPECT_EQ(Win().StatusArea(Field::LastChar).width(), Win().StatusTextWidth(Field::LastChar, "AB"));
}

TEST_F(Status, TimesSinceReceptionAndKey) {
  // No key is typed in this test, so the count runs from the fixture's start.
  Clock.Now += 1999;
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::SinceKey)), "01.9s");
  EXPECT_FALSE(Win().StatusHidden(Field::SinceKey));
  EXPECT_TRUE(Win().StatusHidden(Field::SinceData)) << "port closed";
  GoOnline();
  // Set after GoOnline and relative to the clock, so the result is 250 whatever happened before.
  St().LastRxTick = Clock.Now - 250;
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::SinceData)), "250ms");
  EXPECT_FALSE(Win().StatusHidden(Field::SinceData));
  EXPECT_FALSE(Win().StatusHidden(Field::Online));
}

TEST_F(Status, LoggingIndicator) {
  // The answer for the file dialog. One is enough: the first click asks for a file and starts the
  // log, the second only stops it.
  Dialogs.Files.push_back(std::string("/tmp/x.txt"));
  Win().ClickEntry(Entry::Log);
  Win().Tick(Timer::Status);
  EXPECT_FALSE(Win().StatusHidden(Field::Logging));
  Win().ClickEntry(Entry::Log);
  Win().Tick(Timer::Status);
  EXPECT_TRUE(Win().StatusHidden(Field::Logging));
}

TEST_F(Status, CharactersStillToUpload) {
  // The count is size less position, held between 0 and 999999. For 10 and 11 the difference is -1
  // and shows as zero, and for 2000000 it is cut to six digits. In these cases the field is hidden
  // only where the position is 0, not whenever the count is zero.
  struct Case {
    int32_t size, pos;
    const char* text;
    bool shown;
  } cases[] = {
      {10, 1, "[000009]", true},
      {10, 11, "[000000]", true},
      {2000000, 1, "[999999]", true},
      {0, 0, "[000000]", false},
  };
  for (const Case& c : cases) {
    St().UploadSize = c.size;
    St().UploadPos = c.pos;
    Win().Tick(Timer::Status);
    EXPECT_EQ(QString::fromStdString(Win().Status(Field::ToGo)), c.text);
    EXPECT_EQ(!Win().StatusHidden(Field::ToGo), c.shown) << c.text;
  }
}

TEST_F(Status, UploadCountIsAquaFor500MsAfterAPassedSequence) {
  StartUpload(St(), "0123456789");
  St().LastPassTick = Clock.Now;
  const QColor aqua(0, 0xFF, 0xFF);
  struct Case {
    uint32_t after;
    bool aqua;
  } cases[] = {{0, true}, {500, true}, {501, false}};
  // The limit belongs to the aqua time: 500 ms after the pass is still aqua, 501 is not.
  for (const Case& c : cases) {
    Clock.Now = St().LastPassTick + c.after;
    Win().Tick(Timer::Status);
    EXPECT_EQ(Win().StatusColour(Field::ToGo) == aqua, c.aqua) << c.after;
  }
  // This reads the state left by the 501 case: the field goes back to the window's own background.
  EXPECT_EQ(Win().StatusColour(Field::ToGo), Form1->palette().color(QPalette::Window));
}

TEST_F(Status, CursorMarkFollowsTheCursorButNotIntoColumn81) {
  MoveCursor(St(), 5, 3);
  Win().Tick(Timer::Status);
  // A cell is 8 by 12 pixels and the text begins 16 below the window's top, so column 5, row 3
  // gives x = 4 * 8 = 32 and y = 16 + 2 * 12 = 40.
  EXPECT_EQ(Win().MarkAt(), QPoint(4 * 8, 16 + 2 * 12));
  // Column 81 is one past the last cell. The row changes as well, so a mark that followed even in
  // part would leave (32,40), while the label still reports 81.
  St().CurCol = 81;
  St().CurRow = 4;
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::Col)), "col=81");
  EXPECT_EQ(Win().MarkAt(), QPoint(4 * 8, 16 + 2 * 12));
}

TEST_F(Status, BlinkWhileIdleAndSteadyWhileOutputArrives) {
  const QColor red(0xFF, 0, 0), lime(0, 0xFF, 0);
  EXPECT_EQ(Win().StatusColour(Field::Online), QColor(0, 0x80, 0));
  // Cleared so that the first step is an idle one, whatever the fixture wrote before.
  St().CursorTouched = false;
  // The Online colour flips at each tick, touched or not. The mark differs: idle ticks turn it on,
  // off, on, the two touched ticks keep it lit, and the next idle tick puts it out.
  struct Step {
    bool touched;
    bool shown;
    QColor online;
  } steps[] = {
      {false, true, red}, {false, false, lime}, {false, true, red},
      {true, true, lime}, {true, true, red},    {false, false, lime},
  };
  for (const Step& s : steps) {
    if (s.touched) Feed("x");
    Win().Tick(Timer::Blink);
    EXPECT_EQ(Win().MarkLit(), s.shown);
    EXPECT_FALSE(Win().MarkHidden()) << "the blink never hides the mark, it puts it out";
    // The tick uses the flag up; if it stayed set, one piece of output would hold the mark steady
    // for good.
    EXPECT_FALSE(St().CursorTouched);
    EXPECT_EQ(Win().StatusColour(Field::Online), s.online);
  }
}

TEST_F(Status, PointerPositionInWindowCoordinates) {
  // At column 1, row 1 the mark would cover (0,16), the first point tried below. Here it lies at
  // (72,124), clear of the points used.
  MoveCursor(St(), 10, 10);  // the cursor mark reports no moves
  Win().Tick(Timer::Status);
  MoveTo({0, 16});  // the top-left pixel of the text layer
  EXPECT_EQ(St().MouseX, 0);
  EXPECT_EQ(St().MouseY, 16);
  MoveTo({300, 200});
  EXPECT_EQ(St().MouseX, 300);
  EXPECT_EQ(St().MouseY, 200);
  // Over a status label the label reports, in window coordinates too.
  MoveTo(Win().StatusPlace(Field::Row) + QPoint(3, 4));
  // The row label starts 24 pixels from the left at the window's top, so its own point (3,4)
  // becomes (27,4).
  EXPECT_EQ(St().MouseX, 24 + 3);
  EXPECT_EQ(St().MouseY, 4);
  Win().Tick(Timer::Status);
  EXPECT_EQ(QString::fromStdString(Win().Status(Field::Pointer)), "(27,4)");
  // Over a button of the open panel.
  Win().OpenPanel();
  MoveTo(Win().EntryPlace(Entry::Paste).topLeft() + QPoint(10, 5));
  // The button's corner is at (132,110) in the window; adding (10,5) gives (142,115).
  EXPECT_EQ(St().MouseX, 142);
  EXPECT_EQ(St().MouseY, 115);
  // Over the panel itself.
  MoveTo(Win().PanelPlace() + QPoint(5, 6));
  // The panel's corner is at (108,46); adding (5,6) gives (113,52).
  EXPECT_EQ(St().MouseX, 113);
  EXPECT_EQ(St().MouseY, 52);
}

TEST_F(Status, NoMovesReportedOverTheUnwiredControls) {
  // A position other than 0 and the logging flag make the two status fields visible, which the
  // loop's ASSERT_FALSE depends on.
  Form1->State().UploadPos = 1;
  Form1->State().Logging = true;
  Win().Tick(Timer::Status);
  Win().OpenPanel();
  // A known position to start from: a control that reported a move would change it.
  MoveTo({1, 300});
  const QWidget* unwired[] = {Win().StatusField(Field::Logging), Win().StatusField(Field::ToGo),
                              Win().PartOf(Part::Mark), Win().PartOf(Part::Notice)};
  for (const QWidget* w : unwired) {
    ASSERT_FALSE(w->isHidden());
    MoveTo(w->mapTo(Form1.get(), QPoint(2, 2)));
    EXPECT_EQ(St().MouseX, 1) << w->objectName().toStdString();
    EXPECT_EQ(St().MouseY, 300);
  }
  // The flag was set by hand with no log open, so it is taken back before the form closes.
  Form1->State().Logging = false;
}

// The refresh rests once every time reads ">1min"; a change to what the line shows wakes it
// within 50 ms, whether or not a handler saw it happen, and once shown it rests again.
TEST_F(Status, AChangeToWhatTheLineShowsWakesTheRestingRefresh) {
  // 61000 ms is past the 60999 at which the text becomes ">1min" and no longer changes, so there
  // is nothing left to refresh.
  Clock.Now += 61000;
  Win().Tick(Timer::Status);
  ASSERT_EQ(Win().Status(Field::SinceKey), ">1min");
  ASSERT_FALSE(Win().Runs(Timer::Status));
  St().LastChar = 0x41;
  EXPECT_TRUE(Win().Runs(Timer::Status));
  EXPECT_EQ(Win().Interval(Timer::Status), 50);
  Win().Tick(Timer::Status);
  EXPECT_EQ(Win().Status(Field::LastChar), "41");
  EXPECT_FALSE(Win().Runs(Timer::Status)) << "shown, it rests again";
}

}  // namespace
}  // namespace quorvel::test
