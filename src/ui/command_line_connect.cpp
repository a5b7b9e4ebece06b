// SPDX-License-Identifier: MIT
// The command line's connect: the window's dialogs, with the first try's messages also on a stream.
#include "ui/command_line_connect.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>

#include "platform/dialogs.h"
#include "platform/serial_api.h"
#include "serial/serial_port.h"
#include "ui/Unit1.h"

namespace quorvel {

namespace {

const std::string OpenFailed = "Serial I/O error: CreateFile failed";

// "(2)  No such file or directory", the form of the message's second line; empty when unknown.
std::string Reason(SerialApi* serial) {
  if (serial == nullptr) return std::string();
  try {
    const uint32_t code = serial->GetLastError();
    std::string text = serial->FormatMessage(code);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text.empty() ? std::string() : "(" + std::to_string(code) + ")  " + text;
  } catch (...) {
    return std::string();
  }
}

class EchoedDialogs final : public Dialogs {
 public:
  EchoedDialogs(Dialogs& window, SerialApi* serial, std::FILE* err, bool exitOnFail)
      : window_(window), serial_(serial), err_(err), exitOnFail_(exitOnFail) {}

  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override {
    // The prompt again after a failure: a script that asked to end has no one to answer it.
    if (exitOnFail_ && echo_) {
      failed_ = true;
      return false;
    }
    // From the prompt on, the user answers in the window.
    echo_ = false;
    const InCall during(*this);
    return window_.InputQuery(caption, prompt, text);
  }

  void ShowMessage(const std::string& text) override {
    const InCall during(*this);
    if (!echo_) return window_.ShowMessage(text);
    std::string shown = text;
    if (shown == OpenFailed)
      if (const std::string reason = Reason(serial_); !reason.empty()) shown += "\r" + reason;
    Print(shown);
    if (exitOnFail_) {
      failed_ = true;
      return;
    }
    window_.ShowMessage(shown);
  }

  std::optional<std::string> ChooseFile(FileDialogKind kind) override {
    const InCall during(*this);
    return window_.ChooseFile(kind);
  }

  // A dialog of it is open: it must outlive the call.
  bool Busy() const { return calls_ > 0; }
  bool Failed() const { return failed_; }
  bool ExitsOnFail() const { return exitOnFail_; }

 private:
  struct InCall {
    explicit InCall(EchoedDialogs& d) : D(d) { ++D.calls_; }
    ~InCall() { --D.calls_; }
    EchoedDialogs& D;
  };

  void Print(const std::string& text) const {
    std::string lines = "quorvel: ";
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r' && text[i] != '\n') {
        lines += text[i];
        continue;
      }
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines += "\nquorvel: ";
    }
    lines += '\n';
    std::fwrite(lines.data(), 1, lines.size(), err_);
    std::fflush(err_);
  }

  Dialogs& window_;
  SerialApi* serial_;
  std::FILE* err_;
  bool exitOnFail_;
  bool echo_ = true;
  bool failed_ = false;
  int calls_ = 0;
};

// A failed connect asked to end the program ends it, once the loop runs again.
void EndOnFailure(TForm1& form, const EchoedDialogs& echoed) {
  if (echoed.ExitsOnFail() && (echoed.Failed() || !form.State().Online)) QCoreApplication::exit(1);
}

// A network port's connect goes on after the call: the echo stays until that attempt has
// ended and no dialog of it is open, then the window has its own dialogs back.
void KeepUntilSettled(TForm1& form, std::unique_ptr<EchoedDialogs> echoed, Dialogs* window) {
  auto* watch = new QTimer(&form);
  watch->setInterval(20);
  // Owned by the watch, so that a window closed meanwhile takes it along.
  std::shared_ptr<EchoedDialogs> held = std::move(echoed);
  QObject::connect(watch, &QTimer::timeout, watch, [watch, &form, window, held] {
    TerminalState& st = form.State();
    if (OpeningUnderWay(st) || held->Busy()) return;
    if (st.SysDialogs == held.get()) st.SysDialogs = window;
    EndOnFailure(form, *held);
    watch->stop();
    watch->deleteLater();
  });
  watch->start();
}

}  // namespace

void ConnectFromCommandLine(TForm1& form, const std::string& text, std::FILE* err, bool exitOnFail) {
  TerminalState& st = form.State();
  Dialogs* window = st.SysDialogs;
  if (window == nullptr || err == nullptr) return form.ConnectPortSpec(text);
  auto echoed = std::make_unique<EchoedDialogs>(*window, st.Serial, err, exitOnFail);
  st.SysDialogs = echoed.get();
  form.ConnectPortSpec(text);
  if (OpeningUnderWay(st)) return KeepUntilSettled(form, std::move(echoed), window);
  st.SysDialogs = window;
  EndOnFailure(form, *echoed);
}

}  // namespace quorvel
