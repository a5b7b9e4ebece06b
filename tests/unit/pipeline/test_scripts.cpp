// SPDX-License-Identifier: MIT
// The receive pipeline driven by short scripts (tests/scripts/*.test): bytes pushed, then what the
// screen, the cursor, the command window, the overlay and the line back to the peer must show.
//
//   !name               starts a case on a fresh terminal
//   ONLINE              the port counts as open (answers to the peer are written)
//   PUSH "bytes"        through the pipeline; escapes \e \r \n \t \\ \" \xHH
//   ?cursor = ROW,COL
//   ?row N = "text"     the row with trailing blanks removed
//   ?cell COL,ROW = fg F bg B style S
//   ?line = "text"      the command window's last line (escapes as in PUSH)
//   ?lines = N          how many lines the command window holds
//   ?sent = "bytes"     what is queued for the peer plus what was written to it
//   ?pixel X,Y = RRGGBB the overlay's pixel
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fakes.h"

namespace quorvel {
namespace {

// The quoted text of a line, escapes decoded; false when it is not well formed.
bool Quoted(const std::string& s, std::string& out) {
  const size_t open = s.find('"');
  const size_t close = s.rfind('"');
  if (open == std::string::npos || close <= open) return false;
  out.clear();
  for (size_t i = open + 1; i < close; ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= close) return false;
    switch (s[i]) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x':
        if (i + 2 >= close) return false;
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default: out += s[i];
    }
  }
  return true;
}

std::string Trimmed(std::string r) {
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

class Script {
 public:
  explicit Script(std::string file) : file_(std::move(file)) {}

  void Run() {
    std::ifstream in(file_);
    ASSERT_TRUE(in) << file_;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (line.empty() || line[0] == '#') continue;
      SCOPED_TRACE(file_ + ":" + std::to_string(number) + ": " + line);
      Step(line);
    }
  }

 private:
  void Step(const std::string& line) {
    if (line[0] == '!') {
      t_ = std::make_unique<test::TestTerminal>();
      return;
    }
    ASSERT_TRUE(t_) << "a case starts with !name";
    test::TestTerminal& t = *t_;
    std::string text;
    int a = 0, b = 0, c = 0;
    unsigned colour = 0;
    if (line == "ONLINE") {
      t.St.Online = true;
    } else if (line.rfind("PUSH ", 0) == 0) {
      ASSERT_TRUE(Quoted(line, text));
      t.Feed(text);
    } else if (std::sscanf(line.c_str(), "?cursor = %d,%d", &a, &b) == 2) {
      EXPECT_EQ(t.St.CurRow, a);
      EXPECT_EQ(t.St.CurCol, b);
    } else if (std::sscanf(line.c_str(), "?row %d =", &a) == 1) {
      ASSERT_TRUE(Quoted(line, text));
      ASSERT_TRUE(a >= 1 && a <= 24);
      EXPECT_EQ(Trimmed(t.St.Screen.RowText(a)), text);
    } else if (int s = 0;
               std::sscanf(line.c_str(), "?cell %d,%d = fg %d bg %d style %d", &a, &b, &c, &colour, &s) == 5) {
      ASSERT_TRUE(a >= 1 && a <= 80 && b >= 1 && b <= 24);
      const Cell& cell = t.St.Screen.At(a, b);
      EXPECT_EQ(cell.Fg, c);
      EXPECT_EQ(cell.Bg, static_cast<int>(colour));
      EXPECT_EQ(cell.Style, s);
    } else if (line.rfind("?line =", 0) == 0) {
      ASSERT_TRUE(Quoted(line, text));
      ASSERT_FALSE(t.Commands.Lines.empty());
      EXPECT_EQ(t.Commands.Lines.back(), text);
    } else if (std::sscanf(line.c_str(), "?lines = %d", &a) == 1) {
      EXPECT_EQ(static_cast<int>(t.Commands.Lines.size()), a);
    } else if (line.rfind("?sent =", 0) == 0) {
      ASSERT_TRUE(Quoted(line, text));
      EXPECT_EQ(t.Serial.Written + t.St.TxQueue, text);
    } else if (std::sscanf(line.c_str(), "?pixel %d,%d = %x", &a, &b, &colour) == 3) {
      EXPECT_EQ(t.OverlayPixel(a, b), colour);
    } else {
      ADD_FAILURE() << "unknown script line";
    }
  }

  std::string file_;
  std::unique_ptr<test::TestTerminal> t_;
};

// One test per script file, so a failure names its script and a new file needs no list.
std::vector<std::string> ScriptNames() {
  const QDir dir(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/scripts"));
  std::vector<std::string> names;
  for (const QString& f : dir.entryList({QStringLiteral("*.test")}, QDir::Files, QDir::Name))
    names.push_back(f.chopped(5).toStdString());
  return names;
}

class Scripts : public ::testing::TestWithParam<std::string> {};

TEST_P(Scripts, Hold) { Script(QUORVEL_SOURCE_DIR "/tests/scripts/" + GetParam() + ".test").Run(); }

INSTANTIATE_TEST_SUITE_P(EveryFile, Scripts, ::testing::ValuesIn(ScriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace quorvel
