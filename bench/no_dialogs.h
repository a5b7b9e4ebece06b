// A dialogs stub for the benchmarks that drive the port layer: no prompt is ever answered, the
// last message is kept for the report.
#pragma once

#include <optional>
#include <string>

#include "platform/dialogs.h"

namespace quorvel::bench {

class NoDialogs final : public Dialogs {
 public:
  std::string Last;
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  void ShowMessage(const std::string& text) override { Last = text; }
  std::optional<std::string> ChooseFile(FileDialogKind) override { return std::nullopt; }
};

}  // namespace quorvel::bench
