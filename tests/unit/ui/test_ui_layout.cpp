// SPDX-License-Identifier: MIT
// The main window's components at start, after a font-size change, and at shut-down.
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include "graphics/gfx_overlay.h"
#include "support/ui_fixture.h"
#include "surface/palette.h"

namespace quorvel::test {
namespace {

using Layout = UiTest;

// The figures depend on each other. The cell is 8 by 12 pixels at start, so 80 columns by 24 rows
// give a layer of 640 by 288. The layers begin 16 pixels down, under the row of status labels,
// which makes the form 16 + 288 = 304 high. A change to the start font moves nearly all of them
// together.
TEST_F(Layout, StartFigures) {
  EXPECT_EQ(Form1->windowTitle(), "Quorvel  (build: 23-August-2017)");
  EXPECT_EQ(Form1->size(), QSize(640, 304));
  const QRect layer(0, 16, 640, 288);
  EXPECT_EQ(Win().ScreenPlace(), layer);
  EXPECT_EQ(Win().PartPlace(Part::Overlay), layer);
  EXPECT_EQ(Win().TextViewPlace(), layer);
  EXPECT_EQ(Win().PartPlace(Part::Panel), QRect(108, 46, 425, 145));
  EXPECT_TRUE(Win().PartHidden(Part::Panel));
  EXPECT_TRUE(Win().PartHidden(Part::TextView));
  EXPECT_FALSE(Win().TextViewEnabled());
  EXPECT_EQ(Win().PartPlace(Part::Mark), QRect(0, 16, 8, 12));
  EXPECT_EQ(GfxWidth(St()), 640);
  EXPECT_EQ(GfxHeight(St()), 288);
  EXPECT_EQ(St().Screen.PixelWidth(), 640);
  // ASSERT ends the test at the first cell that is not blank, where EXPECT would print a failure
  // for every wrong cell.
  for (char b : St().Screen.Text()) ASSERT_EQ(b, ' ');
  EXPECT_EQ(St().LastRxTick, Clock.Now);
  EXPECT_EQ(St().LastKeyTick, Clock.Now);
  EXPECT_EQ(St().LastPassTick, Clock.Now);
}

// The rows must stay in order from left to right, because the second loop compares each label with
// the one after it. Hidden labels are measured as well, so that none covers its neighbour once it
// appears.
TEST_F(Layout, StatusLabelsAtTheirDesignPlaces) {
  struct Case {
    Field field;
    int left;
    const char* caption;
    bool shown;
  } cases[] = {
      {Field::LastChar, 0, "00", true},          {Field::Row, 24, "row=01", true},
      {Field::Col, 80, "col=01", true},          {Field::LastKey, 136, "key=00", true},
      {Field::SinceData, 200, "00000", false},   {Field::SinceKey, 248, "00000", true},
      {Field::Online, 304, "  online  ", false}, {Field::Logging, 384, "  logging  ", false},
      {Field::ToGo, 472, "[00000]", false},      {Field::Pointer, 544, "(1,1)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Win().StatusPlace(c.field), QPoint(c.left, 0)) << c.caption;
    EXPECT_EQ(Win().Status(c.field), c.caption);
    EXPECT_EQ(!Win().StatusHidden(c.field), c.shown) << c.caption;
    // Each label sizes itself to its text and stays clear of the next one.
    EXPECT_EQ(Win().StatusArea(c.field).width(), Win().StatusTextWidth(c.field, c.caption)) << c.caption;
  }
  // QRect::right() is the last pixel inside the label, so a strict "less than" lets two labels
  // touch but not overlap: LastChar may reach pixel 23, as Row begins at 24.
  for (size_t i = 0; i + 1 < std::size(cases); ++i)
    EXPECT_LT(Win().StatusArea(cases[i].field).right(), cases[i + 1].left) << cases[i].caption;
  EXPECT_EQ(Win().StatusColour(Field::Online), QColor(0, 0x80, 0));
  EXPECT_EQ(Win().StatusColour(Field::Logging), QColor(0xFF, 0xFF, 0));
}

TEST_F(Layout, LayeringFromBackToFront) {
  // Qt keeps sibling widgets in stacking order in the parent's child list, with later ones drawn
  // on top. A higher index therefore means nearer to the user, and raise() or lower() on a part
  // changes the result.
  const QObjectList& children = Form1->children();
  auto at = [&](QObject* o) { return children.indexOf(o); };
  const Part backToFront[] = {Part::TextView, Part::TextLayer, Part::Overlay, Part::Mark, Part::Panel};
  for (size_t i = 0; i + 1 < std::size(backToFront); ++i)
    EXPECT_LT(at(Win().PartOf(backToFront[i])), at(Win().PartOf(backToFront[i + 1]))) << i;
}

TEST_F(Layout, PanelAndItsButtons) {
  // Places count from the panel's corner, not the form's: three columns 128 pixels apart and two
  // rows 48 apart. With the panel at (108, 46), the first button lies at (132, 62) in the form.
  const QRect places[] = {{24, 16, 121, 41}, {152, 16, 121, 41}, {280, 16, 121, 41},
                          {24, 64, 121, 41}, {152, 64, 121, 41}, {280, 64, 121, 41}};
  // Paired with the places by index, so both arrays must keep the same order.
  const Entry entries[] = {Entry::Connect, Entry::Log,      Entry::TextView,
                           Entry::Paste,   Entry::LoadFile, Entry::CommandWindow};
  QWidget* const panel = Win().PartOf(Part::Panel);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Win().EntryButton(entries[i])->parentWidget(), panel);
    EXPECT_EQ(Win().EntryButton(entries[i])->geometry(), places[i]) << i;
  }
  EXPECT_EQ(Win().EntryButton(Entry::Connect)->font().pixelSize(), 16);
  EXPECT_EQ(Win().EntryButton(Entry::Log)->font().pixelSize(), 11);
  EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(64, 64, 64));
  QWidget* const notice = Win().PartOf(Part::Notice);
  EXPECT_EQ(notice->parentWidget(), panel);
  // The notice sits under the lower row of buttons, which ends at 64 + 41 = 105.
  EXPECT_EQ(notice->pos(), QPoint(24, 120));
  EXPECT_EQ(notice->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST_F(Layout, CursorMarkIsARedBlock) {
  QWidget* const cursor = Win().PartOf(Part::Mark);
  // The mark has a character, but its text and background share one colour, so the underscore
  // can't be seen and the block looks solid.
  EXPECT_EQ(Win().MarkText(), "_");
  EXPECT_EQ(cursor->palette().color(QPalette::Window), QColor(Qt::red));
  EXPECT_EQ(cursor->palette().color(QPalette::WindowText), QColor(Qt::red));
  // The probe point comes from the grabbed image's own size, as a grab on a scaled display has
  // more pixels than the widget's geometry says.
  const QImage mark = cursor->grab().toImage();
  EXPECT_EQ(mark.pixelColor(mark.width() / 2, mark.height() / 2), QColor(Qt::red));
}

TEST_F(Layout, TimersAndFileDialogs) {
  EXPECT_EQ(Win().Interval(Timer::Blink), 500);
  EXPECT_EQ(Win().Interval(Timer::Status), 50);
  EXPECT_EQ(Win().Interval(Timer::Pump), 5);
  // Qt's default coarse timers may stray from their interval by some percent; the precise type
  // aims to keep to the millisecond.
  EXPECT_EQ(Win().TimerOf(Timer::Pump)->timerType(), Qt::PreciseTimer);
  EXPECT_EQ(Win().Interval(Timer::Pacer), 200);
  // applicationDirPath() returns no trailing slash, but the dialogs' folder is expected to end in
  // one.
  const std::string exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
  for (const FileDialogSettings* d : {&Form1->OpenDialog1, &Form1->SaveDialog1}) {
    EXPECT_EQ(d->DefaultExt, "TXT");
    EXPECT_EQ(d->Filter, "Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*");
    EXPECT_EQ(d->InitialDir, exeDir);
  }
}

TEST_F(Layout, TimersTickOnceStarted) {
  Open();
  // The pump's and the pacer's timers rest while they have nothing to do (see test_ui_wakeups).
  for (Timer t : {Timer::Blink, Timer::Status}) EXPECT_TRUE(Win().TimerOf(t)->isActive());
}

// Alt+1, Alt+2 and Alt+3 choose the cell font; everything else follows from the cell.
TEST_F(Layout, FontSizeRelayout) {
  // The order matters: the form starts at 9 points, so beginning with 12 makes each key press a
  // real change, and ending with 9 lets the last check compare with the start size.
  struct Case {
    Qt::Key key;
    int points;
  } cases[] = {{Qt::Key_2, 12}, {Qt::Key_3, 14}, {Qt::Key_1, 9}};
  for (const Case& c : cases) {
    // Both layers are marked first. Without text in row 1 and a lit pixel at (5, 5), the later
    // checks that the relayout cleared them would pass without proving anything.
    Feed("some text");
    Feed("\x10PLOT 5 5\r");
    ASSERT_EQ(Row(1).substr(0, 9), "some text");
    ASSERT_NE(St().GfxCanvas->Bitmap().pixel(5, 5) & 0xFFFFFF, 0u);
    const CellMetrics cell = CellMetricsForPoints(c.points);
    Type(c.key, Qt::AltModifier);
    const int w = 80 * cell.Width, h = 24 * cell.Height;
    EXPECT_EQ(St().Screen.CellWidth(), cell.Width);
    EXPECT_EQ(St().Screen.CellHeight(), cell.Height);
    EXPECT_EQ(St().Screen.FontPoints(), c.points);
    EXPECT_EQ(Win().ScreenPlace(), QRect(0, 16, w, h)) << c.points;
    EXPECT_EQ(Win().PartPlace(Part::Overlay), QRect(0, 16, w, h));
    EXPECT_EQ(Win().TextViewPlace(), QRect(0, 16, w, h));
    // The halves are rounded down separately. At 640 wide this gives 320 - 212 = 108, the panel's
    // start place, while (640 - 425) / 2 would give 107.
    EXPECT_EQ(Win().PanelPlace(), QPoint(w / 2 - 425 / 2, 46));
    EXPECT_EQ(Form1->size(), QSize(w, 16 + h));
    EXPECT_EQ(GfxWidth(St()), w);
    EXPECT_EQ(GfxHeight(St()), h);
    EXPECT_EQ(St().Screen.PixelWidth(), w);
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(St().CurCol, 1);
    EXPECT_EQ(St().CurRow, 1);
    EXPECT_TRUE(St().CursorTouched);
    EXPECT_EQ(St().GfxCanvas->Bitmap().pixel(5, 5) & 0xFFFFFF, 0u);
    // The mark's new place is read only after a status tick, which the test runs by hand;
    // CursorTouched is already set by then.
    Win().Tick(Timer::Status);
    EXPECT_EQ(Win().PartPlace(Part::Mark), QRect(0, 16, cell.Width, cell.Height));
  }
  // 9 points is the start size: the same figures as at start.
  EXPECT_EQ(Form1->size(), QSize(640, 304));
}

TEST_F(Layout, RelayoutKeepsThePeersBackground) {
  // ESC[44m selects background 4, which must survive the relayout even though the text itself is
  // cleared.
  Feed("\x1b[44mabc");
  Type(Qt::Key_2, Qt::AltModifier);
  EXPECT_EQ(St().BgIndex, 4);
  const QImage& text = Rendered();
  EXPECT_EQ(text.pixel(0, 0) & 0xFFFFFF, Palette[4]);
  // The opposite corner shows that the whole enlarged layer was filled, not just the area that the
  // old cell size covered.
  EXPECT_EQ(text.pixel(text.width() - 1, text.height() - 1) & 0xFFFFFF, Palette[4]);
}

TEST_F(Layout, BlackOverlayPixelsShowTheTextLayer) {
  // Six spaces on red paint a strip 48 pixels wide and 12 high. Both probe points lie in it at x =
  // 2: y = 3 on the overlay's line and y = 8 below it.
  Feed("\x1b[41m      \x1b[0m");
  Feed("\x10INK 255 255 0 1\r\n\x10LINE 0 3 639 3\r\n");
  Win().RenderNow();
  const QImage& shown = Win().Composite();
  EXPECT_EQ(shown.pixel(2, 3) & 0xFFFFFF, 0xFFFF00u);   // the overlay's line over the red cell
  EXPECT_EQ(shown.pixel(2, 8) & 0xFFFFFF, Palette[1]);  // black overlay: the cell shows through
}

TEST_F(Layout, CloseShutsPortAndLogAndWaits) {
  GoOnline();
  Dialogs.Files.push_back(std::string("/tmp/log.txt"));
  Win().ClickEntry(Entry::Log);
  ASSERT_TRUE(St().Logging);
  Serial.Throw["CloseHandle"] = true;  // a fault while closing is not shown
  Form1->close();
  EXPECT_FALSE(St().Online);
  EXPECT_FALSE(St().Logging);
  EXPECT_EQ(Serial.Count("CloseHandle"), 1);
  // One wait of 200 ms, and no second one because of the fault.
  EXPECT_EQ(Clock.Slept, std::vector<uint32_t>{200});
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_FALSE(Form2.isVisible());
}

TEST_F(Layout, CommandWindowDesign) {
  EXPECT_EQ(Form2.windowTitle(), "VT and GFX  Commands");
  EXPECT_EQ(Form2.size(), QSize(241, 129));
  EXPECT_FALSE(Form2.isVisible());
  // With no close button of its own, the window is shown and hidden by its panel entry.
  EXPECT_FALSE(Form2.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(Form2.RichEdit1->geometry(), QRect(0, 0, 241, 129));
  EXPECT_TRUE(Form2.RichEdit1->isReadOnly());
  EXPECT_EQ(Form2.RichEdit1->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(Form2.RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Form2.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Form2.RichEdit1->toPlainText(), "");
}

// The command window opens beside the main window, not over it, wherever the screen has room.
TEST_F(Layout, CommandWindowOpensBesideTheMainWindow) {
  Form1->move(0, 0);
  Win().ClickEntry(Entry::CommandWindow);
  ASSERT_TRUE(Form2.isVisible());
  const QRect screen = Form1->screen()->availableGeometry();
  // Frame geometry includes the title bar and borders, so the decorations may not overlap either.
  EXPECT_FALSE(Form2.frameGeometry().intersects(Form1->frameGeometry()));
  EXPECT_TRUE(screen.contains(Form2.frameGeometry()));
  // Where the user moves it, it stays through hide and show.
  Form2.move(screen.right() - 300, screen.bottom() - 200);
  // Read back instead of assumed, because a window system may adjust the place asked for.
  const QPoint moved = Form2.pos();
  Win().ClickEntry(Entry::CommandWindow);
  Win().ClickEntry(Entry::CommandWindow);
  EXPECT_EQ(Form2.pos(), moved);
}

// The window keeps a gap of 4 pixels. Right: 100 + 640 + 4 = 744. Left: 600 - 241 - 4 = 355.
// Below: 50 + 400 + 4 = 454. Above: 600 - 129 - 4 = 467. A free side wins over the space below, as
// the first two cases show. In the corner it ends at the screen's edge: 1280 - 241 = 1039 and 800
// - 129 = 671.
TEST(CommandWindowPlace, BesideTheMainWindowWhereItFits) {
  const QSize own(241, 129);
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    QRect main;
    QPoint at;
  } cases[] = {
      {{100, 50, 640, 305}, {744, 50}},    // right
      {{600, 50, 640, 305}, {355, 50}},    // left
      {{200, 50, 960, 400}, {200, 454}},   // below
      {{200, 600, 960, 200}, {200, 467}},  // above
      {{1100, 50, 640, 305}, {855, 50}},   // the main window partly off the screen: left of it
      {{0, 0, 1280, 800}, {1039, 671}},    // no room: the corner
  };
  for (const Case& c : cases) EXPECT_EQ(BesidePosition(c.main, own, screen), c.at) << c.main.x() << "," << c.main.y();
  // Slid along the edge: a main window low on the screen puts it to its right, inside the screen.
  EXPECT_EQ(BesidePosition({0, 700, 640, 305}, own, screen), QPoint(644, 671));
}

}  // namespace
}  // namespace quorvel::test
