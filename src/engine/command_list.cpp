// SPDX-License-Identifier: MIT
// The command window's list: numbered PASS/FAIL report lines and separator lines.
#include "engine/command_list.h"

#include <cstdint>

#include "platform/command_view.h"

namespace quorvel {

namespace {

const char* Tag(Verdict verdict, Stage stage) {
  if (stage == Stage::Escape) return verdict == Verdict::Pass ? "PASS: <ESC>" : "FAIL: <ESC>";
  return verdict == Verdict::Pass ? "PASS: <DLE>" : "FAIL: <DLE>";
}

// Past the last int32 the count folds back by whole millions, so the shown number runs on
// without a jump and the cap stays in force.
void Count(TerminalState& st) {
  if (st.CommandCount == INT32_MAX) st.CommandCount = 1000000 + INT32_MAX % 1000000;
  ++st.CommandCount;
}

}  // namespace

void AddCommandLine(TerminalState& st, Verdict verdict, Stage stage, const std::string& text) {
  CommandView* view = st.Commands;
  if (view == nullptr || !view->IsVisible()) return;
  Count(st);
  if (st.CommandCount > CommandListCap) view->DeleteFirstLine();
  // Handed over in parts: most lines of a flood scroll out before anyone could see them.
  view->AddReport(st.CommandCount % 1000000, Tag(verdict, stage), text);
  view->ScrollToBottom();
}

void AddSeparatorLine(TerminalState& st) {
  if (st.Commands != nullptr) st.Commands->AddLine(SeparatorLine);
}

}  // namespace quorvel
