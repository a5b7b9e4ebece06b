// SPDX-License-Identifier: MIT
// TForm1's arrival times and byte ring: the text view's time column, a row's time under the
// pointer, the timestamped log beside the log, and the hex view (Alt+V). All off by default.
#include "transfer/timestamp_log.h"
#include "ui/Unit1.h"
#include "ui/arrival_times.h"
#include "ui/hex_view.h"
#include "ui/layer_view.h"

namespace quorvel {

void TForm1::WireTimes() {
  arrival_ = std::make_unique<ArrivalTimes>(st_);
  logFiles_ = std::make_unique<TimestampLogFiles>(*st_.Files, [this] { return arrival_->LogStamp(); });
  st_.Files = logFiles_.get();
  timeTip_ = new RowTimeTip(this, Image1, st_.Screen, *arrival_, [this] { return !ScrolledBack(); });
  traffic_ = std::make_unique<TrafficRing>();
  st_.Traffic = traffic_.get();
}

void TForm1::ApplyTimeSettings(const UserSettings& settings) {
  Memo1->SetTimeColumn(settings.Times, [this](uint32_t tick) { return arrival_->TimeOfDay(tick); });
  timeTip_->SetEnabled(settings.Times != TimeColumn::Off);
  logFiles_->SetEnabled(settings.LogTimestamps);
  if (HexForm) HexForm->SetShowTimes(settings.HexTimes);
}

void TForm1::OpenHexView() {
  if (HexForm == nullptr) {
    HexForm = new HexView(this, *traffic_, [this](uint32_t tick) { return arrival_->TimeOfDay(tick); });
    HexForm->SetShowTimes(Settings().HexTimes);
  }
  HexForm->show();
  HexForm->raise();
  HexForm->activateWindow();
  HexForm->List()->setFocus();
}

}  // namespace quorvel
