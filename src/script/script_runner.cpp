// SPDX-License-Identifier: MIT
// The runner: one Lua state with a bounded allocator, the script in a coroutine whose waiting
// calls yield, an instruction count per step, and the calls that reach the host.
#include "script/script_runner.h"

#ifdef QUORVEL_HAVE_LUA
#include <lua.hpp>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace quorvel {

#ifndef QUORVEL_HAVE_LUA

bool ScriptingAvailable() { return false; }

// Without Lua the runner counts as finished from the start, with status 1 and this message, so a
// caller that asks Finished first needs no special case.
struct ScriptRunner::Impl {
  std::string Message = "this Quorvel was built without Lua 5.4: scripts cannot run";
};

ScriptRunner::ScriptRunner(ScriptHost&, ScriptOptions) : impl_(std::make_unique<Impl>()) {}
ScriptRunner::~ScriptRunner() = default;
void ScriptRunner::Start(const std::string&, const std::string&, const std::vector<std::string>&) {}
void ScriptRunner::Received(const std::string&) {}
bool ScriptRunner::Poll() { return false; }
void ScriptRunner::Resume() {}
std::optional<uint64_t> ScriptRunner::MsToDeadline() { return std::nullopt; }
bool ScriptRunner::Finished() const { return true; }
int ScriptRunner::Status() const { return 1; }
const std::string& ScriptRunner::Message() const { return impl_->Message; }

#else

bool ScriptingAvailable() { return true; }

namespace {

// Used by calls whose timeout is left out, except upload and transfer, which then wait without a
// limit.
constexpr lua_Integer DefaultTimeoutMs = 10000;
// The count hook looks in this often; the step's bound is checked in these units.
constexpr int HookEvery = 1000;
// expect looks again only at matches that begin this close before the bytes that came since
// its last look, so a stream costs it a look at each byte a few times, not at the whole buffer.
constexpr size_t RescanBytes = 4096;

enum class WaitKind : uint8_t { None, Expect, ExpectScreen, Quiet, Sleep, Upload, Transfer, Connect };

// What the script is waiting for, filled by MakeWait and completed by Begin. A negative TimeoutMs
// means no deadline.
struct Wait {
  WaitKind Kind = WaitKind::None;
  std::string Pattern;
  std::string Call;  // the call as its timeout names it: expect("2")
  uint64_t Start = 0;
  std::optional<uint64_t> Deadline;
  lua_Integer TimeoutMs = 0;
  uint64_t QuietMs = 0;
};

// What ended a wait, for its call's results.
struct Outcome {
  // Filled by Met or Poll while the script is suspended, and read by the call's continuation once
  // it runs again.
  bool TimedOut = false;
  std::string Match, Before;
  std::vector<std::string> Captures;
  int Row = 0, Col = 0;
  std::string Fault;
};

// A pattern's first match in subject: start (1-based) and end, and its captures.
struct Found {
  // An empty match has End one less than Start, as string.find reports it.
  lua_Integer Start = 0, End = 0;
  std::vector<std::string> Captures;
};

}  // namespace

// Start runs the script by Step until a waiting call stores a Wait with Begin and yields. Poll
// then tests the wait through Met, and Resume steps the script again, where the call's
// continuation turns Result into return values or an error.
struct ScriptRunner::Impl {
  ScriptHost& Host;
  ScriptOptions Options;
  // L is the main state, where Met runs its searches; Co is the coroutine the script runs in,
  // whose stack is left alone while it is suspended.
  lua_State* L = nullptr;
  lua_State* Co = nullptr;
  // string.find as it was before the script ran, so a script that replaces it does not change how
  // expect matches.
  int FindRef = LUA_NOREF;
  // Bytes now held by Lua, kept by Allocate and compared with the memory limit.
  size_t Used = 0;
  uint64_t StepCount = 0;
  bool Stopped = false;
  std::string StopMessage;
  bool Running = false;

  // Bytes received and not yet consumed by an expect. They outlive a wait, so an answer that
  // arrives between two calls is still found.
  std::string Rx;
  size_t Scanned = 0;  // of Rx, looked at by this wait's expect
  // Set by Received and Begin, cleared by a look, so a pattern is not run again over unchanged
  // bytes. ScreenNew does the same for the screen.
  bool RxNew = false;
  bool ScreenNew = false;
  uint64_t LastRxMs = 0;

  Wait Waiting;
  Outcome Result;
  // Latches a met wait. Met has by then removed the match from Rx, so a second look before the
  // resume would lose it.
  bool Ready = false;
  // Tested by Step before it looks at an error, because exit from a nested coroutine ends the
  // script by raising one.
  bool ExitAsked = false;
  int ExitStatus = 0;

  bool Done = false;
  int Status = 0;
  std::string Message;
  std::string Scratch;  // a host's answer, alive across a Lua error (which skips destructors)

  Impl(ScriptHost& host, ScriptOptions options) : Host(host), Options(options) {}
  ~Impl() {
    // Closing the state frees its blocks through Allocate, which uses this object, so it has to
    // happen while the members are still alive.
    if (L != nullptr) lua_close(L);
  }

  // Ends the run. The message is made a single line, and the wait is dropped so that no deadline
  // is reported afterwards.
  void Finish(int status, std::string message) {
    Done = true;
    Status = status;
    for (char& c : message)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    Message = std::move(message);
    Waiting = {};
  }

  // Starts a wait with a clean result. At clock 5000 a timeout of 10000 gives the deadline 15000.
  void Begin(Wait wait) {
    wait.Start = Host.NowMs();
    if (wait.TimeoutMs >= 0) wait.Deadline = wait.Start + static_cast<uint64_t>(wait.TimeoutMs);
    Waiting = std::move(wait);
    Result = {};
    Ready = false;
    RxNew = ScreenNew = true;  // what came before the call counts
    Scanned = 0;
  }

  // string.find as the script would call it, on T's stack; the fault, or empty.
  // init is 1-based, as string.find's.
  std::string Find(lua_State* T, std::string_view subject, const std::string& pattern, std::optional<Found>& found,
                   size_t init = 1) {
    // T is the script's stack when a call checks a pattern, and L when Met searches. The stack
    // height is restored on every return, so Find can be used in the middle of a call.
    found.reset();
    const int top = lua_gettop(T);
    lua_rawgeti(T, LUA_REGISTRYINDEX, FindRef);
    lua_pushlstring(T, subject.data(), subject.size());
    lua_pushlstring(T, pattern.data(), pattern.size());
    lua_pushinteger(T, static_cast<lua_Integer>(init));
    // The protected call turns a malformed pattern into a returned text instead of an error that
    // would escape from Poll.
    if (lua_pcall(T, 3, LUA_MULTRET, 0) != LUA_OK) {
      std::string fault = lua_isstring(T, -1) ? lua_tostring(T, -1) : "bad pattern";
      lua_settop(T, top);
      return fault;
    }
    // No match gives a single nil; a match gives start, end and then the captures.
    if (!lua_isnil(T, top + 1)) {
      Found f;
      f.Start = lua_tointeger(T, top + 1);
      f.End = lua_tointeger(T, top + 2);
      for (int i = top + 3; i <= lua_gettop(T); ++i) {
        size_t n = 0;
        // A position capture, (), is a number, and this turns it into its digits.
        const char* s = lua_tolstring(T, i, &n);
        f.Captures.emplace_back(s != nullptr ? std::string(s, n) : std::string());
      }
      found = std::move(f);
    }
    lua_settop(T, top);
    return {};
  }

  std::string ScreenText() {
    std::string text;
    for (int r = 1; r <= 24; ++r) text += Host.Row(r) + (r < 24 ? "\n" : "");
    return text;
  }

  // Whether the wait's condition holds now; fills Result.
  bool Met(uint64_t now) {
    switch (Waiting.Kind) {
      case WaitKind::None: return false;
      case WaitKind::Expect: {
        // Without new bytes the answer would be the same as last time, so the search is skipped.
        if (!std::exchange(RxNew, false)) return false;
        std::optional<Found> f;
        // An anchored pattern is tried at the start alone, whatever init says.
        const bool anchored = !Waiting.Pattern.empty() && Waiting.Pattern[0] == '^';
        // Only the part looked at goes to Lua: a copy of the whole buffer at each look would
        // cost a stream more than the search.
        const size_t from = anchored || Scanned < RescanBytes ? 0 : Scanned - RescanBytes;
        // With 10000 bytes looked at before, the search begins at offset 5904, so a match split
        // between two arrivals is still found if it begins within the last 4096.
        Result.Fault = Find(L, std::string_view(Rx).substr(from), Waiting.Pattern, f);
        Scanned = Rx.size();
        // A fault ends the wait as well; the continuation raises it in the script. Some faults
        // show up just when the pattern meets real text, after CheckPattern has passed it.
        if (!Result.Fault.empty()) return true;
        if (!f) return false;
        // Turns 1-based, inclusive positions in the window into offsets in Rx. With from 5904,
        // Start 11 and End 15, start is 5914 and end 5919, five bytes. For an empty match both are
        // equal.
        const size_t start = from + static_cast<size_t>(f->Start - 1),
                     end = from + static_cast<size_t>(std::max(f->End, f->Start - 1));
        Result.Before = Rx.substr(0, start);
        Result.Match = Rx.substr(start, end - start);
        Result.Captures = std::move(f->Captures);
        // Bytes after the match stay for the next expect; those before it are gone from Rx and
        // live on in Before.
        Rx.erase(0, end);
        return true;
      }
      case WaitKind::ExpectScreen: {
        if (!std::exchange(ScreenNew, false)) return false;
        // Rows are searched one by one from the top, so a pattern cannot span two rows and the
        // topmost match wins.
        for (int r = 1; r <= 24; ++r) {
          std::optional<Found> f;
          const std::string row = Host.Row(r);
          Result.Fault = Find(L, row, Waiting.Pattern, f);
          if (!Result.Fault.empty()) return true;
          if (!f) continue;
          Result.Row = r;
          Result.Col = static_cast<int>(f->Start);
          Result.Match = row.substr(static_cast<size_t>(f->Start - 1),
                                    static_cast<size_t>(std::max<lua_Integer>(f->End - f->Start + 1, 0)));
          Result.Captures = std::move(f->Captures);
          return true;
        }
        return false;
      }
      case WaitKind::Quiet: return now >= QuietAt();
      // For sleep the deadline is the normal end, which is why Poll leaves this kind out of its
      // timeout test.
      case WaitKind::Sleep: return Waiting.Deadline && now >= *Waiting.Deadline;
      case WaitKind::Upload: return !Host.Uploading();
      // Only the end is seen here; TransferDone asks the host whether it ended well.
      case WaitKind::Transfer: return !Host.Transfer().Running;
      case WaitKind::Connect: return !Host.Connecting();
    }
    return false;
  }

  // Silence before the call does not count. With the last byte at 1000, the call at 5000 and 300
  // ms asked for, quiet comes at 5300; a byte at 5200 moves it to 5500.
  uint64_t QuietAt() const { return std::max(LastRxMs, Waiting.Start) + Waiting.QuietMs; }

  bool Poll() {
    // Running guards against a host call that leads back into Poll while the script is still
    // executing.
    if (Done || Running || Waiting.Kind == WaitKind::None) return false;
    if (Ready) return true;
    const uint64_t now = Host.NowMs();
    // The condition goes first, so a match present at the deadline wins, and a timeout of 0 still
    // gets one look.
    if (Met(now)) Ready = true;
    else if (Waiting.Kind != WaitKind::Sleep && Waiting.Deadline && now >= *Waiting.Deadline) {
      Result.TimedOut = true;
      Ready = true;
    }
    return Ready;
  }

  // Where an error without a place happened: the innermost Lua function's line.
  std::string Place(lua_State* T) {
    lua_Debug ar;
    // Level 0 may be a C function such as one of the calls below, which has no current line, so
    // the walk goes outwards to the first level that has one.
    for (int level = 0; lua_getstack(T, level, &ar) != 0; ++level) {
      if (lua_getinfo(T, "Sl", &ar) != 0 && ar.currentline > 0)
        return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
    }
    return {};
  }

  // Runs the script until it yields, returns or fails. nargs values must already be on Co's stack:
  // the script's arguments at the start, none after a wait.
  void Step(int nargs) {
    // Each step gets the full instruction allowance, so a script may run for long as long as it
    // keeps making waiting calls.
    StepCount = 0;
    int results = 0;
    Running = true;
    const int rc = lua_resume(Co, L, nargs, &results);
    Running = false;
    // A yield either comes from exit, comes with a wait set by Begin, or was made by the script
    // itself, which nothing would ever resume.
    if (rc == LUA_YIELD) {
      lua_pop(Co, results);
      if (ExitAsked) Finish(ExitStatus, {});
      else if (Waiting.Kind == WaitKind::None)
        Finish(1, Place(Co) + "the script yielded outside a coroutine of its own");
      return;
    }
    if (rc == LUA_OK) {
      Finish(0, {});
      return;
    }
    // Comes before the error's own text, which is just the word that exit raised to unwind.
    if (ExitAsked) {
      Finish(ExitStatus, {});
      return;
    }
    if (Stopped) {
      Finish(1, StopMessage);
      return;
    }
    // The test is on the type, so error({}) reads "error object is a table value" rather than
    // failing to give a text.
    std::string why = lua_type(Co, -1) == LUA_TSTRING
                          ? lua_tostring(Co, -1)
                          : std::string("error object is a ") + luaL_typename(Co, -1) + " value";
    // Lua's memory error carries no place, so one is put in front along with the limit, shifted
    // from bytes to MiB.
    if (rc == LUA_ERRMEM)
      why = Place(Co) + "not enough memory (a script may use " + std::to_string(Options.Limits.MemoryBytes >> 20) +
            " MiB)";
    else if (why.find(':') == std::string::npos || why.rfind(ChunkPrefix(), 0) != 0) {
      // An error raised without a place, such as error("x", 0), gets one here: "a.lua:12: x".
      const std::string place = Place(Co);
      if (why.rfind(place, 0) != 0) why = place + why;
    }
    // An error passed up through coroutine.wrap has the wrap's place before its own: the line
    // that failed is the inner one.
    for (;;) {
      // "a.lua:9: a.lua:4: boom" loses its first place and becomes "a.lua:4: boom"; the loop stops
      // when what follows is no longer a place.
      const size_t next = PlaceLength(why);
      if (next == 0 || PlaceLength(why.substr(next)) == 0) break;
      why.erase(0, next);
    }
    Finish(1, why);
  }

  // The length of a "name:line: " the text begins with, or 0.
  size_t PlaceLength(const std::string& text) const {
    // With the name a.lua, "a.lua:12: x" gives 10: six for the prefix, two digits, and the colon
    // with its space.
    const std::string prefix = ChunkPrefix();
    if (text.rfind(prefix, 0) != 0) return 0;
    size_t i = prefix.size();
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits || text.compare(i, 2, ": ") != 0) return 0;
    return i + 2;
  }

  // The chunk name given to Lua, which its messages begin with; PlaceLength relies on the two
  // being the same text.
  std::string Name;
  std::string ChunkPrefix() const { return Name + ":"; }
};

namespace {

// Start stores the Impl pointer in the main state's extra space. Lua copies that area into each
// new thread, so this works from the script's coroutines too.
ScriptRunner::Impl& Of(lua_State* L) { return **static_cast<ScriptRunner::Impl**>(lua_getextraspace(L)); }

// Lua's allocator: frees, grows and shrinks blocks while keeping Used exact. A null answer makes
// Lua collect garbage and try again before it raises a memory error.
void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto& s = *static_cast<ScriptRunner::Impl*>(ud);
  if (ptr == nullptr) osize = 0;  // then osize tells the kind of object, not a size
  if (nsize == 0) {
    std::free(ptr);
    s.Used -= osize;
    return nullptr;
  }
  // Growth alone is checked, because Lua assumes that shrinking a block does not fail. Growing a
  // block from 100 to 300 bytes needs 200 free under the limit.
  if (nsize > osize && s.Used + (nsize - osize) > s.Options.Limits.MemoryBytes) return nullptr;
  void* p = std::realloc(ptr, nsize);
  // A failed realloc leaves the old block in place, so Used stays as it was.
  if (p == nullptr) return nullptr;
  s.Used = s.Used - osize + nsize;
  return p;
}

// Stops a step that runs too long. Once stopped, every instruction raises again, so a pcall in
// the runaway loop cannot keep it going.
void CountHook(lua_State* L, lua_Debug* ar) {
  ScriptRunner::Impl& s = Of(L);
  // The count advances in units of 1000, so a step can pass its limit by up to that many
  // instructions before it is stopped.
  s.StepCount += HookEvery;
  if (!s.Stopped && s.StepCount <= s.Options.Limits.StepInstructions) return;
  if (!s.Stopped) {
    s.Stopped = true;
    lua_getinfo(L, "Sl", ar);
    s.StopMessage = std::string(ar->short_src) + ":" + std::to_string(ar->currentline) + ": stopped after " +
                    std::to_string(s.Options.Limits.StepInstructions) +
                    " instructions without a waiting call (a loop that never ends?)";
    // From now on the hook fires at each instruction instead of each thousandth.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
  }
  lua_pushstring(L, s.StopMessage.c_str());
  lua_error(L);
}

// Negative values are refused because Begin would take them for no deadline at all.
lua_Integer Timeout(lua_State* L, int arg) {
  const lua_Integer t = luaL_optinteger(L, arg, DefaultTimeoutMs);
  luaL_argcheck(L, t >= 0, arg, "a timeout is 0 ms or more");
  return t;
}

// The call as a message names it: expect("READY").
std::string CallText(const char* name, const std::string& arg) {
  // Keeps a message to one readable line: 40 bytes at most before the dots, with control bytes
  // shown as dots, so "\r\nOK" appears as expect("..OK").
  std::string shown = arg.size() > 40 ? arg.substr(0, 40) + "..." : arg;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '.';
  return std::string(name) + "(\"" + shown + "\")";
}

// The wait is made in one full expression and its temporaries are gone before the yield,
// which leaves this function by a long jump.
Wait MakeWait(WaitKind kind, const char* pattern, std::string call, lua_Integer timeoutMs, uint64_t quietMs = 0) {
  Wait w;
  w.Kind = kind;
  w.Pattern = pattern != nullptr ? pattern : "";
  w.Call = std::move(call);
  w.TimeoutMs = timeoutMs;
  w.QuietMs = quietMs;
  return w;
}

// A waiting call yields the script's own coroutine; from one the script made, the yield would
// go to the script instead of to the window.
void MustBeTheScript(lua_State* L, const char* name) {
  // Compares the calling thread with the one Step resumes. Waiting calls make this test first,
  // before they start anything at the host.
  if (L != Of(L).Co) luaL_error(L, "%s waits: call it from the script, not from a coroutine of its own", name);
}

int TimedOut(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  return luaL_error(L, "%s timed out after %d ms", s.Waiting.Call.c_str(), static_cast<int>(s.Waiting.TimeoutMs));
}

// A wait's end, common to every waiting call: its fault or its time, else nothing.
int Ended(lua_State* L) {
  // luaL_error does not return, so a continuation goes on past this call only when its wait was
  // met. The wait is still set here because its text names the call.
  ScriptRunner::Impl& s = Of(L);
  if (!s.Result.Fault.empty()) return luaL_error(L, "%s: %s", s.Waiting.Call.c_str(), s.Result.Fault.c_str());
  if (s.Result.TimedOut) return TimedOut(L);
  return 0;
}

void PushCaptures(lua_State* L, const Outcome& r) {
  for (const std::string& c : r.Captures) lua_pushlstring(L, c.data(), c.size());
}

// Returns 0 so that a continuation without results can return this directly.
int Clear(lua_State* L) {
  Of(L).Waiting = {};
  return 0;
}

// Lua runs this when Step resumes the coroutine. The script gets the match, the text before it and
// the captures, so a pattern with one capture returns three values.
int ExpectDone(lua_State* L, int, lua_KContext) {
  ScriptRunner::Impl& s = Of(L);
  Ended(L);
  lua_pushlstring(L, s.Result.Match.data(), s.Result.Match.size());
  lua_pushlstring(L, s.Result.Before.data(), s.Result.Before.size());
  PushCaptures(L, s.Result);
  const int n = 2 + static_cast<int>(s.Result.Captures.size());
  Clear(L);
  return n;
}

// A pattern is checked as the call is made, so a malformed one fails on its own line.
void CheckPattern(lua_State* L, const char* name, int arg) {
  ScriptRunner::Impl& s = Of(L);
  // The argument check may leave by a long jump, so it comes before any C++ object exists.
  const char* pattern = luaL_checkstring(L, arg);
  {
    std::optional<Found> f;
    // The fault goes into Scratch, and the inner block ends before the error is raised, so nothing
    // with a destructor is jumped over.
    s.Scratch = s.Find(L, std::string(), pattern, f);
  }
  if (!s.Scratch.empty()) luaL_error(L, "%s: %s", name, s.Scratch.c_str());
}

int Expect(lua_State* L) {
  MustBeTheScript(L, "expect");
  CheckPattern(L, "expect", 1);
  // Arguments are checked before Begin, so a bad one raises without leaving a wait behind.
  const lua_Integer timeout = Timeout(L, 2);
  Of(L).Begin(MakeWait(WaitKind::Expect, lua_tostring(L, 1), CallText("expect", lua_tostring(L, 1)), timeout));
  // This does not return here: the script is suspended, and ExpectDone takes over on the resume.
  return lua_yieldk(L, 0, 0, ExpectDone);
}

// Returns row and column first, both 1-based, then the match and the captures.
int ExpectScreenDone(lua_State* L, int, lua_KContext) {
  ScriptRunner::Impl& s = Of(L);
  Ended(L);
  lua_pushinteger(L, s.Result.Row);
  lua_pushinteger(L, s.Result.Col);
  lua_pushlstring(L, s.Result.Match.data(), s.Result.Match.size());
  PushCaptures(L, s.Result);
  const int n = 3 + static_cast<int>(s.Result.Captures.size());
  Clear(L);
  return n;
}

int ExpectScreen(lua_State* L) {
  MustBeTheScript(L, "expect_screen");
  CheckPattern(L, "expect_screen", 1);
  const lua_Integer timeout = Timeout(L, 2);
  Of(L).Begin(
      MakeWait(WaitKind::ExpectScreen, lua_tostring(L, 1), CallText("expect_screen", lua_tostring(L, 1)), timeout));
  return lua_yieldk(L, 0, 0, ExpectScreenDone);
}

// The end of the waits that have no results: raises a fault or a timeout, else returns nothing.
int PlainDone(lua_State* L, int, lua_KContext) {
  Ended(L);
  return Clear(L);
}

int WaitQuiet(lua_State* L) {
  MustBeTheScript(L, "wait_quiet");
  const lua_Integer ms = luaL_checkinteger(L, 1);
  luaL_argcheck(L, ms >= 0, 1, "0 ms or more");
  const lua_Integer timeout = Timeout(L, 2);
  // The timeout runs beside the quiet time, so wait_quiet(20000) without a second argument times
  // out after 10000 ms.
  Of(L).Begin(
      MakeWait(WaitKind::Quiet, nullptr, "wait_quiet(" + std::to_string(ms) + ")", timeout, static_cast<uint64_t>(ms)));
  return lua_yieldk(L, 0, 0, PlainDone);
}

int SleepCall(lua_State* L) {
  MustBeTheScript(L, "sleep");
  const lua_Integer ms = luaL_checkinteger(L, 1);
  luaL_argcheck(L, ms >= 0, 1, "0 ms or more");
  // The duration is passed as the timeout, so Begin turns it into the deadline that Met takes for
  // the end.
  Of(L).Begin(MakeWait(WaitKind::Sleep, nullptr, "sleep", ms));
  return lua_yieldk(L, 0, 0, PlainDone);
}

int Upload(lua_State* L) {
  MustBeTheScript(L, "upload");
  ScriptRunner::Impl& s = Of(L);
  const char* path = luaL_checkstring(L, 1);
  // -1 leaves the wait without a deadline, since the length of an upload depends on the file and
  // the line.
  const lua_Integer timeout = luaL_optinteger(L, 2, -1);
  // The host starts first, and the wait is set up only if that worked; otherwise the script gets
  // the host's reason at once.
  s.Scratch = s.Host.StartUpload(path);
  if (!s.Scratch.empty()) return luaL_error(L, "upload(\"%s\"): %s", path, s.Scratch.c_str());
  s.Begin(MakeWait(WaitKind::Upload, nullptr, CallText("upload", path), timeout));
  return lua_yieldk(L, 0, 0, PlainDone);
}

int TransferDone(lua_State* L, int, lua_KContext) {
  ScriptRunner::Impl& s = Of(L);
  Ended(L);
  // Read after the end, since Met looked just at Running. The wait is kept until the message has
  // been built from its call text.
  s.Scratch = s.Host.Transfer().Fault;
  if (!s.Scratch.empty()) return luaL_error(L, "%s failed: %s", s.Waiting.Call.c_str(), s.Scratch.c_str());
  return Clear(L);
}

int Transfer(lua_State* L) {
  MustBeTheScript(L, "transfer");
  ScriptRunner::Impl& s = Of(L);
  const char* protocol = luaL_checkstring(L, 1);
  const char* direction = luaL_checkstring(L, 2);
  const char* file = luaL_checkstring(L, 3);
  // As for an upload, no timeout means no deadline.
  const lua_Integer timeout = luaL_optinteger(L, 4, -1);
  s.Scratch = s.Host.StartTransfer(protocol, direction, file);
  if (!s.Scratch.empty()) return luaL_error(L, "transfer: %s", s.Scratch.c_str());
  s.Begin(MakeWait(WaitKind::Transfer, nullptr, CallText("transfer", file), timeout));
  return lua_yieldk(L, 0, 0, TransferDone);
}

int ConnectDone(lua_State* L, int, lua_KContext) {
  ScriptRunner::Impl& s = Of(L);
  Ended(L);
  // The wait ends when the attempt is over, whichever way it went, so being online is what decides
  // here.
  if (!s.Host.Online()) {
    s.Scratch = s.Host.ConnectFault();
    return luaL_error(L, "%s failed%s%s", s.Waiting.Call.c_str(), s.Scratch.empty() ? "" : ": ", s.Scratch.c_str());
  }
  return Clear(L);
}

int Connect(lua_State* L) {
  MustBeTheScript(L, "connect");
  ScriptRunner::Impl& s = Of(L);
  const char* text = luaL_checkstring(L, 1);
  const lua_Integer timeout = Timeout(L, 2);
  // A refusal to start is reported now, with the text in full; a failure later on comes out of
  // ConnectDone.
  s.Scratch = s.Host.Connect(text);
  if (!s.Scratch.empty()) return luaL_error(L, "connect(\"%s\"): %s", text, s.Scratch.c_str());
  s.Begin(MakeWait(WaitKind::Connect, nullptr, CallText("connect", text), timeout));
  return lua_yieldk(L, 0, 0, ConnectDone);
}

// Does not wait, so unlike connect it also works from a coroutine the script made.
int Disconnect(lua_State* L) {
  Of(L).Host.Disconnect();
  return 0;
}

// Shared by send and sendline. The length is taken along, so zero bytes in the string are sent
// too. Scratch first holds the bytes and then the host's answer.
int SendBytes(lua_State* L, const char* name, bool line) {
  ScriptRunner::Impl& s = Of(L);
  size_t n = 0;
  const char* bytes = luaL_checklstring(L, 1, &n);
  s.Scratch.assign(bytes, n);
  if (line) s.Scratch += s.Host.EnterBytes();
  s.Scratch = s.Host.Send(s.Scratch);
  if (!s.Scratch.empty()) return luaL_error(L, "%s: %s", name, s.Scratch.c_str());
  return 0;
}

int Send(lua_State* L) { return SendBytes(L, "send", false); }
int SendLine(lua_State* L) { return SendBytes(L, "sendline", true); }

int Break(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  s.Scratch = s.Host.SendBreak();
  if (!s.Scratch.empty()) return luaL_error(L, "break: %s", s.Scratch.c_str());
  return 0;
}

int Line(lua_State* L, ControlLine line, const char* name) {
  ScriptRunner::Impl& s = Of(L);
  // A missing argument is refused instead of being read as off. Lua's truth rules apply to the
  // rest: false and nil are off, while 0 is on.
  luaL_checkany(L, 1);
  s.Scratch = s.Host.SetControlLine(line, lua_toboolean(L, 1) != 0);
  if (!s.Scratch.empty()) return luaL_error(L, "%s: %s", name, s.Scratch.c_str());
  return 0;
}

int Dtr(lua_State* L) { return Line(L, ControlLine::Dtr, "dtr"); }
int Rts(lua_State* L) { return Line(L, ControlLine::Rts, "rts"); }

// The range is checked on the full Lua integer before it is narrowed to int, so a huge value
// cannot wrap into a valid row.
int CheckRow(lua_State* L, int arg) {
  const lua_Integer r = luaL_checkinteger(L, arg);
  luaL_argcheck(L, r >= 1 && r <= 24, arg, "a row is 1 to 24");
  return static_cast<int>(r);
}

int CheckCol(lua_State* L, int arg) {
  const lua_Integer c = luaL_checkinteger(L, arg);
  luaL_argcheck(L, c >= 1 && c <= 80, arg, "a column is 1 to 80");
  return static_cast<int>(c);
}

int Row(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  // Kept in Scratch because pushing the string may raise a memory error, which would skip a local
  // string's destructor.
  s.Scratch = s.Host.Row(CheckRow(L, 1));
  lua_pushlstring(L, s.Scratch.data(), s.Scratch.size());
  return 1;
}

int CellCall(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  // Column first, then row, as cursor returns them; find and expect_screen return the row first.
  const int col = CheckCol(L, 1), row = CheckRow(L, 2);
  const ScriptCell c = s.Host.Cell(col, row);
  lua_createtable(L, 0, 5);
  // The script gets the raw byte as a string of one character, not its Unicode form.
  const char ch = static_cast<char>(c.Ch);
  lua_pushlstring(L, &ch, 1);
  lua_setfield(L, -2, "char");
  lua_pushinteger(L, c.Fg);
  lua_setfield(L, -2, "fg");
  lua_pushinteger(L, c.Bg);
  lua_setfield(L, -2, "bg");
  lua_pushboolean(L, c.Bold);
  lua_setfield(L, -2, "bold");
  lua_pushboolean(L, c.Underline);
  lua_setfield(L, -2, "underline");
  return 1;
}

int CursorCall(lua_State* L) {
  int col = 0, row = 0;
  Of(L).Host.Cursor(col, row);
  lua_pushinteger(L, col);
  lua_pushinteger(L, row);
  return 2;
}

// Looks at the screen as it is now, without waiting: returns the row and column of the topmost
// match, or nil.
int FindCall(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  CheckPattern(L, "find", 1);
  for (int r = 1; r <= 24; ++r) {
    std::optional<Found> f;
    s.Scratch = s.Host.Row(r);
    s.Find(L, s.Scratch, lua_tostring(L, 1), f);
    if (!f) continue;
    lua_pushinteger(L, r);
    lua_pushinteger(L, f->Start);
    return 2;
  }
  lua_pushnil(L);
  return 1;
}

int PixelCall(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  // Pixels count from 0, unlike rows and columns. The bounds are checked before the values are
  // narrowed for the host.
  const lua_Integer x = luaL_checkinteger(L, 1), y = luaL_checkinteger(L, 2);
  if (x < 0 || y < 0 || x >= s.Host.OverlayWidth() || y >= s.Host.OverlayHeight())
    return luaL_error(L, "pixel(%d, %d) is outside the overlay (%d x %d)", static_cast<int>(x), static_cast<int>(y),
                      s.Host.OverlayWidth(), s.Host.OverlayHeight());
  if (const std::optional<uint32_t> c = s.Host.Pixel(static_cast<int>(x), static_cast<int>(y))) lua_pushinteger(L, *c);
  else lua_pushnil(L);
  return 1;
}

// A colour: 0xRRGGBB or "#rrggbb".
uint32_t CheckColour(lua_State* L, int arg) {
  // The type is tested, not convertibility, since Lua would also treat a number as a string.
  if (lua_type(L, arg) == LUA_TSTRING) {
    const char* text = lua_tostring(L, arg);
    char* end = nullptr;
    const unsigned long v = text[0] == '#' ? std::strtoul(text + 1, &end, 16) : 0;
    // The parse must stop exactly seven characters in, so "#12ab34" passes while "#fff" and eight
    // digits fail. Without the # end stays null and the check fails too.
    luaL_argcheck(L, end != nullptr && end == text + 7 && *end == '\0', arg, "a colour is 0xRRGGBB or \"#rrggbb\"");
    return static_cast<uint32_t>(v);
  }
  const lua_Integer v = luaL_checkinteger(L, arg);
  luaL_argcheck(L, v >= 0 && v <= 0xFFFFFF, arg, "a colour is 0xRRGGBB or \"#rrggbb\"");
  return static_cast<uint32_t>(v);
}

struct Region {
  int X0, Y0, X1, Y1;  // X1, Y1 past the end
};

// x, y, w, h from arg on, clipped to the overlay; the whole overlay when they are left out.
Region CheckRegion(lua_State* L, int arg) {
  ScriptRunner::Impl& s = Of(L);
  const int w = s.Host.OverlayWidth(), h = s.Host.OverlayHeight();
  if (lua_isnoneornil(L, arg)) return {0, 0, w, h};
  const lua_Integer x = luaL_checkinteger(L, arg), y = luaL_checkinteger(L, arg + 1);
  const lua_Integer rw = luaL_checkinteger(L, arg + 2), rh = luaL_checkinteger(L, arg + 3);
  luaL_argcheck(L, rw >= 0 && rh >= 0, arg + 2, "a region's width and height are 0 or more");
  auto clip = [](lua_Integer v, int hi) { return static_cast<int>(std::clamp<lua_Integer>(v, 0, hi)); };
  // Both edges are clipped separately. On an overlay 640 wide, x -10 with width 30 gives 0 to 20,
  // and a region wholly outside becomes empty instead of an error.
  return {clip(x, w), clip(y, h), clip(x + rw, w), clip(y + rh, h)};
}

int OverlayCount(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  const uint32_t colour = CheckColour(L, 1);
  const Region r = CheckRegion(L, 2);
  lua_Integer n = 0;
  for (int y = r.Y0; y < r.Y1; ++y)
    for (int x = r.X0; x < r.X1; ++x) {
      const std::optional<uint32_t> c = s.Host.Pixel(x, y);
      // A pixel with nothing drawn counts as black, so overlay_count(0) counts the empty ones.
      // OverlayColours leaves them out.
      if (c.value_or(0) == colour) ++n;
    }
  lua_pushinteger(L, n);
  return 1;
}

int OverlayColours(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  const Region r = CheckRegion(L, 1);
  lua_newtable(L);
  for (int y = r.Y0; y < r.Y1; ++y)
    for (int x = r.X0; x < r.X1; ++x) {
      const std::optional<uint32_t> c = s.Host.Pixel(x, y);
      if (!c) continue;
      // The table is keyed by colour. A colour not seen yet reads as nil, which converts to 0, so
      // its first pixel stores 1 and its second 2.
      lua_rawgeti(L, -1, *c);
      const lua_Integer n = lua_tointeger(L, -1);
      lua_pop(L, 1);
      lua_pushinteger(L, n + 1);
      lua_rawseti(L, -2, *c);
    }
  return 1;
}

// A script takes a mark before it acts and hands it to commands later, to see just the reports
// added in between.
int Mark(lua_State* L) {
  lua_pushinteger(L, Of(L).Host.CommandMark());
  return 1;
}

int Commands(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  // Without a mark the count starts from 0.
  const int mark = static_cast<int>(luaL_optinteger(L, 1, 0));
  const std::vector<ScriptCommand> list = s.Host.CommandsSince(mark);
  lua_createtable(L, static_cast<int>(list.size()), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, list[i].Number);
    lua_setfield(L, -2, "number");
    lua_pushstring(L, list[i].Pass ? "PASS" : "FAIL");
    lua_setfield(L, -2, "verdict");
    lua_pushlstring(L, list[i].Text.data(), list[i].Text.size());
    lua_setfield(L, -2, "text");
    // Lua lists start at 1, so the first report goes to index 1.
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

int Screenshot(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  const char* path = luaL_checkstring(L, 1);
  s.Scratch = s.Host.Screenshot(path);
  if (!s.Scratch.empty()) return luaL_error(L, "screenshot(\"%s\"): %s", path, s.Scratch.c_str());
  return 0;
}

int Log(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  // Takes a value of any type, as print does, and honours a __tostring metamethod.
  s.Scratch = luaL_tolstring(L, 1, nullptr);
  s.Host.Log(s.Scratch);
  return 0;
}

// From a coroutine of the script's own, exit cannot yield the script: it raises instead, and
// goes on raising at every instruction, so no pcall keeps the script running.
void ExitHook(lua_State* L, lua_Debug*) {
  lua_pushliteral(L, "exit");
  lua_error(L);
}

int Exit(lua_State* L) {
  ScriptRunner::Impl& s = Of(L);
  // exit(true) gives status 0 and exit(false) 1; a number is taken as it is, and no argument means
  // 0.
  if (lua_isboolean(L, 1)) s.ExitStatus = lua_toboolean(L, 1) ? 0 : 1;
  else s.ExitStatus = static_cast<int>(luaL_optinteger(L, 1, 0));
  s.ExitAsked = true;
  // No wait is set here; Step recognises this yield by ExitAsked.
  if (L == s.Co) return lua_yield(L, 0);
  // Both threads get the hook: this one so that a pcall here cannot go on, and the script's own
  // for when the error reaches it.
  lua_sethook(L, ExitHook, LUA_MASKCOUNT, 1);
  lua_sethook(s.Co, ExitHook, LUA_MASKCOUNT, 1);
  lua_pushliteral(L, "exit");
  return lua_error(L);
}

// load() of text only: a binary chunk is not checked by Lua and can break the state.
int LoadText(lua_State* L) {
  // Calls the original load, kept as the upvalue, with the mode forced to "t" whatever the script
  // passed.
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  if (n >= 2) lua_pushvalue(L, 2);
  else lua_pushnil(L);
  lua_pushliteral(L, "t");
  // An environment is passed on only if given, because load treats an explicit nil differently
  // from none. load(s) becomes three arguments; with an environment there are four.
  for (int i = 4; i <= n; ++i) lua_pushvalue(L, i);
  lua_call(L, std::max(n, 3), LUA_MULTRET);
  // The results lie above the n original arguments, so this is their count.
  return lua_gettop(L) - n;
}

// Registered as globals by Setup. break is a reserved word in Lua, so a script writes
// send_break(); the plain name is reachable through _G["break"].
const luaL_Reg Calls[] = {
    {"connect", Connect},
    {"disconnect", Disconnect},
    {"send", Send},
    {"sendline", SendLine},
    {"break", Break},
    {"send_break", Break},
    {"dtr", Dtr},
    {"rts", Rts},
    {"sleep", SleepCall},
    {"expect", Expect},
    {"expect_screen", ExpectScreen},
    {"wait_quiet", WaitQuiet},
    {"row", Row},
    {"cell", CellCall},
    {"cursor", CursorCall},
    {"find", FindCall},
    {"pixel", PixelCall},
    {"overlay_count", OverlayCount},
    {"overlay_colours", OverlayColours},
    {"mark", Mark},
    {"commands", Commands},
    {"screenshot", Screenshot},
    {"log", Log},
    {"upload", Upload},
    {"transfer", Transfer},
    {"exit", Exit},
    {nullptr, nullptr},
};

// What a script may not do without --script-unsafe says so where it is called.
int Refused(lua_State* L) {
  return luaL_error(L, "%s is off: scripts run programs and load code only with --script-unsafe",
                    lua_tostring(L, lua_upvalueindex(1)));
}

// What tio's scripts have, less running programs, loading modules and moving the hook.
void Sandbox(lua_State* L, bool unsafe) {
  // os.exit would end the program without closing the window and the port in order.
  lua_getglobal(L, "os");
  // Done before the unsafe test, so os.exit is replaced in both modes.
  lua_pushcfunction(L, Exit);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
  if (unsafe) return;
  for (const char* name : {"os.execute", "io.popen", "require", "loadfile", "dofile"}) {
    lua_pushstring(L, name);
    // Each closure carries its own name, so the single function Refused can say which call was
    // turned down.
    lua_pushcclosure(L, Refused, 1);
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) {
      lua_setglobal(L, name);
      continue;
    }
    // For "os.execute" this fetches the table os, and the name after the dot is the key that is
    // overwritten.
    lua_getglobal(L, std::string(name, dot).c_str());
    lua_insert(L, -2);
    lua_setfield(L, -2, dot + 1);
    lua_pop(L, 1);
  }
  // package would still offer loadlib and the searchers after require has been replaced.
  lua_pushnil(L);
  lua_setglobal(L, "package");
  // The debug library could take the instruction bound off; a traceback is all a script needs.
  lua_getglobal(L, "debug");
  // A new table takes the place of debug, with just the two functions copied from the old one, so
  // sethook is out of reach through it.
  lua_createtable(L, 0, 2);
  for (const char* keep : {"traceback", "getinfo"}) {
    lua_getfield(L, -2, keep);
    lua_setfield(L, -2, keep);
  }
  lua_setglobal(L, "debug");
  lua_pop(L, 1);
  lua_getglobal(L, "load");
  // The original load becomes upvalue 1, where LoadText looks for it.
  lua_pushcclosure(L, LoadText, 1);
  lua_setglobal(L, "load");
}

// Runs under a protected call from Start, so running out of memory while the libraries open
// becomes a message. The arguments arrive as light pointers and need to live just as long as that
// call.
int Setup(lua_State* L) {
  const auto* args = static_cast<const std::vector<std::string>*>(lua_touserdata(L, 1));
  const auto* name = static_cast<const std::string*>(lua_touserdata(L, 2));
  const bool unsafe = lua_toboolean(L, 3) != 0;
  luaL_openlibs(L);
  // Follows the opening of the libraries, whose tables it edits, and precedes the script, which
  // thus sees the reduced set.
  Sandbox(L, unsafe);
  lua_pushglobaltable(L);
  luaL_setfuncs(L, Calls, 0);
  lua_pop(L, 1);
  // As in the standalone interpreter, arg[0] is the script's name and arg[1] its first argument.
  lua_createtable(L, static_cast<int>(args->size()), 1);
  lua_pushlstring(L, name->data(), name->size());
  lua_rawseti(L, -2, 0);
  for (size_t i = 0; i < args->size(); ++i) {
    lua_pushlstring(L, (*args)[i].data(), (*args)[i].size());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(L, "arg");
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "find");
  // luaL_ref pops the function, so the one value left to pop is the string table.
  Of(L).FindRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  return 0;
}

}  // namespace

ScriptRunner::ScriptRunner(ScriptHost& host, ScriptOptions options) : impl_(std::make_unique<Impl>(host, options)) {}

ScriptRunner::~ScriptRunner() = default;

// Builds the state, loads the source and runs the first step before it returns, so a script that
// makes no waiting call is finished by then. Each failure on the way ends in Finish with status 1.
void ScriptRunner::Start(const std::string& name, const std::string& source, const std::vector<std::string>& args) {
  Impl& s = *impl_;
  // Lua shortens a long chunk name in its messages; the file's own name then stands for it.
  s.Name = name.size() <= 50 ? name : name.substr(name.find_last_of('/') + 1);
  // Lua keeps this pointer for each later allocation, so the Impl must stay at its address;
  // unique_ptr sees to that.
  s.L = lua_newstate(Allocate, &s);
  if (s.L == nullptr) return s.Finish(1, name + ": not enough memory to start Lua");
  *static_cast<Impl**>(lua_getextraspace(s.L)) = &s;
  // The extra space is filled by now, so Setup and the calls can use Of.
  lua_pushcfunction(s.L, Setup);
  lua_pushlightuserdata(s.L, const_cast<std::vector<std::string>*>(&args));
  lua_pushlightuserdata(s.L, &s.Name);
  lua_pushboolean(s.L, s.Options.Unsafe);
  if (lua_pcall(s.L, 3, 0, 0) != LUA_OK) return s.Finish(1, name + ": " + luaL_tolstring(s.L, -1, nullptr));
  s.Co = lua_newthread(s.L);
  // Lua collects threads like other values; the reference in the registry keeps the script's
  // coroutine alive while it is suspended.
  luaL_ref(s.L, LUA_REGISTRYINDEX);
  // Set before the script makes coroutines of its own, as these take over the hook of the thread
  // that creates them.
  lua_sethook(s.Co, CountHook, LUA_MASKCOUNT, HookEvery);
  // The @ marks the name as a file's, so messages begin with name:line: as ChunkPrefix expects.
  // "t" refuses a binary chunk.
  if (luaL_loadbufferx(s.Co, source.data(), source.size(), ("@" + s.Name).c_str(), "t") != LUA_OK)
    return s.Finish(1, lua_tostring(s.Co, -1));
  // The arguments go on top of the loaded chunk, so the script also gets them as its varargs.
  for (const std::string& a : args) lua_pushlstring(s.Co, a.data(), a.size());
  s.Step(static_cast<int>(args.size()));
}

void ScriptRunner::Received(const std::string& bytes) {
  Impl& s = *impl_;
  if (s.Done || bytes.empty()) return;
  // Noted whether or not a wait is active, since a later wait_quiet compares it with its own
  // start.
  s.LastRxMs = s.Host.NowMs();
  s.Rx += bytes;
  const size_t cap = s.Options.Limits.ReceiveBytes;
  // Trimmed back to the bound once it has grown to twice that, so a stream moves each byte once.
  if (s.Rx.size() > 2 * cap) {
    // With a bound of 1000 and 2300 bytes held, the oldest 1300 go. Scanned is an offset into Rx,
    // so 2000 becomes 700 and the next look begins at the right place.
    const size_t dropped = s.Rx.size() - cap;
    s.Rx.erase(0, dropped);
    s.Scanned = s.Scanned > dropped ? s.Scanned - dropped : 0;
  }
  // Received bytes may have changed the screen as well, so both kinds of expect look again.
  s.RxNew = s.ScreenNew = true;
}

bool ScriptRunner::Poll() { return impl_->Poll(); }

void ScriptRunner::Resume() {
  Impl& s = *impl_;
  // Polls for itself, so a call made too early does nothing.
  if (s.Done || s.Running || !s.Poll()) return;
  // Cleared before the step, because the script may begin its next wait during it. Result stays as
  // it is for the continuation to read.
  s.Ready = false;
  s.Step(0);
}

// How long the caller may sleep before the next time-based change. Uploads, transfers and connects
// can end sooner, so Poll is also needed when their state changes.
std::optional<uint64_t> ScriptRunner::MsToDeadline() {
  Impl& s = *impl_;
  if (s.Done || s.Waiting.Kind == WaitKind::None) return std::nullopt;
  std::optional<uint64_t> at = s.Waiting.Deadline;
  // Whichever comes first: at 1000, with quiet due at 1300 and the deadline at 11000, the answer
  // is 300.
  if (s.Waiting.Kind == WaitKind::Quiet) at = at ? std::min(*at, s.QuietAt()) : s.QuietAt();
  if (!at) return std::nullopt;
  const uint64_t now = s.Host.NowMs();
  // A time already past gives 0 instead of wrapping around in unsigned arithmetic.
  return *at > now ? *at - now : 0;
}

bool ScriptRunner::Finished() const { return impl_->Done; }
int ScriptRunner::Status() const { return impl_->Status; }
const std::string& ScriptRunner::Message() const { return impl_->Message; }

#endif

}  // namespace quorvel
