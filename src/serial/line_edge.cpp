// SPDX-License-Identifier: MIT
// The line options at the receive edge.
#include "serial/line_edge.h"

namespace quorvel {

void ApplyNewlineMode(TerminalState& st, std::string& text) {
  if (text.find('\n') == std::string::npos) {
    if (!text.empty()) st.RxAfterCr = text.back() == '\r';
    return;
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n' && !st.RxAfterCr) out.push_back('\r');
    out.push_back(c);
    st.RxAfterCr = c == '\r';
  }
  text.swap(out);
}

}  // namespace quorvel
