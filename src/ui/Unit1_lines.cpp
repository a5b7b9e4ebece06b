// SPDX-License-Identifier: MIT
// TForm1's side of the line tools: made with the window, wired to its port work and files.
#include <QFileInfo>

#include "os/system_services.h"
#include "ui/Unit1.h"
#include "ui/line_tools.h"
#include "ui/transfer_window.h"

namespace quorvel {

void TForm1::BuildLineTools() {
  LineToolsHooks hooks;
  hooks.OnPort = [this](const std::function<void()>& work) { OnPort(work); };
  hooks.OpenFile = [](const std::string& path, int64_t& size, std::string& why) {
    std::unique_ptr<ByteSource> source = OpenRegularFile(path, why);
    size = source ? QFileInfo(QString::fromLocal8Bit(path.c_str())).size() : 0;
    return source;
  };
  hooks.LineBusy = [this] { return st_.UploadPos != 0 || st_.RxDivert != nullptr; };
  // The transfer starts once the event that found the offer has been handled, not inside it.
  hooks.ZmodemOffered = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (st_.RxDivert != nullptr || !st_.Online) return;
          OpenTransferWindow();
          transfer_->StartAutoReceive(Settings().ZmodemFolder);
        },
        Qt::QueuedConnection);
  };
  lineTools_ = std::make_unique<LineTools>(st_, this, std::move(hooks));
}

}  // namespace quorvel
