// SPDX-License-Identifier: MIT
// A fresh folder of a test's own under the system's temporary folder, removed with what it holds.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace quorvel::test {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // create_directory says false for a folder that was there: that name is someone else's.
    for (int i = 0; i < 100 && path_.empty() && !ec; ++i) {
      const std::filesystem::path p = base / ("quorvel-test." + std::to_string(random()));
      if (std::filesystem::create_directory(p, ec)) path_ = p.string();
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Empty when no folder could be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace quorvel::test
