// SPDX-License-Identifier: MIT
// Test doubles for every platform interface, each scriptable and able to fail on demand.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/terminal_state.h"
#include "graphics/overlay_canvas.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/command_view.h"
#include "platform/dialogs.h"
#include "platform/pacer_timer.h"
#include "platform/serial_api.h"
#include "platform/sound.h"
#include "platform/text_file.h"
#include "render/cell_render.h"
#include "serial/serial_port.h"

namespace quorvel::test {

class FakeClock final : public Clock {
 public:
  uint32_t Now = 1000000;
  // Advanced on every read, to let loops that watch the clock make progress.
  uint32_t StepPerRead = 0;
  uint32_t GetTickCount() override {
    const uint32_t t = Now;
    Now += StepPerRead;
    return t;
  }
  void Sleep(uint32_t ms) override {
    Now += ms;
    Slept.push_back(ms);
  }
  std::vector<uint32_t> Slept;
};

class FakeSound final : public Sound {
 public:
  struct Tone {
    uint32_t Hz, Ms;
  };
  std::vector<Tone> Tones;
  void Beep(uint32_t hz, uint32_t ms) override { Tones.push_back({hz, ms}); }
};

class FakeCommandView final : public CommandView {
 public:
  bool Visible = true;
  std::vector<std::string> Lines;
  int Scrolls = 0;
  bool IsVisible() const override { return Visible; }
  int LineCount() const override { return static_cast<int>(Lines.size()); }
  void DeleteFirstLine() override {
    if (!Lines.empty()) Lines.erase(Lines.begin());
  }
  void AddLine(const std::string& line) override { Lines.push_back(line); }
  void ScrollToBottom() override { ++Scrolls; }
};

// An in-memory file: Bytes holds what reached the "disk"; FailAfter makes the n-th disk write fail.
class FakeTextFile final : public TextFile {
 public:
  explicit FakeTextFile(std::string* disk, size_t bufferSize = 128, int failAfter = -1)
      : disk_(disk), bufferSize_(bufferSize), failAfter_(failAfter) {}
  bool Write(uint8_t byte) override;
  bool Close() override;
  std::string Buffer;

 private:
  bool Flush();
  std::string* disk_;
  size_t bufferSize_;
  int failAfter_;
  int flushes_ = 0;
  bool closed_ = false;
};

class FakeTextFileFactory final : public TextFileFactory {
 public:
  std::map<std::string, std::string> Disk;  // path -> bytes
  std::vector<std::string> Refused;         // paths that cannot be created
  int FailAfterFlushes = -1;                // for files created from now on
  bool FailReads = false;                   // every ReadAll fails, as a read fault would
  std::unique_ptr<TextFile> Create(const std::string& path) override;
  std::unique_ptr<TextFile> Append(const std::string& path) override;
  // A file of Disk, else the real file on disk.
  std::optional<std::string> ReadAll(const std::string& path) override;
};

class FakeDialogs final : public Dialogs {
 public:
  // Answers for successive InputQuery calls: text to type, or nullopt for Cancel.
  std::deque<std::optional<std::string>> Answers;
  std::vector<std::string> QueryTexts;  // the text offered by each prompt
  std::vector<std::string> Captions, Prompts;
  std::vector<std::string> Messages;
  std::deque<std::optional<std::string>> Files;  // answers for ChooseFile
  std::vector<FileDialogKind> FileKinds;
  std::function<void()> DuringModal;  // runs inside every dialog, as a nested message loop would
  // Once the queues above are empty, every later prompt and file dialog gets these (a benchmark
  // that connects again and again); nothing answers Cancel.
  std::optional<std::string> EveryAnswer, EveryFile;
  bool EchoMessages = false;  // every message box also goes to stderr
  // The text of the last message box, empty for none.
  std::string LastMessage() const { return Messages.empty() ? std::string() : Messages.back(); }

  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::optional<std::string> ChooseFile(FileDialogKind kind) override;
};

class FakeClipboard final : public Clipboard {
 public:
  std::optional<std::string> Content;
  bool Throws = false;
  bool HasText() override { return Content.has_value(); }
  std::string Text() override {
    if (Throws) throw std::runtime_error("clipboard busy");
    return Content.value_or(std::string());
  }
};

class FakePacerTimer final : public PacerTimer {
 public:
  int32_t Value = 200;
  std::vector<int32_t> Changes;  // every value set that differed from the one before
  void SetInterval(int32_t ms) override {
    if (ms != Value) Changes.push_back(ms);
    Value = ms;
  }
};

// A scripted serial API. Every call is recorded by name; any step can be made to fail or throw.
class FakeSerial final : public SerialApi {
 public:
  std::vector<std::string> Calls;     // "CreateFile:/dev/x", "SetupComm", "ReadFile", ...
  std::map<std::string, bool> Fail;   // step name -> return failure
  std::map<std::string, bool> Throw;  // step name -> throw std::runtime_error
  std::deque<std::string> Incoming;   // chunks returned by successive reads ("" = nothing)
  std::string Written;                // every byte written, in order
  std::vector<std::string> Writes;    // each WriteFile's bytes
  uint32_t ErrorCode = 5;
  std::string ErrorText = "Input/output error";
  std::string Hint;              // FailureHint's line for any code
  std::set<uint32_t> GoneCodes;  // the codes IsPortGone answers true for
  int NextHandle = 7;
  std::string LastBuildText;
  LineSettings Applied;
  CommTimeouts Timeouts;
  uint32_t InQueue = 0, OutQueue = 0;  // the queue sizes asked for
  int Breaks = 0;                      // SetCommBreak minus ClearCommBreak
  std::function<void()> OnRead;        // runs at each ReadFile, before it answers
  std::function<void()> OnWrite;       // runs at each WriteFile, before it answers
  // How many bytes of a write the device takes now (every byte when unset); Written and
  // Writes hold only what was taken.
  std::function<uint32_t(uint32_t length)> Accept;
  bool ParseModeTexts = false;  // BuildCommDCB parses as the real port does
  int PollFd = -1;              // what PollDescriptor answers for the open port
  bool Holds = false;           // HoldsBytes: output or input the descriptor does not announce
  // The waiting steps answer Waiting this many times first (a network port's connect and
  // negotiation), with StepFd as the descriptor they wait on.
  int CreateWaits = 0, SetStateWaits = 0;
  int StepFd = -1;
  uint32_t DriverQueued = 0;  // bytes the driver holds that have not left on the line
  // The modem lines: the output levels as SetCommState and EscapeCommFunction left them, each
  // EscapeCommFunction with the time of TimeSource (0 without one), and the input lines that
  // GetCommModemStatus answers, unless the port has none (a pseudo-terminal's).
  bool Dtr = false, Rts = false;
  struct LineEvent {
    uint32_t Function;
    uint32_t Tick;
  };
  std::vector<LineEvent> LineEvents;
  Clock* TimeSource = nullptr;
  bool HasModemLines = true;
  uint32_t ModemStatus = 0;
  int ModemLooks = 0;  // GetCommModemStatus calls

  int CreateFile(const std::string& path) override;
  bool SetupComm(int handle, uint32_t in, uint32_t out) override;
  bool GetCommState(int handle, LineSettings& s) override;
  bool BuildCommDCB(const std::string& text, LineSettings& s) override;
  bool SetCommState(int handle, const LineSettings& s) override;
  bool SetCommTimeouts(int handle, const CommTimeouts& t) override;
  bool ReadFile(int handle, uint8_t* buffer, uint32_t size, uint32_t& count) override;
  bool WriteFile(int handle, const uint8_t* bytes, uint32_t length, uint32_t& written) override;
  void CloseHandle(int handle) override;
  uint32_t GetLastError() override { return ErrorCode; }
  std::string FormatMessage(uint32_t) override { return ErrorText; }
  std::string FailureHint(uint32_t) override { return Hint; }
  bool IsPortGone(uint32_t code) override { return GoneCodes.count(code) != 0; }
  // Names as a POSIX port takes them: a bare name under /dev/, an absolute path as typed, and
  // a relative name that would leave /dev/ refused.
  std::string DevicePath(const std::string& name) override;
  int PollDescriptor(int) override { return PollFd; }
  bool HoldsBytes(int) override { return Holds; }
  StepState CreateFileStep(const std::string& path, int& handle) override;
  StepState SetCommStateStep(int handle, const LineSettings& s) override;
  int StepDescriptor(int, bool& forWrite) override {
    forWrite = false;
    return StepFd;
  }
  void SetCommBreak(int handle) override;
  void ClearCommBreak(int handle) override;
  bool EscapeCommFunction(int handle, uint32_t function) override;
  bool GetCommModemStatus(int handle, uint32_t& status) override;
  uint32_t OutputQueued(int) override { return DriverQueued; }
  int Count(const std::string& prefix) const;

 private:
  bool Step(const std::string& name);
};

// A terminal with every platform interface wired to a fake and both surfaces at start-up size.
struct TestTerminal {
  TerminalState St;
  FakeClock Clock;
  FakeSound Sound;
  FakeCommandView Commands;
  FakeTextFileFactory Files;
  FakeDialogs Dialogs;
  FakeClipboard Clipboard;
  FakePacerTimer Timer4;
  FakeSerial Serial;
  CellStore& Text = St.Screen;  // the screen's cells
  CellRenderer Renderer;
  PortReplyWriter Replies{St};
  OverlayCanvas Overlay{640, 288};

  TestTerminal();
  // Feeds bytes through the receive pipeline.
  void Feed(const std::string& bytes);
  // Row 1..24 of the screen as a string of 80 bytes.
  std::string Row(int row) const;
  // Row with trailing blanks removed.
  std::string RowTrimmed(int row) const;
  // The text layer rendered now.
  const QImage& Render() { return Renderer.Render(St.Screen); }
  // Pixel (x, y) of the rendered text layer as 0xRRGGBB.
  uint32_t TextPixel(int x, int y);
  // Pixel (x, y) of the overlay as 0xRRGGBB.
  uint32_t OverlayPixel(int x, int y) const;
};

// Drives an opening under way (a real network port's) to its end, as the window would: each step
// when its descriptor turns ready or 5 ms have passed. Blocks the calling thread: tests only.
void FinishOpening(TerminalState& st, int limitMs = 20000);

}  // namespace quorvel::test
