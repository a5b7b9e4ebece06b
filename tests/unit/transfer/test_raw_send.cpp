// SPDX-License-Identifier: MIT
// The raw send's pacing: which bytes go in each write and the pause after it, whatever the line
// ends are and however the file's chunks fall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "support/fakes.h"
#include "transfer/raw_send.h"

namespace quorvel {
namespace {

// The file's bytes, handed out at most `slice` at a time.
class StringSource final : public ByteSource {
 public:
  // The slice caps what one read returns, so a test can place chunk boundaries anywhere, even
  // inside a line.
  StringSource(std::string bytes, size_t slice, bool failAtEnd = false)
      : bytes_(std::move(bytes)), slice_(slice), failAtEnd_(failAtEnd) {}
  bool Read(char* buffer, size_t size, size_t& count) override {
    // With every byte handed out this gives 0, which stands for the end of the file unless
    // failAtEnd_ turns it into a failure.
    count = std::min({size, slice_, bytes_.size() - at_});
    if (count == 0 && failAtEnd_) return false;
    std::copy_n(bytes_.data() + at_, count, buffer);
    at_ += count;
    return true;
  }
  std::string Error() const override { return "disk fault"; }

 private:
  std::string bytes_;
  size_t slice_;
  size_t at_ = 0;
  bool failAtEnd_;
};

// Gaps holds one entry fewer than Writes, since nothing is timed before the first write or after
// the last.
struct Paced {
  std::vector<std::string> Writes;
  std::vector<uint32_t> Gaps;  // ms between one write and the next
  std::string Fault;
};

// Plays the part of the timer: it moves the fake clock on by the wait the send asks for, steps the
// send, and notes what reached the port and when.
Paced SendFile(const std::string& file, size_t slice, uint32_t charMs, uint32_t lineMs, bool failAtEnd = false) {
  test::TestTerminal t;
  OpenPort(t.St, "ttyS0", "baud=9600 parity=n data=8 stop=1");
  EXPECT_TRUE(t.St.Online);
  RawSend send(std::make_unique<StringSource>(file, slice, failAtEnd), static_cast<int64_t>(file.size()), charMs,
               lineMs);
  Paced out;
  uint32_t last = t.Clock.Now;
  t.Serial.OnWrite = [&] {
    // The write is added to out.Writes only after Step returns, so during the first write the list
    // is still empty and no gap is taken.
    if (!out.Writes.empty()) out.Gaps.push_back(t.Clock.Now - last);
    last = t.Clock.Now;
  };
  // The bound turns a send that never finishes into a failed expectation below instead of a hang.
  for (int i = 0; i < 100000 && !send.Done(); ++i) {
    // The clock moves by at least 1 ms a round, so writes without a pause show gaps of 1:
    // "abcdefg" in slices of 3 gives three writes and gaps {1, 1}.
    t.Clock.Now += std::max<uint32_t>(send.WaitMs(t.St), 1);
    const size_t before = t.Serial.Writes.size();
    send.Step(t.St);
    if (t.Serial.Writes.size() > before) out.Writes.push_back(t.Serial.Writes.back());
  }
  EXPECT_TRUE(send.Done());
  out.Fault = send.Fault();
  return out;
}

TEST(RawSend, EachPauseFollowsItsByteOrLine) {
  using V = std::vector<std::string>;
  using G = std::vector<uint32_t>;
  // Pauses add up: with 3 ms a byte and 20 ms a line, "a\nb" waits 3 ms after "a" and 3 + 20 = 23
  // ms after the line end.
  const struct {
    const char* Label;
    std::string File;
    size_t Slice;
    uint32_t CharMs, LineMs;
    V Writes;
    G Gaps;
  } cases[] = {
      {"no pauses: a chunk a write", "ab\ncd\n", 4096, 0, 0, V{"ab\ncd\n"}, G{}},
      {"no pauses, the file's chunks", "abcdefg", 3, 0, 0, V{"abc", "def", "g"}, G{1, 1}},
      {"a line at a time", "ab\ncd\r\nef", 4096, 0, 20, V{"ab\n", "cd\r\n", "ef"}, G{20, 20}},
      {"a lone CR ends a line", "ab\rcd", 4096, 0, 20, V{"ab\r", "cd"}, G{20}},
      {"CR LF is one line end", "a\r\nb", 4096, 0, 20, V{"a\r\n", "b"}, G{20}},
      {"a byte at a time, the line's pause added", "a\nb", 4096, 3, 20, V{"a", "\n", "b"}, G{3, 23}},
      {"bytes as they are", std::string("\0\xff\x1b\x10", 4), 4096, 1, 0,
       V{std::string(1, '\0'), "\xff", "\x1b", "\x10"}, G{1, 1, 1}},
  };
  for (const auto& c : cases) {
    const Paced p = SendFile(c.File, c.Slice, c.CharMs, c.LineMs);
    EXPECT_EQ(p.Writes, c.Writes) << c.Label;
    EXPECT_EQ(p.Gaps, c.Gaps) << c.Label;
    EXPECT_EQ(p.Fault, "") << c.Label;
  }
}

TEST(RawSend, AFileThatFailsToReadStopsWithItsReason) {
  // Slices of 2 give "ab" and "c"; the third read, which would have told the end, fails, by which
  // time both chunks have been written.
  const Paced p = SendFile("abc", 2, 0, 0, true);
  EXPECT_EQ(p.Writes, (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(p.Fault, "the file could not be read: disk fault");
}

}  // namespace
}  // namespace quorvel
