// The command line's connect: the window's dialogs, with the first try's messages also on a stream.
#include "ui/command_line_connect.h"

#include "platform/dialogs.h"
#include "platform/serial_api.h"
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
  EchoedDialogs(Dialogs& window, SerialApi* serial, std::FILE* err) : window_(window), serial_(serial), err_(err) {}

  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override {
    // From the prompt on, the user answers in the window.
    echo_ = false;
    return window_.InputQuery(caption, prompt, text);
  }

  void ShowMessage(const std::string& text) override {
    if (!echo_) return window_.ShowMessage(text);
    std::string shown = text;
    if (shown == OpenFailed)
      if (const std::string reason = Reason(serial_); !reason.empty()) shown += "\r" + reason;
    Print(shown);
    window_.ShowMessage(shown);
  }

  std::optional<std::string> ChooseFile(FileDialogKind kind) override { return window_.ChooseFile(kind); }

 private:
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
  bool echo_ = true;
};

}  // namespace

void ConnectFromCommandLine(TForm1& form, const std::string& text, std::FILE* err) {
  TerminalState& st = form.State();
  Dialogs* window = st.SysDialogs;
  if (window == nullptr || err == nullptr) return form.ConnectWithText(text);
  EchoedDialogs echoed(*window, st.Serial, err);
  st.SysDialogs = &echoed;
  struct Restore {
    TerminalState& St;
    Dialogs* Window;
    ~Restore() { St.SysDialogs = Window; }
  } restore{st, window};
  form.ConnectWithText(text);
}

}  // namespace quorvel
