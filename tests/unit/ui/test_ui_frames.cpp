// SPDX-License-Identifier: MIT
// What the window draws from what the pump received: a frame in which only the overlay changed
// is drawn like any other, so a peer that only draws is seen.
#include "support/ui_fixture.h"
#include "surface/palette.h"

namespace quorvel::test {
namespace {

class Frames : public UiTest {
 protected:
  // Runs the event loop until the window has rendered a frame after `before`, or 5 s pass.
  bool RenderedAfter(int before) {
    const QDeadlineTimer deadline(5000);
    while (Win().RenderCount() == before && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return Win().RenderCount() != before;
  }
  uint32_t Shown(int x, int y) const { return Win().Composite().pixel(x, y) & 0xFFFFFF; }
};

TEST_F(Frames, AFrameWithOnlyTheOverlayChangedIsDrawn) {
  GoOnline();
  Win().RenderNow();
  ASSERT_FALSE(Win().ScreenChanged());
  const int before = Win().RenderCount();
  ASSERT_EQ(Shown(50, 50), 0x000000u);
  Serial.Incoming = {"\x10INK 0 255 0 1\r\x10LINE 0 0 100 100\r", ""};
  Win().Tick(Timer::Pump);
  ASSERT_FALSE(St().Screen.HasChanges()) << "the text layer is unchanged: only the overlay moved";
  ASSERT_TRUE(RenderedAfter(before));
  EXPECT_EQ(Shown(50, 50), 0x00FF00u);
  EXPECT_EQ(Shown(100, 50), 0x000000u);
}

TEST_F(Frames, TextAndOverlayOfOneTickShowInOneFrame) {
  GoOnline();
  Win().RenderNow();
  const int before = Win().RenderCount();
  Serial.Incoming = {"\x1b[42m \x1b[0m\x10PLOT 300 100\r", ""};
  Win().Tick(Timer::Pump);
  ASSERT_TRUE(RenderedAfter(before));
  EXPECT_EQ(Shown(2, 2), Palette[2]);     // the green cell at row 1, column 1
  EXPECT_EQ(Shown(300, 100), 0xFF0000u);  // the point, in the start pen colour
}

}  // namespace
}  // namespace quorvel::test
