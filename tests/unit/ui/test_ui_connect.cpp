// SPDX-License-Identifier: MIT
// The window around a connect: a connect under way shows on the status line and on the
// button, Esc ends it, and the pump keeps ticking while the port holds bytes it has not sent.
#include <QLabel>

#include "serial/receive_pump.h"
#include "support/ui_fixture.h"
#include "support/watched_descriptor.h"

namespace quorvel::test {
namespace {

class WindowConnect : public UiTest {};

TEST_F(WindowConnect, AConnectUnderWayShowsAndEscEndsIt) {
  Serial.CreateWaits = 1000;
  EXPECT_TRUE(Win().NoteHidden(Note::Connecting));
  Form1->ConnectPortSpec("tcp://board:4001:9600");
  ASSERT_TRUE(OpeningUnderWay(St()));
  EXPECT_FALSE(Win().NoteHidden(Note::Connecting));
  EXPECT_EQ(Win().NotePlace(Note::Connecting).x(), Win().StatusPlace(Field::Online).x())
      << "in the online indicator's place";
  EXPECT_LE(Win().NotePlace(Note::Connecting).right(), Win().StatusPlace(Field::Logging).x())
      << "clear of the logging indicator";
  EXPECT_TRUE(Win().StatusHidden(Field::Online));
  Win().OpenPanel();
  EXPECT_EQ(Win().EntryCaption(Entry::Connect), "DISCONNECT");
  Form1->ClosePanel();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
  QApplication::sendEvent(Form1.get(), &esc);
  EXPECT_FALSE(OpeningUnderWay(St()));
  EXPECT_TRUE(Win().NoteHidden(Note::Connecting));
  EXPECT_EQ(Serial.Count("CloseHandle"), 1);
  EXPECT_EQ(St().Screen.RowText(1).substr(0, 1), " ") << "the Esc that cancels is not echoed";
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_TRUE(Dialogs.Prompts.empty());
}

// A port watched by its descriptor that still holds output: the pump does not rest after its
// quiet second; once the port has let the bytes go, it does.
TEST_F(WindowConnect, ThePumpKeepsTickingWhileThePortHoldsBytes) {
  Open();
  const WatchedDescriptor watched;
  ASSERT_TRUE(watched.Valid());
  Serial.PollFd = watched.Fd();
  Serial.Holds = true;
  Dialogs.Answers.push_back(std::string("tcp://board:4001:9600"));
  Win().ClickEntry(Entry::Connect);
  ASSERT_TRUE(St().Online);
  ASSERT_TRUE(Win().Runs(Timer::Pump)) << "a connect starts the pump";
  for (int i = 0; i < 400; ++i) Win().Tick(Timer::Pump);
  EXPECT_TRUE(Win().Runs(Timer::Pump)) << "rested while the port held bytes";
  Serial.Holds = false;
  for (int i = 0; i < 400; ++i) Win().Tick(Timer::Pump);
  EXPECT_FALSE(Win().Runs(Timer::Pump)) << "nothing left to do, and still ticking";
  Win().ClickEntry(Entry::Connect);
}

}  // namespace
}  // namespace quorvel::test
