// SPDX-License-Identifier: MIT
// The command window's list: numbered PASS/FAIL report lines and separator lines.
#pragma once

#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

enum class Verdict { Pass, Fail };
enum class Stage { Escape, Graphics };

inline constexpr int CommandListCap = 999;
inline constexpr const char* SeparatorLine = "++++++++++++++++++++++++";

void AddCommandLine(TerminalState& st, Verdict verdict, Stage stage, const std::string& text);
void AddSeparatorLine(TerminalState& st);

}  // namespace quorvel
