// SPDX-License-Identifier: MIT
// Where a receiving program writes the files a peer names: a fresh folder of its own, from which
// only plain files reach the folder the user chose, under their own last name, never executable,
// never through a link and never over a file that is there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

struct DeliveredFile {
  std::string Name;  // its name in the chosen folder
  std::string From;  // the name it was written under, inside the private folder
  int64_t Size = 0;
};

struct RefusedEntry {
  std::string Name;  // its name inside the private folder
  std::string Why;
};

struct DeliveryReport {
  std::vector<DeliveredFile> Written;
  std::vector<RefusedEntry> Refused;
  // The private folder could not be removed: its path and why (empty when it went).
  std::string LeftOver;
};

class ReceiveFolder {
 public:
  virtual ~ReceiveFolder() = default;
  // Makes a fresh folder, that only this user can enter, inside target (so a move into target
  // stays on one file system); false, with the reason in Error(), when it cannot.
  virtual bool Prepare(const std::string& target) = 0;
  // The private folder, for the receiving program to run in (empty before Prepare).
  virtual std::string Path() const = 0;
  virtual std::string Error() const = 0;
  // Moves what the program wrote into target: each plain file by the last part of its name, with
  // no execute, set-id or sticky bits; a name taken there gets ".0", ".1", ... up to ".999".
  // Anything else is refused. Then removes the private folder with whatever stays in it. Once
  // only; later calls report nothing.
  virtual DeliveryReport Deliver() = 0;
};

}  // namespace quorvel
