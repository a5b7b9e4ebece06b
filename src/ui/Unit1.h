// SPDX-License-Identifier: MIT
// The main window Form1: status line, text layer with its graphics overlay, cursor mark,
// control panel, text view, the four timers and the key, mouse and close handlers.
#pragma once

#include <QTimer>
#include <QWidget>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/terminal_state.h"
#include "graphics/overlay_canvas.h"
#include "serial/serial_port.h"
#include "surface/history.h"
#include "ui/qt_dialogs.h"
#include "ui/run_settings.h"
#include "ui/scrollback.h"
#include "ui/session.h"
#include "ui/session_recording.h"
#include "ui/status_labels.h"
#include "ui/status_line.h"
#include "ui/text_view.h"
#include "ui/user_settings.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QSocketNotifier;

namespace quorvel {

class TForm2;
class FindBar;
class KeyMapWindow;
class LayerView;
class SpeedButton;
class QtClipboard;
class QtPacerTimer;
class PortReplyWriter;
class SettingsWindow;
class Reconnector;
class DeviceWatch;
class TransferWindow;
class RecordFileFactory;
class ReplayPlayer;
class ArrivalTimes;
class RowTimeTip;
class TimestampLogFiles;
class TrafficRing;
class HexView;
class LineTools;

// The platform the window wires into its TerminalState. An entry left null gets the real
// adapter (system clock and sound, POSIX serial and files, Qt dialogs and clipboard).
struct PlatformBundle {
  Clock* SysClock = nullptr;
  Sound* SysSound = nullptr;
  SerialApi* Serial = nullptr;
  TextFileFactory* Files = nullptr;
  Dialogs* SysDialogs = nullptr;
  Clipboard* SysClipboard = nullptr;
  RecordFileFactory* RecordFiles = nullptr;
  // Where a port that went away is awaited (tests give one on a folder of their own).
  DeviceWatch* Devices = nullptr;
};

class TForm1 final : public QWidget {
 public:
  // The timers' intervals in milliseconds as the window starts them (Timer3's is the pump's
  // PumpInterval).
  static constexpr int BlinkInterval = 500;                    // Timer1
  static constexpr int StatusInterval = StatusLine::Interval;  // Timer2
  static constexpr int PacerStartInterval = 200;               // Timer4, until the pacer sets its own

  explicit TForm1(TForm2& form2, const PlatformBundle& platform = {});
  ~TForm1() override;

  TerminalState& State() { return st_; }
  TForm2& Form2;

  // The window's components, under their fixed names (Label1..10, Timer1..4), each with what it is.
  QLabel* Label1 = nullptr;             // status: the last character given to the screen, in hex
  QLabel* Label2 = nullptr;             // status: the cursor's row
  QLabel* Label3 = nullptr;             // status: the cursor's column
  QLabel* Label4 = nullptr;             // status: the last key typed, in hex
  QLabel* Label5 = nullptr;             // status: time since data last arrived (while online)
  QLabel* Label6 = nullptr;             // status: time since the last key
  QLabel* Label7 = nullptr;             // status: the blinking "online" indicator
  QLabel* Label8 = nullptr;             // status: the "logging" indicator
  QLabel* Label9 = nullptr;             // status: characters of the upload still to go (while one runs)
  QLabel* Label10 = nullptr;            // status: the pointer's position in the window
  CursorMark* Cursor = nullptr;         // the cursor mark, a red block of one cell
  LayerView* Image1 = nullptr;          // the text layer, shown with the overlay composited over it
  QWidget* Image2 = nullptr;            // the overlay's place above the text layer (its pixels are GfxCanvas)
  TextView* Memo1 = nullptr;            // the text view
  QFrame* Panel1 = nullptr;             // the control panel
  SpeedButton* SpeedButton1 = nullptr;  // panel: CONNECT / DISCONNECT
  SpeedButton* SpeedButton2 = nullptr;  // panel: start or stop the log
  SpeedButton* SpeedButton3 = nullptr;  // panel: show the screen as text (the text view)
  SpeedButton* SpeedButton4 = nullptr;  // panel: upload the clipboard's text
  SpeedButton* SpeedButton5 = nullptr;  // panel: upload a text file
  SpeedButton* SpeedButton6 = nullptr;  // panel: show or hide the command window
  QLabel* NoticeLabel = nullptr;        // panel: the white line of hints under the buttons
  QLabel* ConnectLabel = nullptr;       // "connecting", in the online indicator's place while a connect is under way
  QTimer* Timer1 = nullptr;             // the cursor mark's and the online indicator's blink
  QTimer* Timer2 = nullptr;             // the status line's refresh (slower while all is idle)
  QTimer* Timer3 = nullptr;             // the receive pump's tick (stopped while it has no work)
  QTimer* Timer4 = nullptr;             // the upload pacer (running only during an upload)
  FileDialogSettings OpenDialog1;
  FileDialogSettings SaveDialog1;

  // Start-up, layout and shut-down.
  void FormCreate();
  void Relayout();
  void FormClose();
  // The cell font size (9, 12 or 14 points): the cursor mark's size and the text layer's font.
  void SetFontPoints(int points);

  // Keyboard: the three handlers, in Windows terms (character, virtual-key code, modifiers).
  void FormKeyPress(uint8_t key);
  void WmKeyDown(uint16_t vkCode);
  void FormKeyUp(uint16_t key, bool shift, bool alt);

  // Status line and blink.
  void Timer1Timer();
  void Timer2Timer();
  void FormMouseMove(QWidget* sender, int x, int y);

  // Receive pump and upload pacer.
  void Timer3Timer();
  void Timer4Timer();

  // Control panel and text view.
  void FormMouseDown(Qt::MouseButton button);
  void SpeedButton1Click();
  // The session's connect for a PortSpec already typed (the command line's): Session::Connect.
  void ConnectPortSpec(const std::string& portSpec, AfterFailedConnect after = AfterFailedConnect::Prompt) {
    connection_->Connect(portSpec, after);
  }
  const std::vector<std::string>& RecentPortSpecs() const { return connection_->RecentPortSpecs(); }
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void ClosePanel();
  void CloseTextView();
  bool PanelOpen() const;
  bool TextViewOpen() const;

  // Binary transfers (Unit1_transfer.cpp): the Alt+X window, and the cancel Alt+Z also gives.
  void OpenTransferWindow();
  void CancelTransfer();
  TransferWindow* Transfer() const { return transfer_.get(); }
  // The modem lines' keys and marks, the raw send, the speed changed while online (line_tools.h).
  LineTools& Lines() { return *lineTools_; }

  // Scrollback, beside the text screen (Unit1_scroll.cpp): the rows that left the top of the
  // screen, the view scrolled back into them, the text view's find bar and the key map.
  void SetHistoryLimit(int rows);
  const ScrollHistory& History() const { return history_; }
  bool ScrolledBack() const { return view_.Active(); }
  const ScrollBack& BackView() const { return view_; }
  void ScrollView(int rows);  // > 0 back into the history
  void ReturnToLive();
  QLabel* ScrollMarker = nullptr;  // how far back the view is, over the top right of the screen
  FindBar* TextViewFind = nullptr;
  KeyMapWindow* KeyMap = nullptr;
  void ToggleKeyMap();
  bool KeyMapOpen() const;

  // The user's settings, all off by default (Unit1_settings.cpp). effective is
  // what this run uses (the stored ones with the command line's over them); stored is what the
  // store holds. Without a store nothing is remembered.
  void UseSettings(const UserSettings& effective, SettingsStore* store, const UserSettings& stored);
  const UserSettings& Settings() const { return settings_.Effective(); }
  // Changes a setting for this run and in the store at once.
  void ChangeSettings(const std::function<void(UserSettings&)>& edit);
  // Alt+S: the settings window, non-modal.
  void ShowSettingsWindow();
  SettingsWindow* SettingsForm = nullptr;
  // Arrival times and the byte ring (Unit1_times.cpp): the time column, a row's time under the
  // pointer, the timestamped log; Alt+V's hex view.
  void OpenHexView();
  HexView* HexForm = nullptr;
  const TrafficRing& Traffic() const { return *traffic_; }
  ArrivalTimes& Arrivals() { return *arrival_; }

  // The session with the board (session.cpp): connecting, a connect under way, and a port that
  // went away in use, awaited while the setting is on (the status line's note says so).
  Session& Connection() { return *connection_; }
  bool AwaitingPort() const { return connection_ && connection_->AwaitingPort(); }
  Reconnector& Reconnect() { return connection_->Reconnect(); }
  QLabel* PortNote = nullptr;
  // Session recording and replay, held by SessionRecording (Unit1_record.cpp). Alt+R stops a
  // recording or asks for a file and starts one; StartRecording gives the reason when the file
  // cannot be created.
  void ToggleRecording();
  std::string StartRecording(const std::string& path);
  void StopRecording();
  bool Recording() const { return session_->Recording(); }
  // Shows ch past the escape and graphics stages (local echo), and records it.
  void EchoLocally(uint8_t ch);
  // Clears the overlay (Alt+C), and records it.
  void ClearOverlayLocally();
  // Plays a recording into the window, the port closed; the reason when it cannot be read.
  std::string StartReplay(const std::string& path, double speed);
  const ReplayPlayer* Replay() const { return session_->Replay(); }
  // The replay's timer: hands over what is due and waits for the next record.
  void ReplayTick();
  QLabel* RecordLabel = nullptr;  // "REC" at the status line's right end while recording
  QLabel* ReplayLabel = nullptr;  // the replay's time and length where the online indicator would be
  FileDialogSettings RecordDialog;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // A --script's host sends as a key does and connects as the panel does (script_host.cpp).
  friend class WindowScriptHost;
  void BuildComponents();
  void BuildStatusLine();
  void BuildPanel();
  void BuildTimers();
  void WirePlatform(const PlatformBundle& platform);
  void WireMouseAndKeys();
  void FitToContent();
  void PlaceLayers();
  void PlacePanel();
  void SetMemoFont();
  void SetPanelCaptions();
  std::string CommandWindowCaption() const;
  void RunAltCommand(uint16_t key);
  // A running binary transfer holds the line (RxDivert): keys are not sent meanwhile.
  bool Sendable() const { return st_.Online && st_.UploadPos == 0 && st_.RxDivert == nullptr; }
  void Send(const std::string& bytes);

  // When things run: FollowState, the one place that decides it, after every event; reading as
  // the port turns readable, the cursor mark with the frame (Unit1_pump.cpp).
  void FollowState();
  void PortReadable();
  void SyncPortWatch();
  void OnPort(const std::function<void()>& work);
  void FlushNow();
  void FlushAfterKey();
  void ScheduleStatus();
  bool StatusResting() const;  // the refresh has stopped; the blink looks in once a second
  void ShowChanges();
  void PlaceCursorMark();
  // The settings applied (Unit1_settings.cpp), and the typed key sent as they say (Unit1_keys.cpp).
  void ApplySettings(const UserSettings& settings);
  void SendTyped(uint8_t key);
  // The scrollback's length: the history's own default while unset.
  void ApplyScrollback(std::optional<int> lines);
  void BuildConnection(const PlatformBundle& platform);
  void WireTimes();
  void ApplyTimeSettings(const UserSettings& settings);
  void BuildScrollBack();
  void ShowScrollBack();
  void BuildSession();
  void ShowSessionStatus();
  bool ReplayKey(uint8_t key);

  // What the window shows of a connect or disconnect, and Esc's end of a connect under way
  // (Unit1_connect.cpp; the session itself is Session).
  void ConnectionChanged();
  bool CancelConnectKey(const QKeyEvent* event);

  TerminalState st_;
  std::unique_ptr<StatusLine> status_;
  ScrollHistory history_;
  ScrollBack view_{st_.Screen, history_};
  WheelSteps wheel_;
  OverlayCanvas gfxCanvas_{st_.Screen.PixelWidth(), st_.Screen.PixelHeight()};

  // Real adapters, for the entries of the bundle that were left null.
  std::unique_ptr<Clock> ownClock_;
  std::unique_ptr<Sound> ownSound_;
  std::unique_ptr<SerialApi> ownSerial_;
  std::unique_ptr<TextFileFactory> ownFiles_;
  std::unique_ptr<Dialogs> ownDialogs_;
  std::unique_ptr<Clipboard> ownClipboard_;
  std::unique_ptr<QtPacerTimer> pacer_;
  std::unique_ptr<PortReplyWriter> replies_;
  std::unique_ptr<RecordFileFactory> ownRecordFiles_;
  RecordFileFactory* recordFiles_ = nullptr;
  std::unique_ptr<SessionRecording> session_;
  QTimer* replayTimer_ = nullptr;
  std::unique_ptr<ArrivalTimes> arrival_;
  std::unique_ptr<TimestampLogFiles> logFiles_;
  RowTimeTip* timeTip_ = nullptr;
  std::unique_ptr<TrafficRing> traffic_;
  bool closed_ = false;
  QSocketNotifier* portWatch_ = nullptr;
  int portWork_ = 0;               // port operations under way; the watch waits until they end
  int quietTicks_ = 0;             // pump ticks in a row that brought nothing
  bool statusLooked_ = false;      // the refresh has just run: FollowState sets its next time
  bool lookedBeforeWait_ = false;  // FollowState ran as the loop began to wait
  RunSettings settings_{{[this](const UserSettings& s) { ApplySettings(s); }}};
  bool keyFlushPosted_ = false;
  std::unique_ptr<TransferWindow> transfer_;
  std::unique_ptr<LineTools> lineTools_;
  void BuildLineTools();
  std::unique_ptr<Session> connection_;
  std::bitset<256> pressedWithAlt_;  // by virtual-key code: went down with Alt, not yet let go
};

}  // namespace quorvel
