// SPDX-License-Identifier: MIT
// The script runner against a host double on a fake clock: each call's results and faults, the
// waits ended by bytes, the screen, the clock or the host, and the bounds on a runaway script.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "script/script_runner.h"

namespace quorvel::test {
namespace {

// The tests set its public fields directly and read back what the script did. Faults travel as
// strings, where an empty one means success, and time stands still unless a test or RunScript
// moves now.
class FakeHost final : public ScriptHost {
 public:
  FakeHost() {
    // The member initializer makes 24 empty strings; this widens them to 80 blanks, so Cell can
    // index any column of a row.
    for (std::string& r : rows) r.assign(80, ' ');
  }
  uint64_t NowMs() override { return now; }
  // It only notes the text and raises connecting. The attempt ends when an event clears that flag,
  // and online then tells success from failure.
  std::string Connect(const std::string& text) override {
    connects.push_back(text);
    connecting = true;
    return {};
  }
  bool Connecting() override { return connecting; }
  bool Online() override { return online; }
  std::string ConnectFault() override { return fault; }
  void Disconnect() override { online = false; }
  std::string Send(const std::string& bytes) override {
    if (!online) return "not connected";
    sent += bytes;
    return {};
  }
  std::string EnterBytes() override { return "\r"; }
  std::string SendBreak() override {
    ++breaks;
    return {};
  }
  std::string SetControlLine(ControlLine, bool) override { return "control lines are not available on this port"; }
  std::string Row(int row) override { return rows[static_cast<size_t>(row - 1)]; }
  // Columns and rows count from 1. Column 1 alone is bold with colour 10, so a script can tell
  // that attributes come from the cell it asked for.
  ScriptCell Cell(int col, int row) override {
    ScriptCell c;
    c.Ch = static_cast<uint8_t>(Row(row)[static_cast<size_t>(col - 1)]);
    c.Fg = col == 1 ? 10 : 15;
    c.Bold = col == 1;
    return c;
  }
  void Cursor(int& col, int& row) override {
    // The two values differ so that a swapped column and row would show.
    col = 7;
    row = 3;
  }
  int OverlayWidth() override { return 64; }
  int OverlayHeight() override { return 32; }
  std::optional<uint32_t> Pixel(int x, int y) override {
    const auto it = pixels.find({x, y});
    if (it == pixels.end()) return std::nullopt;
    return it->second;
  }
  // A mark is the number of reports so far. With two reports, mark 1 yields the second alone and
  // mark 2 yields nothing.
  int CommandMark() override { return static_cast<int>(reports.size()); }
  std::vector<ScriptCommand> CommandsSince(int mark) override {
    // A mark beyond the end is cut to the size, so the range comes out empty instead of starting
    // past the last report.
    return {reports.begin() + std::min<long>(mark, static_cast<long>(reports.size())), reports.end()};
  }
  std::string Screenshot(const std::string& path) override {
    shots.push_back(path);
    return {};
  }
  void Log(const std::string& text) override { logs.push_back(text); }
  std::string StartUpload(const std::string& path) override {
    // One path stands for an unreadable file; any other starts an upload that lasts until an event
    // clears uploading.
    if (path == "missing") return "cannot be read";
    uploading = true;
    return {};
  }
  bool Uploading() override { return uploading; }
  std::string StartTransfer(const std::string&, const std::string&, const std::string&) override {
    return "lrzsz is not installed";
  }
  ScriptTransferState Transfer() override { return {}; }

  // Runs start at 1000, so a wait of 2000 ms that times out ends at 3000 in the expected values
  // below.
  uint64_t now = 1000;
  bool online = true, connecting = false, uploading = false;
  std::string fault, sent;
  int breaks = 0;
  std::vector<std::string> rows = std::vector<std::string>(24), connects, shots, logs;
  std::map<std::pair<int, int>, uint32_t> pixels;
  std::vector<ScriptCommand> reports;
};

// What happens to the host at a time on the fake clock, while the script waits.
struct Event {
  // An absolute time on the host's clock, not a delay. A list must be in ascending order, because
  // RunScript looks only at the next entry.
  uint64_t At;
  std::function<void(FakeHost&, ScriptRunner&)> Do;
};

// Finished stays false when the time limit stopped the run, which sets a script that hung apart
// from one that ended with a fault.
struct Ran {
  int Status = -1;
  std::string Message;
  uint64_t EndedAt = 0;
  bool Finished = false;
};

// Runs the script as the window does: steps only when Poll says so, the clock moved to the
// next event or the wait's own deadline, never past a limit.
Ran RunScript(FakeHost& host, const std::string& source, std::vector<Event> events = {}, ScriptOptions options = {},
              std::vector<std::string> args = {}) {
  ScriptRunner runner(host, options);
  // Start already runs the script up to its first wait, so events fall into a wait and not before
  // the first call.
  runner.Start("t.lua", source, args);
  size_t next = 0;
  // Ten minutes of fake time, which costs next to no real time, ends the loop for a script whose
  // wait is never met.
  const uint64_t limit = host.now + 600000;
  while (!runner.Finished() && host.now < limit) {
    while (next < events.size() && events[next].At <= host.now) events[next++].Do(host, runner);
    // A step takes no fake time: the clock stays put after Resume, and the loop first looks for
    // events that are due and asks Poll again.
    if (runner.Poll()) {
      runner.Resume();
      continue;
    }
    // The clock jumps to the nearest of limit, deadline and next event. At 1000, with a 2000 ms
    // wait and bytes due at 1100, it goes to 1100 and then, if they did not match, to 3000. Each
    // jump is at least 1 ms, so the loop cannot stand still.
    uint64_t to = limit;
    if (const std::optional<uint64_t> ms = runner.MsToDeadline())
      to = std::min(to, host.now + std::max<uint64_t>(*ms, 1));
    if (next < events.size()) to = std::min(to, std::max(events[next].At, host.now + 1));
    host.now = to;
  }
  return {runner.Status(), runner.Message(), host.now, runner.Finished()};
}

Event Receive(uint64_t at, std::string bytes) {
  // The bytes are captured by copy because the event runs long after this call has returned.
  return {at, [bytes](FakeHost&, ScriptRunner& r) { r.Received(bytes); }};
}

// A build without Lua (the Windows cross build, for now) has no runner to test.
class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests below need no check of their
    // own.
    if (!ScriptingAvailable()) GTEST_SKIP() << "built without Lua";
  }
};

TEST_F(ScriptRun, CallsThatAnswerAtOnce) {
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"send and sendline", R"(send("AB\0") sendline("RUN"))"},
      {"row is 80 columns", R"(assert(#row(1) == 80 and row(2):sub(1, 5) == "READY"))"},
      {"cell", R"(local c = cell(1, 2) assert(c.char == "R" and c.fg == 10 and c.bold and not c.underline))"},
      {"cursor", R"(local col, r = cursor() assert(col == 7 and r == 3))"},
      {"find", R"(local r, c = find('EA(D)') assert(r == 2 and c == 2) assert(find("nowhere") == nil))"},
      {"pixel", R"(assert(pixel(3, 4) == 0x00ff00 and pixel(0, 0) == nil))"},
      {"overlay_count",
       R"(assert(overlay_count(0x00ff00) == 2 and overlay_count("#00ff00", 0, 0, 4, 5) == 1 and overlay_count(0x00ff00, 0, 0, 4, 4) == 0))"},
      {"overlay_colours", R"(local h = overlay_colours() assert(h[0x00ff00] == 2 and h[0xff0000] == 1))"},
      {"commands since a mark", R"(local m = mark() assert(#commands() == 2 and #commands(m) == 0)
          local c = commands(1)[1] assert(c.verdict == "FAIL" and c.text == "X9" and c.number == 2))"},
      {"screenshot and log", R"(screenshot("a.png") log("hello"))"},
      {"break by both names", R"(_G["break"]() send_break())"},
      {"the standard library", R"(assert(string.format("%d", 3) == "3" and math.max(1, 2) == 2 and os.time()))"},
      {"arguments", R"(assert(arg[1] == "one" and select(1, ...) == "one" and arg[0] == "t.lua"))"},
  };
  // The scripts check themselves with assert, so a wrong answer shows as status 1 with Lua's
  // message. Each gets a fresh host, so nothing sent or logged carries over.
  for (const Case& c : cases) {
    FakeHost host;
    // Index 1 is row 2, which is why the scripts read row(2) and find reports "EAD" at row 2,
    // column 2.
    host.rows[1].replace(0, 5, "READY");
    // The point (3,4) sits on the edge of the counted boxes: 0, 0, 4, 5 takes it in, while 0, 0,
    // 4, 4 stops at y = 3 and leaves it out.
    host.pixels = {{{3, 4}, 0x00ff00}, {{10, 20}, 0x00ff00}, {{5, 5}, 0xff0000}};
    host.reports = {{1, true, "A1"}, {2, false, "X9"}};
    // The one argument reaches the script both as arg[1] and as its first vararg; arg[0] is the
    // name given to Start.
    const Ran r = RunScript(host, c.script, {}, {}, {"one"});
    EXPECT_EQ(r.Status, 0) << c.name << ": " << r.Message;
  }
  // A second run looks at the host's side, which the scripts above cannot assert on themselves.
  FakeHost host;
  RunScript(host, R"(send("AB\0") sendline("RUN") screenshot("a.png") log("hello") _G["break"]())");
  // Seven bytes: A, B, the zero byte, RUN and the carriage return that sendline takes from
  // EnterBytes. The length keeps the zero from ending the expected string.
  EXPECT_EQ(host.sent, std::string("AB\0RUN\r", 7));
  EXPECT_EQ(host.shots, std::vector<std::string>{"a.png"});
  EXPECT_EQ(host.logs, std::vector<std::string>{"hello"});
  EXPECT_EQ(host.breaks, 1);
}

TEST_F(ScriptRun, ExpectReturnsTheMatchWhatCameBeforeAndTheCaptures) {
  FakeHost host;
  // The number is split over two reads, "4" and "2 OK then ", and must still come back as 42. The
  // rest, " then ", stays buffered and becomes the text before the second match when "OK" arrives
  // at 1300.
  const Ran r = RunScript(host, R"(
    local m, before, n = expect("(%d+) OK", 5000)
    assert(m == "42 OK" and before == "boot\r\n" and n == "42", m .. "|" .. before)
    -- What was matched is gone; what came after it is still there for the next expect.
    local m2, before2 = expect("OK")
    assert(before2 == " then " and m2 == "OK")
  )",
                          {Receive(1100, "boot\r\n4"), Receive(1200, "2 OK then "), Receive(1300, "OK")});
  EXPECT_EQ(r.Status, 0) << r.Message;
  EXPECT_EQ(r.EndedAt, 1300u) << "it ended as the bytes came, not at a tick";
}

// expect looks again at what it saw before only near the new bytes: a match split over reads,
// or one that began a few kilobytes back, is still found.
TEST_F(ScriptRun, AMatchOverManyReadsIsFound) {
  FakeHost host;
  std::vector<Event> events = {Receive(1010, "noise REA"), Receive(1020, "DY then START")};
  // Thirty reads of 100 dots put 3000 bytes between START and END, so the whole match is 5 + 3000
  // + 3 = 3008 long. START arrives in the read that completes READY, so it must outlive the first
  // match.
  for (int i = 0; i < 30; ++i) events.push_back(Receive(1030 + static_cast<uint64_t>(i), std::string(100, '.')));
  events.push_back(Receive(1100, "END"));
  const Ran r = RunScript(host, R"(
    assert(expect("READY") == "READY")
    local m = expect("START(.-)END")
    assert(#m == 3008, #m)
  )",
                          events);
  EXPECT_EQ(r.Status, 0) << r.Message;
  EXPECT_EQ(r.EndedAt, 1100u);
}

TEST_F(ScriptRun, AWaitThatTimesOutEndsTheScriptNamingItsLine) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<Event> events;
    const char* message;
    // Timeouts end at 1000 plus their length, and faults known at once end at 1000. On the busy
    // line the gaps are at most 70 ms, and the last byte at 1260 would need quiet until 1360, past
    // the deadline at 1300.
    uint64_t endedAt;
  } cases[] = {
      {"expect",
       "sendline('PRINT 1+1')\nexpect('3', 2000)\n",
       {Receive(1100, "2\r\n")},
       "t.lua:2: expect(\"3\") timed out after 2000 ms",
       3000},
      {"expect_screen",
       "\n\nexpect_screen('GONE', 500)",
       {},
       "t.lua:3: expect_screen(\"GONE\") timed out after 500 ms",
       1500},
      {"wait_quiet on a busy line",
       "wait_quiet(100, 300)",
       {Receive(1050, "x"), Receive(1120, "x"), Receive(1190, "x"), Receive(1260, "x")},
       "t.lua:1: wait_quiet(100) timed out after 300 ms",
       1300},
      {"an upload that never ends",
       "\nupload('a.bas', 4000)",
       {},
       "t.lua:2: upload(\"a.bas\") timed out after 4000 ms",
       5000},
      {"a malformed pattern", "expect('%')", {}, "t.lua:1: expect: malformed pattern (ends with '%')", 1000},
      {"a file that cannot be read", "upload('missing')", {}, "t.lua:1: upload(\"missing\"): cannot be read", 1000},
      {"a control line", "dtr(true)", {}, "t.lua:1: dtr: control lines are not available on this port", 1000},
      {"a refused transfer", "transfer('zmodem', 'send', 'f')", {}, "t.lua:1: transfer: lrzsz is not installed", 1000},
  };
  for (Case& c : cases) {
    FakeHost host;
    const Ran r = RunScript(host, c.script, c.events);
    EXPECT_EQ(r.Status, 1) << c.name;
    // Searching from position 0 only makes this a prefix test, so the message may carry more text
    // after the expected part.
    EXPECT_EQ(r.Message.rfind(c.message, 0), 0u) << c.name << ": " << r.Message;
    EXPECT_EQ(r.Message.find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(r.EndedAt, c.endedAt) << c.name;
  }
}

TEST_F(ScriptRun, WaitsEndWhenTheHostSaysSo) {
  FakeHost host;
  host.online = false;
  // connect returns at 1200 and upload begins in the same instant, ending at 1400; expect_screen
  // is met at 1500 and sleep runs to 1750. Each wait starts where the last one ended, so the event
  // times must keep this order.
  const Ran r = RunScript(host, R"(
    connect("ttyUSB0:9600")
    upload("a.bas")
    local row, col = expect_screen('REA(DY)')
    assert(row == 5 and col == 3)
    sleep(250)
    wait_quiet(100)
    log("done")
  )",
                          {{1200,
                            [](FakeHost& h, ScriptRunner&) {
                              h.connecting = false;
                              h.online = true;
                            }},
                           {1400, [](FakeHost& h, ScriptRunner&) { h.uploading = false; }},
                           {1500, [](FakeHost& h, ScriptRunner& s) {
                              // Row index 4 and offset 2 are row 5 and column 3 as the script
                              // counts them.
                              h.rows[4].replace(2, 5, "READY");
                              s.Received("READY");
                            }}});
  EXPECT_EQ(r.Status, 0) << r.Message;
  EXPECT_EQ(host.connects, std::vector<std::string>{"ttyUSB0:9600"});
  // The screen at 1500, a sleep to 1750 and a quiet 100 ms after it.
  EXPECT_EQ(r.EndedAt, 1850u);
}

TEST_F(ScriptRun, AFailedConnectSaysWhy) {
  FakeHost host;
  host.online = false;
  // Connect itself reports no error here. The attempt ends at 1100 with the host still offline,
  // and only then is this text asked for and put in the message.
  host.fault = "ttyUSB9: no such port";
  const Ran r =
      RunScript(host, "connect('ttyUSB9')", {{1100, [](FakeHost& h, ScriptRunner&) { h.connecting = false; }}});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Message, "t.lua:1: connect(\"ttyUSB9\") failed: ttyUSB9: no such port");
}

// An exit the script asks for leaves no message, even with a status other than zero, and neither
// pcall nor a coroutine of its own can hold it back. Errors give status 1 and a message with name
// and line, added where the error object brings none.
TEST_F(ScriptRun, HowAScriptEnds) {
  struct Case {
    const char* script;
    int status;
    const char* message;
  } cases[] = {
      {"log('x')", 0, ""},
      {"exit(3) error('not reached')", 3, ""},
      {"exit(true)", 0, ""},
      {"os.exit(false)", 1, ""},
      {"pcall(exit, 4)", 4, ""},
      {"\nerror('board says no')", 1, "t.lua:2: board says no"},
      {"error({})", 1, "t.lua:1: error object is a table value"},
      {"\n\nerror('no place', 0)", 1, "t.lua:3: no place"},
      {"x = = 1", 1, "t.lua:1: unexpected symbol near '='"},
      {"coroutine.yield()", 1, "t.lua:1: the script yielded outside a coroutine of its own"},
      {"local c = coroutine.wrap(function() coroutine.yield(1) return 2 end) assert(c() == 1 and c() == 2)", 0, ""},
      {"assert(cell(81, 1))", 1, "t.lua:1: bad argument #1 to 'cell' (a column is 1 to 80)"},
      {"coroutine.wrap(function()\n  expect('x')\nend)()", 1,
       "t.lua:2: expect waits: call it from the script, not from a coroutine of its own"},
      {"coroutine.wrap(function() pcall(exit, 5) end)()\nerror('not reached')", 5, ""},
  };
  for (const Case& c : cases) {
    FakeHost host;
    const Ran r = RunScript(host, c.script);
    EXPECT_EQ(r.Status, c.status) << c.script << ": " << r.Message;
    EXPECT_EQ(r.Message, c.message) << c.script;
  }
}

TEST_F(ScriptRun, ARunawayStepIsStoppedWithItsLine) {
  ScriptOptions small;
  // Small enough that an endless loop is stopped quickly in real time.
  small.Limits.StepInstructions = 200000;
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"local n = 0\nwhile true do\n  n = n + 1\nend", "t.lua:3: stopped after 200000 instructions"},
      // A pcall around the loop cannot keep it going.
      {"while true do\n  pcall(function() while true do end end)\nend", "t.lua:2: stopped after 200000 instructions"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    const Ran r = RunScript(host, c.script, {}, small);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Message.rfind(c.message, 0), 0u) << r.Message;
  }
  // The bound is per step: steps that each stay under it may add up to far more.
  FakeHost host;
  // The inner loops add up to 20 x 20000 = 400000 rounds, at least twice the bound, but each sleep
  // ends a step, so the count begins again after every 20000.
  const Ran r = RunScript(host, "for i = 1, 20 do\n  for j = 1, 20000 do end\n  sleep(1)\nend", {}, small);
  EXPECT_EQ(r.Status, 0) << r.Message;
}

TEST_F(ScriptRun, MemoryIsBounded) {
  ScriptOptions small;
  small.Limits.MemoryBytes = size_t{4} << 20;
  FakeHost host;
  // The loop asks for 1e8 strings of more than 64 bytes each, gigabytes in all, so the bound of 4
  // << 20 bytes is what ends it.
  const Ran r = RunScript(host, "local t = {}\nfor i = 1, 1e8 do t[i] = ('x'):rep(64) .. i end", {}, small);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Message, "t.lua:2: not enough memory (a script may use 4 MiB)");
}

TEST_F(ScriptRun, RunningProgramsAndLoadingCodeNeedUnsafe) {
  // These names still exist in a default run, but calling them fails with a message naming the
  // option that allows them.
  const char* calls[] = {"os.execute('true')", "io.popen('true')", "require('x')", "loadfile('t.lua')",
                         "dofile('t.lua')"};
  for (const char* call : calls) {
    FakeHost host;
    const Ran r = RunScript(host, call);
    EXPECT_EQ(r.Status, 1) << call;
    EXPECT_NE(r.Message.find("only with --script-unsafe"), std::string::npos) << call << ": " << r.Message;
  }
  struct Case {
    const char* script;
    // The expected status with Unsafe off and on. The first two scripts assert that something is
    // absent, so they pass with it off and fail with it on.
    int safe, unsafe;
  } cases[] = {
      {"assert(package == nil)", 0, 1},
      {"assert(debug.sethook == nil and debug.traceback)", 0, 1},
      {"assert(load('return 1')() == 1)", 0, 0},
      // A binary chunk is not checked by Lua: only text loads in a safe run.
      {"assert(load(string.dump(function() return 1 end)))", 1, 0},
      {"assert(os.execute() ~= nil)", 1, 0},
  };
  for (const Case& c : cases) {
    for (bool unsafe : {false, true}) {
      FakeHost host;
      ScriptOptions options;
      options.Unsafe = unsafe;
      const Ran r = RunScript(host, c.script, {}, options);
      EXPECT_EQ(r.Status, unsafe ? c.unsafe : c.safe) << c.script << " unsafe=" << unsafe << ": " << r.Message;
    }
  }
}

TEST_F(ScriptRun, TheReceivedBytesKeptAreBounded) {
  ScriptOptions small;
  small.Limits.ReceiveBytes = 16;
  FakeHost host;
  const Ran r = RunScript(host, R"(
    local m, before = expect("END")
    assert(#before <= 32 and #before >= 16 and before:sub(-3) == "xyz", before)
  )",
                          {Receive(1100, std::string(100, 'a') + "xyz"), Receive(1200, "END")}, small);
  EXPECT_EQ(r.Status, 0) << r.Message;
}

TEST_F(ScriptRun, AWaitingScriptLeavesTheDeadlineToItsOwner) {
  FakeHost host;
  // Driven by hand instead of through RunScript, to see what the runner tells its owner between
  // the steps.
  ScriptRunner runner(host);
  runner.Start("t.lua", "expect('never', 3000)", {});
  EXPECT_FALSE(runner.Finished());
  EXPECT_FALSE(runner.Poll());
  EXPECT_EQ(runner.MsToDeadline(), 3000u);
  host.now += 1000;
  // The deadline is fixed when the wait begins, so what remains shrinks with the clock: 3000 -
  // 1000 = 2000.
  EXPECT_EQ(runner.MsToDeadline(), 2000u);
  runner.Received("still not");
  EXPECT_FALSE(runner.Poll()) << "bytes that do not match leave it waiting";
  // Now at 4000, exactly the deadline set at 1000. The bytes received at 2000 did not push it
  // back.
  host.now += 2000;
  EXPECT_TRUE(runner.Poll());
  // Poll reports that the wait is over; Resume lets the script go on, here into its timeout fault
  // and status 1.
  runner.Resume();
  EXPECT_TRUE(runner.Finished());
  EXPECT_EQ(runner.Status(), 1);
}

}  // namespace
}  // namespace quorvel::test
