// SPDX-License-Identifier: MIT
// The file transfer window (Alt+X): send or receive a binary file by XMODEM, YMODEM or ZMODEM
// through lrzsz, with its progress, and the watches that keep the relay moving.
#include "ui/transfer_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "serial/serial_port.h"
#include "serial/tx_unsent.h"

namespace quorvel {
namespace {

// The figures and the end are looked at this often; the bytes themselves move on readiness.
constexpr int TickMs = 50;
// CheckLrzsz looks for all six, so a single missing one disables the controls, even when the
// chosen protocol would not use it.
const char* const Programs[] = {"sx", "rx", "sb", "rb", "sz", "rz"};
// Open compares the message on show with this text to know whether it may clear it, so both places
// must use the same constant.
const char* const MissingText =
    "XMODEM, YMODEM and ZMODEM need the lrzsz programs, which are not installed.\n"
    "Install the package lrzsz (sudo apt install lrzsz) and open this window again.";

// Paths and the child's messages are bytes in the locale's encoding, and widgets want QString. S
// is the way back.
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

// YMODEM and ZMODEM carry file names, so the user gives a folder. XMODEM carries none, so the path
// must name the file itself.
bool NeedsFolder(const TransferRequest& r) {
  return r.Direction == TransferDirection::Receive &&
         (r.Protocol == TransferProtocol::Ymodem || r.Protocol == TransferProtocol::Zmodem);
}

// A name the peer chose, shown with its control characters as '?'.
QString Shown(const std::string& name) {
  // Works on bytes: those from 0x80 up pass, which keeps UTF-8 names whole. The cast matters where
  // char is signed, as such a byte would be negative and count as below 0x20. A name "a", line
  // feed, "b" shows as "a?b".
  std::string safe = name;
  for (char& c : safe)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return Q(safe);
}

// The first few of a list, then how many more.
constexpr int ListedNames = 8;
// Ten items give eight names and "and 2 more"; eight or fewer give no tail, and an empty list
// gives an empty string.
QString Listed(const QStringList& items) {
  QStringList shown = items.mid(0, ListedNames);
  if (items.size() > ListedNames) shown << QString("and %1 more").arg(items.size() - ListedNames);
  return shown.join(", ");
}

}  // namespace

// The child as the relay sees it, with the names lrzsz announces ("Receiving: bin/ls") noted
// on the way: a name it skipped is one that never appears in the private folder.
class NameTap final : public ChildProcess {
 public:
  explicit NameTap(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
  bool Start(const std::vector<std::string>& argv, const std::string& folder) override {
    return child_->Start(argv, folder);
  }
  std::string StartError() const override { return child_->StartError(); }
  long WriteInput(const char* bytes, size_t length) override { return child_->WriteInput(bytes, length); }
  long ReadOutput(char* buffer, size_t size) override { return child_->ReadOutput(buffer, size); }
  // The bytes go on to the caller unchanged; the tap only reads along. A negative result ends the
  // pending line, so an announcement without a final line feed is still noted, while zero leaves
  // the line open for the next read.
  long ReadErrors(char* buffer, size_t size) override {
    const long n = child_->ReadErrors(buffer, size);
    for (long i = 0; i < n; ++i) Note(buffer[i]);
    if (n < 0) Note('\n');
    return n;
  }
  void Interrupt() override { child_->Interrupt(); }
  void Kill() override { child_->Kill(); }
  bool Exited(int& status) override { return child_->Exited(status); }
  long InputUnread() const override { return child_->InputUnread(); }
  int InputDescriptor() const override { return child_->InputDescriptor(); }
  int OutputDescriptor() const override { return child_->OutputDescriptor(); }
  int ErrorsDescriptor() const override { return child_->ErrorsDescriptor(); }

  // The reference lives only as long as this tap, which the transfer owns.
  const std::vector<std::string>& Names() const { return names_; }

 private:
  // Both limits bound the memory that the child's output can take: the rest of an overlong line is
  // dropped up to its end, and names past the thousandth are not kept.
  static constexpr size_t LineLimit = 4096;
  static constexpr size_t NameLimit = 1000;
  // Collects a line across reads, since an announcement may arrive in pieces. Carriage return and
  // line feed each end a line; the pair merely adds an empty line, which matches nothing.
  void Note(char c) {
    if (c != '\r' && c != '\n') {
      if (line_.size() < LineLimit) line_.push_back(c);
      return;
    }
    const std::string_view announce = "Receiving: ";
    // "Receiving: bin/ls" is kept as "bin/ls". An announcement with nothing after the blank is
    // left out, and a name announced twice is kept twice.
    if (line_.starts_with(announce) && line_.size() > announce.size() && names_.size() < NameLimit)
      names_.push_back(line_.substr(announce.size()));
    line_.clear();
  }

  std::unique_ptr<ChildProcess> child_;
  std::string line_;
  std::vector<std::string> names_;
};

// 1023 gives "1023 B" and 1536 gives "1.5 KiB". The unit is chosen before rounding, so 1048575
// reads "1024.0 KiB".
std::string ByteCountText(int64_t bytes) {
  char text[32];
  if (bytes < 1024) std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  else std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// 75 gives "1:15". There is no hour field: 3600 gives "60:00".
std::string DurationText(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

TransferWindow::TransferWindow(TerminalState& st, TransferHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), st_(st), hooks_(std::move(hooks)) {
  setWindowTitle("File transfer");
  Build();
  // The timer stands still until StartTransfer starts it; Finished stops it again.
  tick_ = new QTimer(this);
  tick_->setInterval(TickMs);
  connect(tick_, &QTimer::timeout, this, [this] { Work(); });
}

// The child goes with the window: killed and reaped, the line given back.
TransferWindow::~TransferWindow() {
  // The watches go first, as they refer to descriptors of the child that the transfer owns. The
  // transfer goes before the delivery, so that the child no longer writes into the folder while
  // its files are moved out.
  DropWatches();
  transfer_.reset();
  // What arrived before the window went is still the user's.
  if (folder_) folder_->Deliver();
}

void TransferWindow::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* direction = new QHBoxLayout;
  SendChoice = new QRadioButton("Send", this);
  ReceiveChoice = new QRadioButton("Receive", this);
  SendChoice->setChecked(true);
  direction->addWidget(SendChoice);
  direction->addWidget(ReceiveChoice);
  ProtocolChoice = new QComboBox(this);
  // The order must be that of the TransferProtocol values: Request casts the index to the enum,
  // and presets cast the enum to an index.
  ProtocolChoice->addItems({"XMODEM (checksum)", "XMODEM (CRC)", "XMODEM-1K", "YMODEM", "ZMODEM"});
  ProtocolChoice->setCurrentIndex(static_cast<int>(TransferProtocol::Zmodem));
  direction->addWidget(ProtocolChoice);
  layout->addLayout(direction);
  auto* path = new QHBoxLayout;
  PathEdit = new QLineEdit(this);
  PathEdit->setMinimumWidth(360);
  ChooseButton = new QPushButton("Choose...", this);
  path->addWidget(PathEdit);
  path->addWidget(ChooseButton);
  layout->addLayout(path);
  Progress = new QProgressBar(this);
  Progress->setRange(0, 1000);
  Progress->setValue(0);
  layout->addWidget(Progress);
  Figures = new QLabel(this);
  Message = new QLabel(this);
  Message->setWordWrap(true);
  // The messages hold names from the peer and lines from the child; left to itself, the label
  // could take such text for markup.
  Message->setTextFormat(Qt::PlainText);
  layout->addWidget(Figures);
  layout->addWidget(Message);
  auto* buttons = new QHBoxLayout;
  StartButton = new QPushButton("Start", this);
  CancelButton = new QPushButton("Cancel", this);
  buttons->addStretch();
  buttons->addWidget(StartButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(ChooseButton, &QPushButton::clicked, this, [this] { Choose(); });
  connect(StartButton, &QPushButton::clicked, this, [this] { StartTransfer(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelTransfer(); });
  // One of the two buttons is enough: they exclude each other, so choosing Receive also toggles
  // Send.
  connect(SendChoice, &QRadioButton::toggled, this, [this] { DirectionChanged(); });
  connect(ProtocolChoice, &QComboBox::currentIndexChanged, this, [this] { DirectionChanged(); });
  // Alt+Z cancels here as it does in the terminal.
  auto* cancelKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Z), this);
  connect(cancelKey, &QShortcut::activated, this, [this] { CancelTransfer(); });
  SetIdleControls(true);
}

// The path is trimmed here, and StartTransfer trims the same way when it compares the line with
// the confirmed name.
TransferRequest TransferWindow::Request() const {
  TransferRequest r;
  r.Direction = SendChoice->isChecked() ? TransferDirection::Send : TransferDirection::Receive;
  r.Protocol = static_cast<TransferProtocol>(ProtocolChoice->currentIndex());
  r.Path = S(PathEdit->text().trimmed());
  return r;
}

// Receiving into a folder starts in the home folder; a file to send or to write is chosen.
void TransferWindow::DirectionChanged() {
  // An existing folder already in the line stays; an empty line or anything else gives way to the
  // home folder.
  if (NeedsFolder(Request())) {
    if (PathEdit->text().isEmpty() || !QFileInfo(PathEdit->text()).isDir()) PathEdit->setText(QDir::homePath());
  } else if (QFileInfo(PathEdit->text()).isDir()) {
    // A folder left from receiving cannot serve as a file. A file's path stays, for instance when
    // XMODEM changes to XMODEM-1K.
    PathEdit->clear();
  }
}

void TransferWindow::Choose() {
  const TransferRequest r = Request();
  const QString start = r.Path.empty() ? QDir::homePath() : Q(r.Path);
  QString chosen;
  if (r.Direction == TransferDirection::Send) chosen = QFileDialog::getOpenFileName(this, "File to send", start);
  else if (NeedsFolder(r)) chosen = QFileDialog::getExistingDirectory(this, "Folder to receive into", start);
  else {
    // Cancelling the dialog returns an empty name. That withdraws an earlier confirmation, while
    // the line keeps its path.
    chosen = QFileDialog::getSaveFileName(this, "File to receive into", start);
    // The save dialog asked before an existing file is replaced; a typed name has not.
    replaceConfirmed_ = chosen;
  }
  if (!chosen.isEmpty()) PathEdit->setText(chosen);
}

// The answer is also kept in lrzszFound_, which SetIdleControls reads, so this has to run before
// the controls are set.
bool TransferWindow::CheckLrzsz() {
  lrzszFound_ = true;
  for (const char* name : Programs)
    if (hooks_.FindProgram(name).empty()) lrzszFound_ = false;
  return lrzszFound_;
}

void TransferWindow::Open() {
  // Only the missing-programs text is cleared, so the result of the last transfer is still there
  // when the window is opened again.
  if (!CheckLrzsz()) Message->setText(MissingText);
  else if (!Running() && Message->text() == MissingText) Message->clear();
  // The controls follow what was just found, the first time as every time.
  SetIdleControls(!Running());
  show();
  raise();
  activateWindow();
}

void TransferWindow::SetIdleControls(bool idle) {
  // Without the programs the choices stay off even when idle. Cancel depends on idle alone.
  const bool usable = idle && lrzszFound_;
  for (QWidget* w :
       {static_cast<QWidget*>(SendChoice), static_cast<QWidget*>(ReceiveChoice), static_cast<QWidget*>(ProtocolChoice),
        static_cast<QWidget*>(PathEdit), static_cast<QWidget*>(ChooseButton), static_cast<QWidget*>(StartButton)})
    w->setEnabled(usable);
  CancelButton->setEnabled(!idle);
}

bool TransferWindow::StartAutoReceive(const std::string& folder) {
  if (Running()) return false;
  ReceiveChoice->setChecked(true);
  ProtocolChoice->setCurrentIndex(static_cast<int>(TransferProtocol::Zmodem));
  // The path comes after the two choices, because changing them can run DirectionChanged, which
  // may rewrite the line.
  PathEdit->setText(Q(folder));
  // Showing the window before the start lets the user see a refusal.
  Open();
  return StartTransfer();
}

bool TransferWindow::StartTransfer() {
  if (Running() || !CheckLrzsz()) {
    if (!lrzszFound_) Message->setText(MissingText);
    return false;
  }
  // r keeps what the user chose, for the checks and the messages. The child gets run, whose path
  // may be the private folder.
  const TransferRequest r = Request();
  const QFileInfo info(Q(r.Path));
  QString refusal;
  // The first reason that applies is the one shown. Later tests lean on earlier ones: the file
  // tests run only once the path is known not to be empty.
  if (!st_.Online) refusal = "Not connected: connect to the board first.";
  else if (st_.UploadPos != 0) refusal = "An upload is running: let it end or cancel it (Alt+Z) first.";
  else if (r.Path.empty()) refusal = "Choose the file first.";
  else if (r.Direction == TransferDirection::Send && !info.isFile()) refusal = "No such file: " + Q(r.Path);
  else if (NeedsFolder(r) && !info.isDir()) refusal = "No such folder: " + Q(r.Path);
  else if (!NeedsFolder(r) && r.Direction == TransferDirection::Receive && !info.absoluteDir().exists())
    refusal = "No such folder: " + info.absolutePath();
  else if (!NeedsFolder(r) && r.Direction == TransferDirection::Receive && info.exists() &&
           PathEdit->text().trimmed() != replaceConfirmed_)
    refusal = "The file exists: choose it with Choose... to replace it.";
  // The peer's names are written into a fresh folder of our own, never straight into the
  // user's: only plain files leave it, by their last name, without execute bits.
  TransferRequest run = r;
  // The folder is made only after the other checks have passed, so a refused start does not create
  // one needlessly.
  if (refusal.isEmpty() && NeedsFolder(r)) {
    folder_ = hooks_.MakeReceiveFolder ? hooks_.MakeReceiveFolder() : nullptr;
    if (!folder_ || !folder_->Prepare(r.Path))
      refusal = "Cannot receive into " + Q(r.Path) + ": " + Q(folder_ ? folder_->Error() : std::string("no folder"));
    else run.Path = folder_->Path();
  }
  if (!refusal.isEmpty()) {
    folder_.reset();
    Message->setText(refusal);
    return false;
  }
  auto tap = std::make_unique<NameTap>(hooks_.MakeChild());
  // A plain pointer into an object that the transfer is about to own: it must be cleared whenever
  // transfer_ is reset, or DeliveryText could read a dead tap.
  names_ = tap.get();
  target_ = Q(r.Path);
  transfer_ = std::make_unique<BinaryTransfer>(st_, std::move(tap));
  const TransferCommand command = TransferCommandFor(run, hooks_.FindProgram(TransferProgram(r)));
  // The size of a received file is the peer's to know, so a receive passes -1.
  const int64_t size = r.Direction == TransferDirection::Send ? static_cast<int64_t>(info.size()) : -1;
  if (!transfer_->Start(command, size)) {
    // The message is read before the transfer that holds it is reset.
    Message->setText(Q(transfer_->LastMessage()));
    transfer_.reset();
    names_ = nullptr;
    folder_.reset();
    return false;
  }
  Message->setText("Started " + Q(TransferProgram(r)) + ".");
  Progress->setValue(0);
  // Makes the first round draw the figures at once instead of waiting for TickMs to pass.
  progressShown_ = false;
  SetIdleControls(false);
  SyncWatches();
  tick_->start();
  // The first round may already end the transfer, so true means that it started, not that it is
  // still running.
  Work();
  return true;
}

void TransferWindow::CancelTransfer() {
  if (!Running()) return;
  transfer_->Cancel();
  // Set before the round, because Work may reach Finished, whose result must replace this text.
  Message->setText("Cancelling...");
  Work();
}

void TransferWindow::closeEvent(QCloseEvent* event) {
  // Closing does not wait for the end: if the transfer is still winding down, the timer goes on
  // driving Work while the window is hidden.
  CancelTransfer();
  event->accept();
}

// Makes a watch once and keeps it on later calls; a negative descriptor makes none. The pointer is
// passed by reference so that the field itself is filled.
void TransferWindow::Watch(QSocketNotifier*& watch, int fd, int type) {
  if (watch == nullptr && fd >= 0) {
    watch = new QSocketNotifier(fd, static_cast<QSocketNotifier::Type>(type), this);
    connect(watch, &QSocketNotifier::activated, this, [this] { Work(); });
  }
}

// Each watch is on only while its side can move, so a full pipe or a busy device never spins
// the event loop.
void TransferWindow::SyncWatches() {
  if (!Running()) {
    DropWatches();
    return;
  }
  const ChildProcess& child = *transfer_->Child();
  Watch(outputWatch_, child.OutputDescriptor(), QSocketNotifier::Read);
  Watch(errorsWatch_, child.ErrorsDescriptor(), QSocketNotifier::Read);
  Watch(inputWatch_, child.InputDescriptor(), QSocketNotifier::Write);
  const int portFd = st_.Online && st_.Serial ? st_.Serial->PollDescriptor(st_.PortHandle) : -1;
  // A notifier is bound to one descriptor. When the port closes (-1) or comes back under another
  // number, the old watch goes, and the next call makes a new one if there is a port.
  if (portWriteWatch_ && portWriteWatch_->socket() != portFd) {
    delete portWriteWatch_;
    portWriteWatch_ = nullptr;
  }
  Watch(portWriteWatch_, portFd, QSocketNotifier::Write);
  if (outputWatch_) outputWatch_->setEnabled(transfer_->OutputWanted());
  if (errorsWatch_) errorsWatch_->setEnabled(transfer_->ErrorsOpen());
  if (inputWatch_) inputWatch_->setEnabled(transfer_->ChildInputWaiting());
  // A port with room to write is ready nearly all the time, so this watch is on only while bytes
  // wait to go out.
  if (portWriteWatch_) portWriteWatch_->setEnabled(HasUnsent(st_));
}

void TransferWindow::DropWatches() {
  // The addresses of the fields are walked, so that each is null afterwards and Watch makes new
  // ones for the next child.
  for (QSocketNotifier** w : {&outputWatch_, &errorsWatch_, &inputWatch_, &portWriteWatch_}) {
    delete *w;
    *w = nullptr;
  }
}

// One round of the relay. The watches are off meanwhile: a message box opened by a failing
// write runs a nested loop, in which a ready pipe must not call in again and again.
void TransferWindow::Work() {
  // The timer and the watches both call in here; working_ turns away a call made from inside a
  // round.
  if (working_ || !transfer_) return;
  working_ = true;
  for (QSocketNotifier* w : {outputWatch_, errorsWatch_, inputWatch_, portWriteWatch_})
    if (w) w->setEnabled(false);
  bool moved = false;
  hooks_.OnPort([&] { moved = transfer_->Pump(); });
  working_ = false;
  // The round may have run a nested event loop, so the transfer is looked for again before it is
  // used.
  if (!transfer_) return;
  if (transfer_->Active()) {
    SyncWatches();
    // The figures change at the tick's pace, below the display's: redrawing them for every
    // block would cost the relay its speed.
    if (!progressShown_ || ElapsedSince(st_, progressTick_) >= TickMs) {
      progressShown_ = true;
      progressTick_ = GetTickCount(st_);
      ShowProgress();
    }
  } else {
    Finished();
  }
  // The main window's pump and screen only need a look when something came or went.
  if (hooks_.AfterWork && (moved || !Running())) hooks_.AfterWork();
}

void TransferWindow::ShowProgress() {
  const TransferProgress p = transfer_->Progress();
  // Zero or unknown totals take the busy bar, which also avoids a division by zero. 300 of 1200
  // bytes gives 250 of the 1000 steps.
  if (p.Total > 0) {
    Progress->setRange(0, 1000);
    Progress->setValue(static_cast<int>(p.Done * 1000 / p.Total));
  } else {
    Progress->setRange(0, 0);  // busy: XMODEM names no size
  }
  std::string figures = ByteCountText(p.Done);
  if (p.Total >= 0) figures += " of " + ByteCountText(p.Total);
  // Very short times would give a wild rate, and Done above zero keeps the rate usable as a
  // divisor. 300000 of 1200000 bytes in 2000 ms is 150000 bytes a second, shown as "146.5 KiB/s";
  // the other 900000 take 6 s, shown as "0:06 left".
  if (p.ElapsedMs >= 500 && p.Done > 0) {
    const double rate = static_cast<double>(p.Done) * 1000.0 / p.ElapsedMs;
    figures += "   " + ByteCountText(static_cast<int64_t>(rate)) + "/s";
    if (p.Total > p.Done) {
      figures +=
          "   " + DurationText(static_cast<int64_t>(static_cast<double>(p.Total - p.Done) / rate + 0.5)) + " left";
    }
  }
  Figures->setText(Q(figures));
  const std::string line = transfer_->LastMessage();
  // Only while running, so that a late line from the child does not replace "Cancelling...".
  if (!line.empty() && transfer_->State() == TransferState::Running) Message->setText(Q(line));
}

void TransferWindow::Finished() {
  // The transfer is reset near the end, because the result text, the exit status and DeliveryText
  // still read from it.
  tick_->stop();
  DropWatches();
  lastState_ = transfer_->State();
  const TransferProgress p = transfer_->Progress();
  const std::string last = transfer_->LastMessage();
  switch (lastState_) {
    case TransferState::Done: {
      // Leaves the busy state first; with the range 0 to 0 the bar could not show as full.
      Progress->setRange(0, 1000);
      Progress->setValue(1000);
      const double seconds = p.ElapsedMs / 1000.0;
      char text[96];
      std::snprintf(text, sizeof text, "Transfer complete: %s in %.1f s.", ByteCountText(p.Done).c_str(), seconds);
      Message->setText(text);
      break;
    }
    case TransferState::Cancelled: Message->setText("Transfer cancelled."); break;
    case TransferState::PortLost: Message->setText("The port closed: the transfer was stopped."); break;
    default:
      Message->setText("Transfer failed (exit status " + QString::number(transfer_->ExitStatus()) +
                       "): " + Q(last.empty() ? std::string("no message") : last));
      break;
  }
  // Delivered whatever the outcome, so files that arrived before a failure or a cancel are not
  // lost. The message must already be set, since DeliveryText builds on it when the transfer was
  // not completed.
  if (folder_) {
    const DeliveryReport report = folder_->Deliver();
    folder_.reset();
    Message->setText(DeliveryText(report, lastState_ == TransferState::Done));
  }
  // After a failure in the busy state the bar would otherwise stay in motion.
  if (Progress->maximum() == 0) Progress->setRange(0, 1000);
  transfer_.reset();
  names_ = nullptr;
  SetIdleControls(true);
}

// What reached the chosen folder, under which names, and what did not: the figures of the
// protocol count what the peer sent, which is not always what was written.
QString TransferWindow::DeliveryText(const DeliveryReport& report, bool done) const {
  QStringList written;
  int64_t bytes = 0;
  // The names as the peer sent them, written or refused alike. An announced name not among them
  // was skipped: with "bin/ls" and "notes.txt" announced and only "notes.txt" arrived, "bin/ls" is
  // listed.
  std::vector<std::string> arrived;
  for (const DeliveredFile& f : report.Written) {
    QString item = Shown(f.From);
    // The name on disk is given only where it differs from the one sent.
    if (f.Name != f.From) item += " as " + Shown(f.Name);
    written << item + " (" + Q(ByteCountText(f.Size)) + ")";
    bytes += f.Size;
    arrived.push_back(f.From);
  }
  QStringList refused;
  for (const RefusedEntry& e : report.Refused) {
    refused << Shown(e.Name) + " (" + Q(e.Why) + ")";
    arrived.push_back(e.Name);
  }
  QStringList skipped;
  for (const std::string& name : names_ ? names_->Names() : std::vector<std::string>())
    if (std::find(arrived.begin(), arrived.end(), name) == arrived.end()) skipped << Shown(name);
  QString text;
  if (done && !written.isEmpty()) {
    const double seconds = transfer_->Progress().ElapsedMs / 1000.0;
    char figures[64];
    std::snprintf(figures, sizeof figures, "%s in %.1f s", ByteCountText(bytes).c_str(), seconds);
    // The three texts go in with a single arg call, so a "%1" inside a file name is not taken for
    // a place to fill.
    text = QString("Transfer complete: %1 into %2: %3.").arg(figures, target_, Listed(written));
  } else if (done) {
    text = "Nothing was written into " + target_ + ".";
  } else {
    // Continues the sentence that Finished has just put there, closing it with a full stop where
    // it has none, as after an exit message.
    text = Message->text();
    if (!text.endsWith('.')) text += '.';
    if (!written.isEmpty()) text += " Kept in " + target_ + ": " + Listed(written) + ".";
  }
  if (!skipped.isEmpty())
    text += " Not written: " + Listed(skipped) + " (skipped by lrzsz: a name with a folder in it is never written).";
  if (!refused.isEmpty()) text += " Refused: " + Listed(refused) + ".";
  if (!report.LeftOver.empty()) text += " Could not remove " + Shown(report.LeftOver) + ".";
  return text;
}

}  // namespace quorvel
