// SPDX-License-Identifier: MIT
// The window's side of a script: ScriptHost over TForm1, and the steps run from its event loop.
// A step runs as a queued call once the loop finds the wait over (it looks as it goes to wait
// and as it wakes, as FollowState does); a timer runs only for the wait's own deadline.
#include "ui/script_host.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>

#include "engine/command_list.h"
#include "engine/terminal_state.h"
#include "graphics/overlay_canvas.h"
#include "platform/command_view.h"
#include "platform/dialogs.h"
#include "platform/receive_tap.h"
#include "platform/text_file.h"
#include "render/cell_render.h"
#include "render/compositor.h"
#include "script/script_runner.h"
#include "serial/control_lines.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "transfer/upload.h"
#include "ui/Unit1.h"
#include "ui/transfer_window.h"
#include "ui/user_settings.h"

namespace quorvel {
namespace {

constexpr size_t ScriptFileLimit = size_t{16} << 20;
constexpr size_t KeptReports = 10000;

void Say(const std::string& line) {
  std::fprintf(stderr, "quorvel: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

// The runner's view of the window. It sits in the receive tap's place (handing each chunk on to
// a recording that took the place after it), in the command view's (keeping the report lines)
// and in the dialogs' (keeping a failed connect's message; headless, every message goes to
// standard error and no box or prompt opens).
class WindowScriptHost final : public ScriptHost, public ReceiveTap, public CommandView, public Dialogs {
 public:
  WindowScriptHost(TForm1& form, bool headless) : form_(form), st_(form.State()), headless_(headless) {
    dialogs_ = st_.SysDialogs;
    st_.SysDialogs = this;
    commands_ = st_.Commands;
    st_.Commands = this;
    KeepTap();
  }
  ~WindowScriptHost() override {
    if (st_.RxTap == this) st_.RxTap = next_;
    if (st_.Commands == this) st_.Commands = commands_;
    if (st_.SysDialogs == this) st_.SysDialogs = dialogs_;
  }

  void Attach(ScriptRunner* runner) { runner_ = runner; }

  // A recording started since the last look took the tap's place: go back in front of it.
  void KeepTap() {
    if (st_.RxTap == this) return;
    next_ = st_.RxTap;
    st_.RxTap = this;
  }

  // ReceiveTap.
  void Received(uint32_t tick, const std::string& bytes) override {
    if (runner_ != nullptr) runner_->Received(bytes);
    if (next_ != nullptr) next_->Received(tick, bytes);
  }
  void Settle(uint32_t tick) override {
    if (next_ != nullptr) next_->Settle(tick);
  }

  // CommandView. The engine reports commands only to a list someone looks at: while a script
  // runs, it looks at every one, and the window's own list gets them while it is shown.
  bool IsVisible() const override { return true; }
  int LineCount() const override { return commands_ != nullptr ? commands_->LineCount() : 0; }
  void DeleteFirstLine() override {
    if (Shown() && commands_->LineCount() >= CommandListCap) commands_->DeleteFirstLine();
  }
  void AddLine(const std::string& line) override {
    if (commands_ != nullptr) commands_->AddLine(line);
  }
  void AddReport(int32_t number, const char* tag, const std::string& text) override {
    reports_.push_back({number, std::string(tag).rfind("PASS", 0) == 0, text});
    ++reportCount_;
    if (reports_.size() > KeptReports) reports_.pop_front();
    if (Shown()) commands_->AddReport(number, tag, text);
  }
  void ScrollToBottom() override {
    if (Shown()) commands_->ScrollToBottom();
  }

  // Dialogs.
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override {
    if (headless_ || dialogs_ == nullptr) return false;
    return dialogs_->InputQuery(caption, prompt, text);
  }
  // A box's lines joined into one. Headless, a script's own connect says its failure in the
  // script's one line; any other message goes to standard error.
  void ShowMessage(const std::string& text) override {
    lastMessage_.clear();
    std::string line;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != '\r' && text[i] != '\n') {
        line += text[i];
        continue;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lastMessage_ += (lastMessage_.empty() ? "" : "; ") + line;
      line.clear();
    }
    if (!headless_ && dialogs_ != nullptr) dialogs_->ShowMessage(text);
    else if (!connecting_) Say(lastMessage_);
  }
  std::optional<std::string> ChooseFile(FileDialogKind kind) override {
    if (headless_ || dialogs_ == nullptr) return std::nullopt;
    return dialogs_->ChooseFile(kind);
  }

  // ScriptHost.
  uint64_t NowMs() override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  std::string Connect(const std::string& text) override {
    if (st_.Online || OpeningUnderWay(st_)) return "the port is open already (disconnect() first)";
    lastMessage_.clear();
    connecting_ = true;
    form_.ConnectPortSpec(text, AfterFailedConnect::Stop);
    return {};
  }
  bool Connecting() override {
    connecting_ = OpeningUnderWay(st_);
    return connecting_;
  }
  bool Online() override { return st_.Online; }
  std::string ConnectFault() override { return lastMessage_; }
  void Disconnect() override {
    if (st_.Online || OpeningUnderWay(st_)) form_.SpeedButton1Click();
  }
  std::string Send(const std::string& bytes) override {
    if (const std::string why = LineBusy(); !why.empty()) return why;
    form_.Send(bytes);
    return {};
  }
  std::string EnterBytes() override { return quorvel::EnterBytes(form_.Settings().Enter); }
  std::string SendBreak() override {
    if (const std::string why = LineBusy(); !why.empty()) return why;
    StartBreak(st_);
    return {};
  }
  std::string SetControlLine(ControlLine line, bool on) override {
    if (const std::string why = LineBusy(); !why.empty()) return why;
    if (!SetOutputLine(st_, line == ControlLine::Dtr ? OutputLine::Dtr : OutputLine::Rts, on))
      return "this port has no modem lines to set";
    return {};
  }

  std::string Row(int row) override { return st_.Screen.RowText(row); }
  ScriptCell Cell(int col, int row) override {
    const quorvel::Cell& c = st_.Screen.At(col, row);
    return {c.Ch, c.Fg, c.Bg, (c.Style & StyleBold) != 0, (c.Style & StyleUnderline) != 0};
  }
  void Cursor(int& col, int& row) override {
    col = std::min(st_.CurCol, ScreenCols);
    row = st_.CurRow;
  }
  int OverlayWidth() override { return st_.GfxCanvas != nullptr ? st_.GfxCanvas->Width() : 0; }
  int OverlayHeight() override { return st_.GfxCanvas != nullptr ? st_.GfxCanvas->Height() : 0; }
  std::optional<uint32_t> Pixel(int x, int y) override {
    const QImage& bitmap = std::as_const(*st_.GfxCanvas).Bitmap();
    const uint32_t rgb = static_cast<uint32_t>(bitmap.pixel(x, y)) & 0xFFFFFFu;
    if (rgb == 0) return std::nullopt;
    return rgb;
  }
  int CommandMark() override { return reportCount_; }
  std::vector<ScriptCommand> CommandsSince(int mark) override {
    const int first = reportCount_ - static_cast<int>(reports_.size());
    std::vector<ScriptCommand> out;
    for (int i = std::max(mark, first); i < reportCount_; ++i) out.push_back(reports_[static_cast<size_t>(i - first)]);
    return out;
  }

  // The picture --render makes of the same screen and overlay.
  std::string Screenshot(const std::string& path) override {
    CellStore copy = st_.Screen;
    copy.MarkAllDirty();
    CellRenderer renderer;
    QImage picture;
    CompositeLayers(renderer.Render(copy), std::as_const(*st_.GfxCanvas).Bitmap(), picture);
    QSaveFile out(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "PNG") || !out.commit())
      return out.errorString().toStdString();
    return {};
  }
  void Log(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
  std::string StartUpload(const std::string& path) override {
    if (const std::string why = LineBusy(); !why.empty()) return why;
    if (st_.Files == nullptr) return "no files here";
    std::optional<std::string> bytes;
    try {
      bytes = st_.Files->ReadAll(path);
    } catch (...) {
      return "too large to hold";
    }
    if (!bytes) return "cannot be read";
    FileTextToUpload(*bytes);
    BeginUpload(st_, std::move(*bytes));
    return {};
  }
  bool Uploading() override { return st_.UploadPos != 0; }
  // The Alt+X window, its controls set as the user would set them, and its Start.
  std::string StartTransfer(const std::string& protocol, const std::string& direction,
                            const std::string& file) override {
    static const std::pair<const char*, TransferProtocol> Protocols[] = {
        {"xmodem", TransferProtocol::XmodemCrc},
        {"xmodem-crc", TransferProtocol::XmodemCrc},
        {"xmodem-checksum", TransferProtocol::XmodemChecksum},
        {"xmodem-1k", TransferProtocol::Xmodem1K},
        {"ymodem", TransferProtocol::Ymodem},
        {"zmodem", TransferProtocol::Zmodem}};
    const auto named =
        std::find_if(std::begin(Protocols), std::end(Protocols), [&](const auto& p) { return protocol == p.first; });
    if (named == std::end(Protocols))
      return "'" + protocol + "' is no protocol (xmodem, xmodem-crc, xmodem-checksum, xmodem-1k, ymodem, zmodem)";
    if (direction != "send" && direction != "receive")
      return "the direction is send or receive, not '" + direction + "'";
    if (const std::string why = LineBusy(); !why.empty()) return why;
    form_.OpenTransferWindow();
    TransferWindow& w = *form_.Transfer();
    (direction == "send" ? w.SendChoice : w.ReceiveChoice)->setChecked(true);
    w.ProtocolChoice->setCurrentIndex(static_cast<int>(named->second));
    w.PathEdit->setText(QFile::decodeName(QByteArray::fromStdString(file)));
    if (!w.StartTransfer()) return w.Message->text().toStdString();
    return {};
  }
  ScriptTransferState Transfer() override {
    const TransferWindow* w = form_.Transfer();
    if (w == nullptr) return {};
    if (w->Running()) return {true, {}};
    if (w->LastState() == TransferState::Done) return {};
    const std::string said = w->Message->text().toStdString();
    return {false, said.empty() ? std::string("the transfer did not end well") : said};
  }

 private:
  bool Shown() const { return commands_ != nullptr && commands_->IsVisible(); }
  std::string LineBusy() const {
    if (!st_.Online) return "not connected";
    if (st_.UploadPos != 0) return "an upload is running";
    if (st_.RxDivert != nullptr) return "a binary transfer holds the line";
    return {};
  }

  TForm1& form_;
  TerminalState& st_;
  bool headless_;
  ScriptRunner* runner_ = nullptr;
  ReceiveTap* next_ = nullptr;
  CommandView* commands_ = nullptr;
  Dialogs* dialogs_ = nullptr;
  std::deque<ScriptCommand> reports_;
  int reportCount_ = 0;
  std::string lastMessage_;
  bool connecting_ = false;  // a connect of the script's own is under way
};

ScriptSession::ScriptSession(TForm1& form, ScriptStart script, std::string portSpec)
    : form_(form), script_(std::move(script)), portSpec_(std::move(portSpec)) {}

ScriptSession::~ScriptSession() {
  if (host_) host_->Attach(nullptr);
  runner_.reset();
}

void ScriptSession::Start() {
  if (started_) return;
  started_ = true;
  if (!ScriptingAvailable())
    return End(1, script_.Path + ": this Quorvel was built without Lua 5.4: scripts cannot run");
  QFile file(QFile::decodeName(QByteArray::fromStdString(script_.Path)));
  if (!file.open(QIODevice::ReadOnly)) return End(1, script_.Path + ": " + file.errorString().toStdString());
  const QByteArray source = file.read(static_cast<qint64>(ScriptFileLimit) + 1);
  if (static_cast<size_t>(source.size()) > ScriptFileLimit) return End(1, script_.Path + ": larger than 16 MiB");
  source_ = source.toStdString();
  host_ = std::make_unique<WindowScriptHost>(form_, script_.Headless);
  ScriptOptions options;
  options.Unsafe = script_.Unsafe;
  runner_ = std::make_unique<ScriptRunner>(*host_, options);
  host_->Attach(runner_.get());
  deadline_ = new QTimer(this);
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, [] {});  // the wake-up alone: the look follows it
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { Look(); });
  connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { Look(); });
  if (!portSpec_.empty()) {
    const std::string why = host_->Connect(portSpec_);
    if (!why.empty()) return End(1, portSpec_ + ": " + why);
    connecting_ = true;
    return;
  }
  runner_->Start(script_.Path, source_, script_.Args);
  if (runner_->Finished()) End(runner_->Status(), runner_->Message());
}

// After every event: is the script's wait over? The step itself runs as a queued call, so it
// never runs inside the look and whatever it shows opens from the loop as a handler's would.
void ScriptSession::Look() {
  if (ended_ || resumePosted_ || !runner_) return;
  host_->KeepTap();
  if (connecting_) {
    if (host_->Connecting()) return;
    connecting_ = false;
    if (!host_->Online()) {
      const std::string fault = host_->ConnectFault();
      return End(1, "cannot connect to " + portSpec_ + (fault.empty() ? "" : ": " + fault));
    }
    resumePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          resumePosted_ = false;
          runner_->Start(script_.Path, source_, script_.Args);
          if (runner_->Finished()) End(runner_->Status(), runner_->Message());
        },
        Qt::QueuedConnection);
    return;
  }
  if (runner_->Finished()) return;
  if (runner_->Poll()) {
    resumePosted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { Advance(); }, Qt::QueuedConnection);
    return;
  }
  ArmDeadline();
}

void ScriptSession::Advance() {
  resumePosted_ = false;
  if (ended_) return;
  runner_->Resume();
  if (runner_->Finished()) End(runner_->Status(), runner_->Message());
}

// One timer for the wait's own end (a timeout, a sleep, the quiet wanted), set only when that
// end moves; nothing runs for a wait that only bytes or the screen can end.
void ScriptSession::ArmDeadline() {
  const std::optional<uint64_t> ms = runner_->MsToDeadline();
  if (!ms) {
    deadline_->stop();
    return;
  }
  const uint64_t at = host_->NowMs() + *ms;
  if (deadline_->isActive() && at == deadlineAt_) return;
  deadlineAt_ = at;
  deadline_->start(static_cast<int>(std::min<uint64_t>(*ms, 24u * 3600u * 1000u)));
}

void ScriptSession::End(int status, const std::string& message) {
  if (ended_) return;
  ended_ = true;
  status_ = status;
  if (deadline_ != nullptr) deadline_->stop();
  if (status != 0 && !message.empty()) Say(message);
  form_.close();
  QCoreApplication::exit(status);
}

int ScriptSession::EndStatus() {
  if (!ended_) {
    ended_ = true;
    Say(script_.Path + ": the window was closed before the script ended");
    status_ = 1;
  }
  return status_;
}

}  // namespace quorvel
