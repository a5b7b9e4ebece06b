// SPDX-License-Identifier: MIT
// TForm1's side of binary transfers: the Alt+X window, wired to the window's port work.
#include "os/system_services.h"
#include "ui/Unit1.h"
#include "ui/transfer_window.h"

namespace quorvel {

void TForm1::OpenTransferWindow() {
  if (!transfer_) {
    TransferHooks hooks;
    hooks.OnPort = [this](const std::function<void()>& work) { OnPort(work); };
    hooks.MakeChild = [] { return MakeChildProcess(); };
    hooks.FindProgram = [](const std::string& name) { return FindOnPath(name); };
    hooks.MakeReceiveFolder = [] { return MakeReceiveFolder(); };
    transfer_ = std::make_unique<TransferWindow>(st_, std::move(hooks), this);
  }
  transfer_->Open();
}

void TForm1::CancelTransfer() {
  if (transfer_) transfer_->CancelTransfer();
}

}  // namespace quorvel
