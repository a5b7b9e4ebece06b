// SPDX-License-Identifier: MIT
// Fuzzes the real command window: reports, separators, hiding and showing, and the list control
// catching up, checked against a model of the list's cap of 999 reports and its numbering.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "engine/command_list.h"
#include "engine/terminal_state.h"
#include "fuzz_support.h"
#include "surface/cp437.h"
#include "ui/Unit2.h"

namespace {

using quorvel::Stage;
using quorvel::Verdict;

using quorvel::fuzz::Check;
using quorvel::fuzz::Reader;

// What the list must hold: a report is counted and listed only while the window is shown; once
// more than 999 have been counted each one first drops the oldest line, whatever it is; the
// number shown is the count modulo a million.
struct Model {
  int64_t Reports = 0;
  bool Visible = false;
  std::deque<std::string> Lines;
  static constexpr size_t NumberAndTag = 19;  // "000001  PASS: <ESC>"

  void Report(Verdict v, Stage s, const std::string& text) {
    if (!Visible) return;
    ++Reports;
    if (Reports > quorvel::CommandListCap && !Lines.empty()) Lines.pop_front();
    char number[16];
    std::snprintf(number, sizeof number, "%06d  ", static_cast<int>(Reports % 1000000));
    const char* tag = s == Stage::Escape ? (v == Verdict::Pass ? "PASS: <ESC>" : "FAIL: <ESC>")
                                         : (v == Verdict::Pass ? "PASS: <DLE>" : "FAIL: <DLE>");
    Lines.push_back(number + std::string(tag) + text);
  }
  void Separator() { Lines.push_back(std::string(24, '+')); }
};

bool Printable(const std::string& line) {
  for (const char c : line)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// The control's document, line by line, against the model. How the window spells a control
// byte depends on its font, so a line holding one is checked up to its report text.
void CheckShown(quorvel::TForm2& form, const Model& model) {
  form.FlushList();
  const QTextDocument& doc = *form.RichEdit1->document();
  if (model.Lines.empty()) {
    Check(doc.isEmpty(), "an empty list shows nothing");
    return;
  }
  Check(doc.blockCount() == static_cast<int>(model.Lines.size()), "one line in the control per line of the list");
  QTextBlock block = doc.begin();
  for (const std::string& line : model.Lines) {
    const QString shown = block.text();
    if (Printable(line)) {
      Check(shown == QString::fromStdString(quorvel::Cp437ToUtf8(line)), "each line shown as listed, in order");
    } else {
      const std::string fixed = line.substr(0, Model::NumberAndTag);
      Check(shown.startsWith(QString::fromStdString(fixed)), "each line shown with its number and tag, in order");
    }
    block = block.next();
  }
}

// Showing or hiding a window queues the window system's events for it (exposures, each with
// its region), and only an event loop takes them off the queue: the program runs one, the fuzzer
// must do it itself, or the queue grows by some 700 bytes an input for the whole run.
void DrainEvents() { QCoreApplication::processEvents(); }

}  // namespace

// One application for the whole run. A first window shown, filled and synced loads the fonts,
// whose caches live as long as the process, before any input is checked for leaks.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(*argc, *argv);
  {
    quorvel::TForm2 form;
    form.show();
    form.View().AddLine("000001  PASS: <ESC>[A\x01\x7f\xff");
    form.FlushList();
  }
  DrainEvents();
  return 0;
}

namespace {

void RunInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  quorvel::TForm2 form;
  quorvel::TerminalState st;
  st.Commands = &form.View();
  Model model;
  // Counts near the points where numbering and the cap change their behaviour.
  const int32_t starts[] = {0, 990, 999990, INT32_MAX - 3};
  st.CommandCount = starts[in.Byte() % 4];
  model.Reports = st.CommandCount;
  while (!in.Done()) {
    const uint8_t op = in.Byte();
    switch (op % 8) {
      case 0:
      case 1:
      case 2:
      case 3: {
        std::string text;
        for (int i = 0, n = in.Byte() % 24; i < n; ++i) text += static_cast<char>(in.Byte());
        const Verdict v = op & 1 ? Verdict::Fail : Verdict::Pass;
        const Stage s = op & 2 ? Stage::Graphics : Stage::Escape;
        quorvel::AddCommandLine(st, v, s, text);
        model.Report(v, s, text);
        break;
      }
      case 4: {
        // A burst, so that the cap is reached from short inputs.
        for (int i = 0, n = in.Byte() * 8; i < n; ++i) {
          const std::string text = "[" + std::to_string(i) + "A";
          quorvel::AddCommandLine(st, Verdict::Pass, Stage::Escape, text);
          model.Report(Verdict::Pass, Stage::Escape, text);
        }
        break;
      }
      case 5:
        quorvel::AddSeparatorLine(st);
        model.Separator();
        break;
      case 6:
        form.setVisible(!form.isVisible());
        model.Visible = form.isVisible();
        break;
      default: CheckShown(form, model); break;
    }
    Check(st.Commands->LineCount() == static_cast<int>(model.Lines.size()), "the view counts the lines listed");
    Check(st.CommandCount % 1000000 == model.Reports % 1000000, "the count runs on by one per shown report");
  }
  CheckShown(form, model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput(data, size);
  DrainEvents();
  return 0;
}
