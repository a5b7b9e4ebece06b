// SPDX-License-Identifier: MIT
// Test doubles: the out-of-line parts.
#include "support/fakes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/serial/mode_text.h"
#include "pipeline/receive_pipeline.h"

namespace quorvel::test {

// An empty buffer succeeds without counting as a flush. With failAfter_ at 2, flushes 1 and 2
// reach the disk, and the third and later ones fail with Buffer kept; a negative value disables
// failure.
bool FakeTextFile::Flush() {
  if (Buffer.empty()) return true;
  ++flushes_;
  if (failAfter_ >= 0 && flushes_ > failAfter_) return false;
  if (disk_) disk_->append(Buffer);
  Buffer.clear();
  return true;
}

bool FakeTextFile::Write(uint8_t byte) {
  if (closed_) return false;
  // The flush comes before the new byte is stored: with a 128-byte buffer, the 129th byte pushes
  // out the first 128. If it fails, the new byte is dropped.
  if (Buffer.size() >= bufferSize_ && !Flush()) return false;
  Buffer.push_back(static_cast<char>(byte));
  return true;
}

bool FakeTextFile::Close() {
  if (closed_) return true;
  // Set before the flush, so a flush failure is reported by the first Close only, and repeated
  // calls return true.
  closed_ = true;
  return Flush();
}

std::unique_ptr<TextFile> FakeTextFileFactory::Create(const std::string& path) {
  if (std::find(Refused.begin(), Refused.end(), path) != Refused.end()) return nullptr;
  // Creates or empties the entry, but only after the refusal check, so a refused path keeps its
  // old bytes. The file holds a pointer into the map, which stays valid as other paths are added;
  // erasing the entry would break it.
  Disk[path].clear();
  return std::make_unique<FakeTextFile>(&Disk[path], 128, FailAfterFlushes);
}

std::unique_ptr<TextFile> FakeTextFileFactory::Append(const std::string& path) {
  if (std::find(Refused.begin(), Refused.end(), path) != Refused.end()) return nullptr;
  return std::make_unique<FakeTextFile>(&Disk[path], 128, FailAfterFlushes);
}

std::optional<std::string> FakeTextFileFactory::ReadAll(const std::string& path) {
  if (FailReads) return std::nullopt;
  // An entry in Disk wins even when empty, and holds only flushed bytes, not those still in an
  // open file's Buffer.
  if (const auto it = Disk.find(path); it != Disk.end()) return it->second;
  // A file the test put on the real disk (an upload's source, an example); as the real files
  // do, only a regular file is read (a fifo would never end).
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FakeDialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
  Captions.push_back(caption);
  Prompts.push_back(prompt);
  QueryTexts.push_back(text);
  // Runs before the queue is examined, so the hook can still supply the answer to this very
  // prompt.
  if (DuringModal) DuringModal();
  if (Answers.empty()) {
    if (!EveryAnswer) return false;
    text = *EveryAnswer;
    return true;
  }
  auto answer = Answers.front();
  Answers.pop_front();
  // A queued nullopt is Cancel: it uses up its place and leaves text as offered, without falling
  // back to EveryAnswer.
  if (!answer) return false;
  text = *answer;
  return true;
}

void FakeDialogs::ShowMessage(const std::string& text) {
  Messages.push_back(text);
  if (EchoMessages) std::fprintf(stderr, "message box: %s\n", text.c_str());
  if (DuringModal) DuringModal();
}

std::optional<std::string> FakeDialogs::ChooseFile(FileDialogKind kind) {
  FileKinds.push_back(kind);
  if (DuringModal) DuringModal();
  if (Files.empty()) return EveryFile;
  auto f = Files.front();
  Files.pop_front();
  return f;
}

// Records the call first, so failed and throwing steps also show in Calls. A throw takes
// precedence over a failure.
bool FakeSerial::Step(const std::string& name) {
  Calls.push_back(name);
  if (Throw.count(name) && Throw[name]) throw std::runtime_error(name + " fault");
  return !(Fail.count(name) && Fail[name]);
}

std::string FakeSerial::DevicePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (name.find('/') != std::string::npos || name == "." || name == "..") return std::string();
  return "/dev/" + name;
}

int FakeSerial::CreateFile(const std::string& path) {
  // Recorded with its path instead of through Step, while the switches in Throw and Fail use the
  // bare name.
  Calls.push_back("CreateFile:" + path);
  if (Throw.count("CreateFile") && Throw["CreateFile"]) throw std::runtime_error("CreateFile fault");
  if (Fail.count("CreateFile") && Fail["CreateFile"]) return InvalidPortHandle;
  return NextHandle;
}

StepState FakeSerial::CreateFileStep(const std::string& path, int& handle) {
  // With CreateWaits at 2, two calls answer Waiting and the third really opens. The handle is
  // already given while waiting, so the caller has one to wait on or close.
  if (CreateWaits > 0) {
    --CreateWaits;
    Calls.push_back("CreateFileStep");
    handle = NextHandle;
    return StepState::Waiting;
  }
  handle = CreateFile(path);
  return handle == InvalidPortHandle ? StepState::Failed : StepState::Done;
}

StepState FakeSerial::SetCommStateStep(int handle, const LineSettings& s) {
  if (SetStateWaits > 0) {
    --SetStateWaits;
    Calls.push_back("SetCommStateStep");
    return StepState::Waiting;
  }
  return SetCommState(handle, s) ? StepState::Done : StepState::Failed;
}

bool FakeSerial::SetupComm(int, uint32_t in, uint32_t out) {
  InQueue = in;
  OutQueue = out;
  return Step("SetupComm");
}
bool FakeSerial::GetCommState(int, LineSettings&) { return Step("GetCommState"); }

bool FakeSerial::BuildCommDCB(const std::string& text, LineSettings& s) {
  LastBuildText = text;
  if (!Step("BuildCommDCB")) return false;
  // Without parsing, only BaudRate is touched; the other settings stay as the caller passed them.
  if (ParseModeTexts) return ParseModeText(text, s);
  s.BaudRate = 0;
  return true;
}

// Settings and line levels are stored before Step, so they change even when the call is made to
// fail. A flow-control or toggle mode counts as a raised line.
bool FakeSerial::SetCommState(int, const LineSettings& s) {
  Applied = s;
  Dtr = s.Dtr || s.DtrFlow;
  Rts = s.Rts || s.RtsToggle || s.RtsFlow;
  return Step("SetCommState");
}

bool FakeSerial::SetCommTimeouts(int, const CommTimeouts& t) {
  Timeouts = t;
  return Step("SetCommTimeouts");
}

bool FakeSerial::ReadFile(int, uint8_t* buffer, uint32_t size, uint32_t& count) {
  count = 0;
  // May append to Incoming, and this same read then returns those bytes.
  if (OnRead) OnRead();
  if (!Step("ReadFile")) return false;
  if (Incoming.empty()) return true;
  std::string& chunk = Incoming.front();
  count = static_cast<uint32_t>(std::min<size_t>(size, chunk.size()));
  std::memcpy(buffer, chunk.data(), count);
  // A 10-byte chunk read with size 4 arrives as 4, 4 and 2 bytes. An empty chunk is removed too,
  // giving one successful read of nothing.
  if (count == chunk.size()) Incoming.pop_front();
  else chunk.erase(0, count);
  return true;
}

bool FakeSerial::WriteFile(int, const uint8_t* bytes, uint32_t length, uint32_t& written) {
  written = 0;
  if (OnWrite) OnWrite();
  if (!Step("WriteFile")) return false;
  // Capped at length, so Accept cannot claim more than was offered. A result of 0 is still a
  // successful write and adds an empty entry to Writes.
  const uint32_t taken = Accept ? std::min(Accept(length), length) : length;
  Writes.emplace_back(reinterpret_cast<const char*>(bytes), taken);
  Written.append(reinterpret_cast<const char*>(bytes), taken);
  written = taken;
  return true;
}

void FakeSerial::CloseHandle(int) { Step("CloseHandle"); }
bool FakeSerial::EscapeCommFunction(int, uint32_t function) {
  if (!Step("EscapeCommFunction")) return false;
  switch (function) {
    case CommSetDtr: Dtr = true; break;
    case CommClearDtr: Dtr = false; break;
    case CommSetRts: Rts = true; break;
    case CommClearRts: Rts = false; break;
    // An unknown function is noted in Calls but leaves no line event.
    default: return false;
  }
  LineEvents.push_back({function, TimeSource != nullptr ? TimeSource->GetTickCount() : 0});
  return true;
}

bool FakeSerial::GetCommModemStatus(int, uint32_t& status) {
  // Counted here rather than through Step, so Calls, Fail and Throw play no part.
  ++ModemLooks;
  status = HasModemLines ? ModemStatus : 0;
  return HasModemLines;
}

void FakeSerial::SetCommBreak(int) {
  // The result is ignored, so Fail has no effect on the count, but a scripted throw leaves before
  // Breaks changes.
  Step("SetCommBreak");
  ++Breaks;
}
void FakeSerial::ClearCommBreak(int) {
  Step("ClearCommBreak");
  --Breaks;
}

// Matches by prefix: "CreateFile" also counts "CreateFileStep", while "CreateFile:" counts only
// real opens.
int FakeSerial::Count(const std::string& prefix) const {
  return static_cast<int>(
      std::count_if(Calls.begin(), Calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// St points at this object's own members, so a copied or moved TestTerminal would still refer to
// the original's fakes.
TestTerminal::TestTerminal() {
  St.SysClock = &Clock;
  St.SysSound = &Sound;
  St.Commands = &Commands;
  St.Files = &Files;
  St.SysDialogs = &Dialogs;
  St.SysClipboard = &Clipboard;
  St.Pacer = &Timer4;
  St.Replies = &Replies;
  St.Serial = &Serial;
  St.GfxCanvas = &Overlay;
  Overlay.Bitmap().fill(0);
  // All three start at the clock's present time, so no time has passed yet; reading Now directly
  // avoids the advance by StepPerRead.
  St.LastRxTick = St.LastKeyTick = St.LastPassTick = Clock.Now;
}

void TestTerminal::Feed(const std::string& bytes) {
  // Unsigned, so bytes from 0x80 up are not sign-extended to negative values.
  for (unsigned char b : bytes) FeedByte(St, b);
}

std::string TestTerminal::Row(int row) const { return St.Screen.RowText(row); }

std::string TestTerminal::RowTrimmed(int row) const {
  std::string r = Row(row);
  // For an all-blank row the search gives npos, and adding 1 wraps to 0, so the whole string is
  // erased.
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

// Renders afresh for each pixel, so it shows the current cells; the mask drops the alpha byte.
uint32_t TestTerminal::TextPixel(int x, int y) { return Render().pixel(x, y) & 0xFFFFFF; }

uint32_t TestTerminal::OverlayPixel(int x, int y) const { return Overlay.Bitmap().pixel(x, y) & 0xFFFFFF; }

}  // namespace quorvel::test
