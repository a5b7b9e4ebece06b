// SPDX-License-Identifier: MIT
// ReceiveFolder over directory descriptors: mkdirat for the private folder, fstatat without
// following links, renameat2 with RENAME_NOREPLACE (or a second link) for the move.
#pragma once

#include <cstdint>
#include <string>

#include "platform/receive_folder.h"

namespace quorvel {

class PosixReceiveFolder final : public ReceiveFolder {
 public:
  PosixReceiveFolder() = default;
  // A folder never delivered is removed with what is in it.
  ~PosixReceiveFolder() override;
  PosixReceiveFolder(const PosixReceiveFolder&) = delete;
  PosixReceiveFolder& operator=(const PosixReceiveFolder&) = delete;

  bool Prepare(const std::string& target) override;
  std::string Path() const override { return path_; }
  std::string Error() const override { return error_; }
  DeliveryReport Deliver() override;

 private:
  void Collect(int dir, const std::string& prefix, int depth, DeliveryReport& report);
  void Move(int dir, const std::string& name, const std::string& shown, int64_t size, DeliveryReport& report);
  std::string Remove();
  void CloseAll();

  int target_ = -1;   // the chosen folder, as it was when the transfer began
  int private_ = -1;  // the fresh folder inside it
  std::string name_;  // the fresh folder's name in target_
  std::string path_;
  std::string error_;
};

}  // namespace quorvel
