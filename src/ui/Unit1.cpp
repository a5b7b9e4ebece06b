// SPDX-License-Identifier: MIT
// TForm1: components, start-up, re-layout after a font-size change, and shut-down.
#include "ui/Unit1.h"
#include "transfer/timestamp_log.h"
#include "ui/arrival_times.h"
#include "ui/hex_view.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <iterator>
#include <utility>

#include "engine/text_screen.h"
#include "graphics/gfx_overlay.h"
#include "io/serial_router.h"
#include "os/system_services.h"
#include "platform/clock.h"
#include "platform/sound.h"
#include "platform/text_file.h"
#include "render/cell_font.h"
#include "serial/receive_pump.h"
#include "serial/serial_port.h"
#include "transfer/log_file.h"
#include "transfer/recording.h"
#include "ui/Unit2.h"
#include "ui/layer_view.h"
#include "ui/line_tools.h"
#include "ui/qt_adapters.h"
#include "ui/replay.h"
#include "ui/speed_button.h"
#include "ui/text_view.h"
#include "ui/transfer_window.h"

namespace quorvel {
namespace {

constexpr int PanelWidth = 425;
constexpr int PanelHeight = 145;
constexpr int PanelGapBelowTop = 30;
constexpr const char* FileFilter = "Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*";

// The window's "MS Sans Serif" and "Courier New", as the platform's own faces.
QFont SansFont(int pixels) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPixelSize(pixels);
  return f;
}

void SetBackground(QWidget* w, QColor colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

void SetTextColour(QWidget* w, QColor colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Text, colour);
  w->setPalette(p);
}

}  // namespace

TForm1::TForm1(TForm2& form2, const PlatformBundle& platform)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Form2(form2) {
  setObjectName(QStringLiteral("Form1"));
  setFont(SansFont(11));
  BuildComponents();
  BuildScrollBack();
  BuildTimers();
  WirePlatform(platform);
  FormCreate();
  Image1->OnFrame = [this] {
    PlaceCursorMark();
    ShowScrollBack();
  };
  QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
    lookedBeforeWait_ = true;
    FollowState();
  });
  // A loop that polls without waiting gives only awake; after a wait the look before it serves.
  QObject::connect(loop, &QAbstractEventDispatcher::awake, this, [this] {
    if (!std::exchange(lookedBeforeWait_, false)) FollowState();
  });
}

TForm1::~TForm1() {
  QObject::disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
  for (QTimer* t : {Timer1, Timer2, Timer3, Timer4}) t->stop();
  // A window destroyed without being closed (tests, an aborted start) still lets go of the
  // port and the log.
  if (!closed_) {
    if (st_.Online || OpeningUnderWay(st_)) ClosePort(st_);
    if (st_.Logging) CloseLog(st_);
  }
  StopRecording();
  st_.Commands = nullptr;
  st_.PortLoss = nullptr;
  st_.Screen.SetHistory(nullptr);
}

void TForm1::BuildComponents() {
  BuildStatusLine();

  Image1 = new LayerView(this, st_.Screen, gfxCanvas_);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image2 = new QWidget(this);
  Image2->setObjectName(QStringLiteral("Image2"));
  // Both layers are disabled: presses and moves over the screen reach the window itself.
  for (QWidget* w : {static_cast<QWidget*>(Image1), Image2}) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  Image2->setAttribute(Qt::WA_NoSystemBackground);

  Cursor = new CursorMark(QStringLiteral("_"), this);
  Cursor->setObjectName(QStringLiteral("Cursor"));
  Cursor->setAlignment(Qt::AlignCenter);

  Memo1 = new TextView(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));

  BuildPanel();
  BuildSession();
  BuildLineTools();
  WireMouseAndKeys();

  OpenDialog1 = {"TXT", FileFilter, {}};
  SaveDialog1 = {"TXT", FileFilter, {}};
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

// Every control reports its moves and presses to eventFilter (tracking on, so that moves
// without a button held arrive too); the text view also reports its keys.
void TForm1::WireMouseAndKeys() {
  QList<QWidget*> watched = {Label1,
                             Label2,
                             Label3,
                             Label4,
                             Label5,
                             Label6,
                             Label7,
                             Label8,
                             Label9,
                             Label10,
                             Cursor,
                             Memo1,
                             Memo1->viewport(),
                             Panel1,
                             NoticeLabel,
                             ConnectLabel,
                             PortNote};
  for (SpeedButton* b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
    watched << b;
  for (QWidget* w : watched) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
}

// The status line is a presenter of its own; the window holds its controls under their names.
void TForm1::BuildStatusLine() {
  StatusHooks hooks;
  hooks.AwaitingPort = [this] { return AwaitingPort(); };
  hooks.PortNote = [this] { return connection_ ? connection_->PortNote() : std::string(); };
  hooks.PortNoteName = [this] { return connection_ ? connection_->PortNoteName() : std::string(); };
  hooks.Recording = [this] { return Recording(); };
  hooks.RecordNote = [this] { return session_->Note(); };
  hooks.Replay = [this] { return session_->Replay(); };
  hooks.RightEdge = [this] { return Image1->width(); };
  hooks.RawToGo = [this] { return lineTools_ ? lineTools_->RawToGo() : -1; };
  status_ = std::make_unique<StatusLine>(st_, std::move(hooks));
  status_->Build(this, {{&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8, &Label9, &Label10},
                        &ConnectLabel,
                        &RecordLabel,
                        &ReplayLabel,
                        &PortNote});
}

void TForm1::BuildPanel() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->resize(PanelWidth, PanelHeight);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  SetBackground(Panel1, QColor(64, 64, 64));

  SpeedButton* buttons[6];
  const QPoint places[6] = {{24, 16}, {152, 16}, {280, 16}, {24, 64}, {152, 64}, {280, 64}};
  void (TForm1::*clicks[6])() = {&TForm1::SpeedButton1Click, &TForm1::SpeedButton2Click, &TForm1::SpeedButton3Click,
                                 &TForm1::SpeedButton4Click, &TForm1::SpeedButton5Click, &TForm1::SpeedButton6Click};
  for (int i = 0; i < 6; ++i) {
    buttons[i] = new SpeedButton(Panel1);
    buttons[i]->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
    buttons[i]->setGeometry(QRect(places[i], QSize(121, 41)));
    QObject::connect(buttons[i], &QPushButton::clicked, this, [this, click = clicks[i]] { (this->*click)(); });
  }
  SpeedButton1 = buttons[0];
  SpeedButton2 = buttons[1];
  SpeedButton3 = buttons[2];
  SpeedButton4 = buttons[3];
  SpeedButton5 = buttons[4];
  SpeedButton6 = buttons[5];
  SpeedButton1->setFont(SansFont(16));
  SpeedButton2->setFont(SansFont(11));

  NoticeLabel =
      MakeLabel(Panel1, "NoticeLabel", QStringLiteral("right-click: this panel   Enter/Esc: close"), SansFont(11));
  SetTextColour(NoticeLabel, Qt::white);
  NoticeLabel->move(24, 120);
  NoticeLabel->adjustSize();
}

void TForm1::BuildTimers() {
  struct Design {
    QTimer** Field;
    int Interval;
    void (TForm1::*Tick)();
  };
  const Design timers[] = {
      {&Timer1, BlinkInterval, &TForm1::Timer1Timer},
      {&Timer2, StatusInterval, &TForm1::Timer2Timer},
      {&Timer3, PumpInterval, &TForm1::Timer3Timer},
      {&Timer4, PacerStartInterval, &TForm1::Timer4Timer},
  };
  for (size_t i = 0; i < std::size(timers); ++i) {
    QTimer* timer = *timers[i].Field = new QTimer(this);
    timer->setObjectName(QStringLiteral("Timer%1").arg(i + 1));
    timer->setInterval(timers[i].Interval);
    QObject::connect(timer, &QTimer::timeout, this, [this, tick = timers[i].Tick] { (this->*tick)(); });
  }
  // The pump and the pacer count in milliseconds; a coarse timer would stretch 3 and 5 ms.
  Timer3->setTimerType(Qt::PreciseTimer);
  Timer4->setTimerType(Qt::PreciseTimer);
  // The status refresh is timed to the turns of what it shows; a coarse timer would look early.
  Timer2->setTimerType(Qt::PreciseTimer);
}

void TForm1::WirePlatform(const PlatformBundle& platform) {
  auto pick = [](auto* given, auto& own, auto make) {
    if (given) return given;
    own = make();
    return own.get();
  };
  st_.SysClock = pick(platform.SysClock, ownClock_, [] { return MakeSystemClock(); });
  st_.SysSound = pick(platform.SysSound, ownSound_, [this] { return MakeSystemSound(*st_.SysClock, DesktopBell()); });
  st_.Serial = pick(platform.Serial, ownSerial_, [this] { return std::make_unique<SerialRouter>(*st_.SysClock); });
  st_.Files = pick(platform.Files, ownFiles_, [] { return MakeTextFiles(); });
  WireTimes();
  st_.SysDialogs = pick(platform.SysDialogs, ownDialogs_,
                        [this] { return std::make_unique<QtDialogs>(this, OpenDialog1, SaveDialog1, &RecordDialog); });
  if (auto* dialogs = dynamic_cast<QtDialogs*>(ownDialogs_.get()))
    dialogs->SetCompletions([this] { return connection_->ConnectOffers(); });
  st_.SysClipboard = pick(platform.SysClipboard, ownClipboard_, [] { return std::make_unique<QtClipboard>(); });
  recordFiles_ = pick(platform.RecordFiles, ownRecordFiles_, [] { return MakeRecordFiles(); });
  session_ = std::make_unique<SessionRecording>(st_, *recordFiles_);
  pacer_ = std::make_unique<QtPacerTimer>(*Timer4);
  st_.Pacer = pacer_.get();
  replies_ = std::make_unique<PortReplyWriter>(st_);
  st_.Replies = replies_.get();
  st_.Commands = &Form2.View();
  st_.GfxCanvas = &gfxCanvas_;
  BuildConnection(platform);
}

void TForm1::FormCreate() {
  setWindowTitle(QStringLiteral("Quorvel  (build: 23-August-2017)"));
  st_.Screen.SetFontPoints(StartFontPoints);
  PlaceLayers();
  SetMemoFont();
  SetBackground(Memo1, Qt::white);
  PlacePanel();
  Panel1->hide();
  // Label7 green and Label8 yellow were set with the status line.
  const std::string exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
  OpenDialog1.InitialDir = exeDir;
  SaveDialog1.InitialDir = exeDir;
  RecordDialog.InitialDir = exeDir;
  gfxCanvas_.Resize(Image2->width(), Image2->height());
  Memo1->setEnabled(false);
  Memo1->hide();
  Memo1->lower();
  Image1->raise();
  Image2->raise();
  Cursor->raise();
  Panel1->raise();
  Cursor->move(Image1->pos());
  SetBackground(Cursor, Qt::red);
  SetTextColour(Cursor, Qt::red);
  gfxCanvas_.PenColor = 0xFF0000;
  ClearBox(st_, 1, 1, ScreenCols, ScreenRows);
  GfxClear(st_, 0, 0, GfxWidth(st_), GfxHeight(st_));
  st_.LastRxTick = GetTickCount(st_);
  st_.LastKeyTick = GetTickCount(st_);
  st_.LastPassTick = GetTickCount(st_);
  FitToContent();
  setFocus();
}

// Text layer, overlay and text view share one rectangle: 80 x 24 cells below the status line.
void TForm1::PlaceLayers() {
  const QRect layer(0, Label1->height() + 2, ScreenCols * CellWidth(st_), ScreenRows * CellHeight(st_));
  Image1->setGeometry(layer);
  Image2->setGeometry(layer);
  Memo1->setGeometry(layer);
  Cursor->resize(CellWidth(st_), CellHeight(st_));
}

void TForm1::PlacePanel() { Panel1->move(Image1->width() / 2 - Panel1->width() / 2, Image1->y() + PanelGapBelowTop); }

void TForm1::SetMemoFont() {
  // The view draws the screen's own glyphs at the cell size, so it lies exactly over the cells;
  // the font is the cursor mark's, as the view's own.
  QFont font = CellTextFont(CellWidth(st_), CellHeight(st_));
  Memo1->setFont(font);
  Memo1->SetCellSize(CellWidth(st_), CellHeight(st_));
  SetTextColour(Memo1, Qt::black);
}

// The window is as large as what it shows: the status line and the text layer.
void TForm1::FitToContent() {
  QRect content = Image1->geometry();
  for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10})
    content |= l->geometry();
  setFixedSize(content.right() + 1, content.bottom() + 1);
}

void TForm1::SetFontPoints(int points) { st_.Screen.SetFontPoints(points); }

void TForm1::Relayout() {
  PlaceLayers();
  SetMemoFont();
  PlacePanel();
  gfxCanvas_.Resize(Image2->width(), Image2->height());
  ClearBox(st_, 1, 1, ScreenCols, ScreenRows);
  GfxClear(st_, 0, 0, GfxWidth(st_), GfxHeight(st_));
  MoveCursor(st_, 1, 1);
  FitToContent();
  Form2.FollowMain(*this);
  // Not paced: the old picture no longer fits the layer, and the mark goes home with the new one
  // whenever the last frame was.
  Image1->FrameNow();
}

void TForm1::FormClose() {
  // Faults while closing are not shown: the shut-down always completes.
  // A connect under way ends here too, at once; so does the wait for a port that went away.
  connection_->Close();
  try {
    if (st_.Logging) CloseLog(st_);
  } catch (...) {}
  StopRecording();
  st_.SysClock->Sleep(200);
  closed_ = true;
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closed_) return;
  for (QTimer* t : {Timer1, Timer2, Timer3, Timer4}) t->stop();
  FormClose();
  FollowState();
  Form2.close();
  QCoreApplication::quit();
}

}  // namespace quorvel
