// SPDX-License-Identifier: MIT
// The hex view (Alt+V) and its ring: the bytes both ways in order, marked by direction, with
// offset or time, find and copy; the ring bounded to the newest bytes.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/ui_fixture.h"
#include "ui/hex_view.h"
#include "ui/settings_window.h"

namespace quorvel::test {
namespace {

class HexViewWindow : public UiTest {
 protected:
  // The clock is set before the tick, so the pump handles these bytes at the time given. Each call
  // hands the port one separate chunk.
  void Arrive(uint32_t at, const std::string& bytes) {
    Clock.Now = at;
    Serial.Incoming.push_back(bytes);
    Win().Tick(Timer::Pump);
  }
};

TEST_F(HexViewWindow, AltVListsWhatWasReceivedAndSentInOrderWithItsDirection) {
  GoOnline();
  Arrive(1000, "AB\x01");
  Type(Qt::Key_X, Qt::NoModifier, "x");
  Arrive(1100, std::string("0123456789abcdefGH"));
  Type(Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(Win().HexViewShown());
  EXPECT_EQ(Serial.Written, "x") << "Alt+V sends nothing";
  const QStringList lines = Win().HexViewLines();
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  // Offsets count both directions in one sequence: three bytes received at 0 to 2, the x sent at
  // 3, and 18 more received from 4 on. The last line starts at 4 + 16 = 20, which is 14 in
  // hexadecimal.
  EXPECT_TRUE(lines[0].startsWith("00000000  RX  41 42 01 ")) << lines[0].toStdString();
  // The byte 01 has no printable character and shows as a dot.
  EXPECT_TRUE(lines[0].endsWith("  AB.")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("00000003  TX  78 ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith("  x"));
  EXPECT_TRUE(lines[2].startsWith("00000004  RX  30 31 32")) << "a new line at each change of direction";
  EXPECT_TRUE(lines[2].endsWith("  0123456789abcdef"));
  EXPECT_TRUE(lines[3].startsWith("00000014  RX  47 48 ")) << "sixteen bytes a line";

  // An empty result means found. The search takes 78 as a hexadecimal byte, which is the x in the
  // second line, index 1.
  EXPECT_EQ(Win().HexViewFind("78"), QString());
  EXPECT_EQ(Win().HexViewCurrentLine(), 1);
  EXPECT_TRUE(Win().HexViewFind("zz").contains("not found"));
  Win().HexViewKey(Qt::Key_Home);
  // Extending from the first line by one selects two whole lines, and the copy ends each of them
  // with a line break.
  Win().HexViewKey(Qt::Key_Down, Qt::ShiftModifier);
  Win().HexViewCopy();
  EXPECT_EQ(QApplication::clipboard()->text(), lines[0] + "\n" + lines[1] + "\n");
}

TEST_F(HexViewWindow, TheSettingShowsEachLinesTimeInsteadOfItsOffset) {
  GoOnline();
  Arrive(1000, "one");
  Arrive(1750, "two");
  Type(Qt::Key_V, Qt::AltModifier);
  Type(Qt::Key_S, Qt::AltModifier);
  SettingsWindow* w = Win().SettingsWindowShown();
  ASSERT_NE(w, nullptr);
  w->HexTimes->click();
  EXPECT_TRUE(Form1->Settings().HexTimes);
  const QStringList lines = Win().HexViewLines();
  ASSERT_EQ(lines.size(), 1) << "one direction: the chunks run on in one line";
  // The six bytes run on across both chunks although 750 ms lie between them. Only the form of the
  // time is checked, not its value.
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  RX  6f 6e 65 74 77 6f").match(lines[0]).hasMatch())
      << lines[0].toStdString();
}

TEST(TrafficRing, KeepsTheNewestBytesAndTheirDirections) {
  TrafficRing ring(64);
  const std::string a(40, 'a'), b(40, 'b');
  ring.Passed(false, 1, reinterpret_cast<const uint8_t*>(a.data()), a.size());
  ring.Passed(true, 2, reinterpret_cast<const uint8_t*>(b.data()), b.size());
  EXPECT_EQ(ring.Total(), 80u);
  // Offsets count from the first byte ever passed, not from the start of the buffer: 80 bytes
  // passed and 64 kept leave 16 as the oldest.
  EXPECT_EQ(ring.Oldest(), 16u);
  const std::vector<HexLine> lines = HexLines(ring);
  // 24 kept of a's: 16 + 8; then 40 of b's: 16 + 16 + 8.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].Offset, 16u);
  EXPECT_FALSE(lines[1].Sent);
  EXPECT_EQ(lines[1].Count, 8);
  EXPECT_TRUE(lines[2].Sent);
  // The second chunk's lines carry its own tick. This one starts at offset 40, where the direction
  // changes.
  EXPECT_EQ(lines[2].Tick, 2u);
  EXPECT_EQ(ring.At(lines[2].Offset), 'b');
  EXPECT_EQ(ring.At(lines[1].Offset), 'a');
  // A chunk larger than the ring leaves its newest bytes, and no chunk before it.
  std::string big(100, 'c');
  // A different last byte shows that the end of the chunk is kept and not its beginning.
  big.back() = 'z';
  ring.Passed(false, 3, reinterpret_cast<const uint8_t*>(big.data()), big.size());
  EXPECT_EQ(ring.Total(), 180u);
  ASSERT_EQ(ring.Chunks().size(), 1u);
  const std::vector<HexLine> after = HexLines(ring);
  // Of 180 bytes the last 64 remain, from offset 116 to 179, which makes four full lines of
  // sixteen.
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after.front().Offset, 116u);
  EXPECT_EQ(ring.At(179), 'z');
  EXPECT_EQ(ring.At(116), 'c');
}

}  // namespace
}  // namespace quorvel::test
