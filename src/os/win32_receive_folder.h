// SPDX-License-Identifier: MIT
// ReceiveFolder over Win32: a folder only this user may enter, entries looked at without following
// reparse points (links, junctions), MoveFileExW that never replaces what is there.
#pragma once

#include <cstdint>
#include <string>

#include "platform/receive_folder.h"

namespace quorvel {

class Win32ReceiveFolder final : public ReceiveFolder {
 public:
  Win32ReceiveFolder() = default;
  // A folder never delivered is removed with what is in it.
  ~Win32ReceiveFolder() override;
  Win32ReceiveFolder(const Win32ReceiveFolder&) = delete;
  Win32ReceiveFolder& operator=(const Win32ReceiveFolder&) = delete;

  bool Prepare(const std::string& target) override;
  std::string Path() const override { return path_; }
  std::string Error() const override { return error_; }
  DeliveryReport Deliver() override;

 private:
  void Collect(const std::wstring& dir, const std::string& prefix, int depth, DeliveryReport& report);
  void Move(const std::wstring& from, const std::wstring& name, const std::string& shown, int64_t size,
            DeliveryReport& report);
  std::string Remove();
  void Release();

  // The chosen folder, held open so that it is neither renamed nor removed while the transfer runs.
  void* target_ = nullptr;
  std::wstring targetPath_;
  std::wstring privatePath_;
  std::string path_;
  std::string error_;
};

}  // namespace quorvel
