// SPDX-License-Identifier: MIT
// Quorvel: the command line, the main window with its hidden command window, and the message loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "io/serial/mode_text.h"
#include "io/serial/system_serial.h"
#include "os/parent_console.h"
#include "os/process_signals.h"
#include "script/script_runner.h"
#include "serial/port_spec.h"
#include "serial/serial_port.h"
#include "transfer/log_file.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/command_line_connect.h"
#include "ui/program_fonts.h"
#include "ui/script_host.h"
#include "ui/session_options.h"
#include "ui/shutdown_signals.h"
#include "ui/start_options.h"
#include "ui/user_settings.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

namespace {

constexpr int UsageError = 2;
constexpr int NoDisplayStatus = 1;

// Qt's own start-up options, which QApplication takes from the command line after this parser
// has let them through; those with a value, then the flags.
const char* const QtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",     "qwindowgeometry", "qwindowicon",  "qwindowtitle",
    "display",  "geometry",           "style",         "stylesheet", "session",         "qmljsdebugger"};
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void AddQtOptions(QCommandLineParser& parser) {
  for (const char* name : QtValueOptions) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : QtFlagOptions) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

// The speed of a PORT given alone, as picocom and tio users expect of a modern adapter.
const std::string DefaultSpeed = "115200";

// Why a connect text would not be taken at the connect prompt, or empty when it would be: it
// needs a port name before the colon, and a speed text the line settings accept after it.
std::string CommandLineFault(const std::string& text, const quorvel::PortSpecParts& parts) {
  if (parts.PortName.empty()) return "'" + text + "' names no port before the colon";
  const std::string& speed = parts.SpeedText;
  if (speed.empty()) return "'" + text + "' gives no speed after the colon";
  quorvel::LineSettings settings;
  if (!quorvel::ParseModeText(quorvel::LineSettingsText(speed), settings))
    return "'" + speed + "' is not a speed the port can be set to";
  return std::string();
}

struct Request {
  std::optional<int> ExitCode;  // set when the program ends here, before any window
  std::string PortSpec;         // empty: start as usual, offline
  quorvel::SettingsOverrides Overrides = {};
  std::string LogPath = {};  // empty: no log at start
  bool LogAppend = false;
  bool ExitOnFail = false;
  quorvel::ScriptStart Script = {};
};

// Qt names the program only once an application object exists, and none does yet.
std::string Usage(const QCommandLineParser& parser) {
  return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("quorvel")).toStdString();
}

// The reason and where the options are told: the whole usage would bury the one line that matters.
int Refuse(std::string why) {
  if (!why.empty() && why.back() == '.') why.pop_back();
  std::fprintf(stderr, "quorvel: %s\nTry 'quorvel --help' for the options.\n", why.c_str());
  return UsageError;
}

// The argument's own bytes: a device path need not be valid text in the locale's encoding.
std::string RawArgument(const QString& argument, int argc, char** argv) {
  for (int i = argc - 1; i > 0; --i)
    if (QString::fromLocal8Bit(argv[i]) == argument) return argv[i];
  return argument.toLocal8Bit().toStdString();
}

const QCommandLineOption HelpOption({"h", "help"}, QStringLiteral("Show this help and exit."));
const QCommandLineOption VersionOption({"v", "version"}, QStringLiteral("Show the version and exit."));
const QCommandLineOption ListOption({"l", "list"},
                                    QStringLiteral("List the serial ports plugged in, as CONNECT offers them: "
                                                   "the device, its /dev/serial/by-id name and the adapter, "
                                                   "one port a line; then exit."));
const QCommandLineOption BaudOption({"b", "baud"},
                                    QStringLiteral("The speed for a PORT given without one, in bit/s "
                                                   "(default 115200)."),
                                    QStringLiteral("BAUD"));
const QCommandLineOption LogOption(QStringLiteral("log"),
                                   QStringLiteral("Log the character stream to FILE from the start, as the "
                                                  "panel's LOG does (the file is emptied first)."),
                                   QStringLiteral("FILE"));
const QCommandLineOption LogAppendOption(QStringLiteral("log-append"),
                                         QStringLiteral("With --log: write after what FILE holds instead."));
const QCommandLineOption ExitOnFailOption(QStringLiteral("exit-on-fail"),
                                          QStringLiteral("When PORT cannot be opened, end with status 1 (the "
                                                         "reason on stderr) instead of offering the prompt again."));

// "-b9600", the speed attached to its flag as picocom and tio take it, made "-b" "9600".
QStringList AttachedSpeedSplit(const QStringList& arguments) {
  QStringList out;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (i > 0 && a.size() > 2 && a.startsWith(QLatin1String("-b")) && a[2].isDigit()) {
      out << QStringLiteral("-b") << a.mid(2);
      continue;
    }
    if (a == QLatin1String("--")) {
      out << arguments.mid(i);
      break;
    }
    out << a;
  }
  return out;
}

void DescribeCommandLine(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Terminal with a graphics overlay for a small computer on a serial line.\n"
                     "Without PORT it starts offline; connect from the right-click panel.\n"
                     "\n"
                     "PORT is a name under /dev (ttyUSB0), a path (/dev/serial/by-id/...), or a network\n"
                     "port: rfc2217://HOST:TCPPORT (ser2net's telnet(rfc2217) accepter, which takes the\n"
                     "speed) or tcp://HOST:TCPPORT (plain TCP; the speed is the server's). An IPv6\n"
                     "HOST goes in brackets: rfc2217://[fe80::2%eth0]:2000.\n"
                     "BAUD is the speed in bit/s, any the adapter takes (9600, 31250, 250000, ...);\n"
                     "PORT alone connects at 115200. The line is 8 data bits, no parity, 1 stop bit.\n"
                     "After the speed and a blank, words of the mode command may follow, such as\n"
                     "'ttyUSB0:115200 octs=on rts=hs' for RTS/CTS flow control (see quorvel(1))."));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOption(HelpOption);
  parser.addOption(VersionOption);
  parser.addOption(ListOption);
  parser.addOption(BaudOption);
  parser.addOption(LogOption);
  parser.addOption(LogAppendOption);
  parser.addOption(ExitOnFailOption);
  quorvel::AddSettingsOptions(parser);
  parser.addPositionalArgument(QStringLiteral("PORT[:BAUD]"),
                               QStringLiteral("Connect at start, as if PORT:BAUD were typed at CONNECT "
                                              "(ttyUSB0, ttyUSB0:9600, /dev/ttyS0:9600, "
                                              "rfc2217://lab-pi:2000:115200)."),
                               QStringLiteral("[PORT[:BAUD]]"));
  quorvel::AddSessionOptions(parser);
  quorvel::AddScriptOptions(parser);
  AddQtOptions(parser);
}

// The plugged-in ports in columns: device, by-id names (comma-separated, "-" when none), what
// it is. udev's by-id names hold no blank or comma, so each column reads back unambiguously.
void PrintPortList() {
  const std::vector<quorvel::PluggedPort> ports = quorvel::ListLocalDevices();
  if (ports.empty()) {
    std::fputs("quorvel: no serial ports found\n", stderr);
    return;
  }
  std::vector<std::string> ids;
  size_t deviceWidth = 0, idWidth = 0;
  for (const quorvel::PluggedPort& p : ports) {
    std::string joined;
    for (const std::string& id : p.ById) joined += (joined.empty() ? "" : ",") + id;
    ids.push_back(joined.empty() ? "-" : joined);
    deviceWidth = std::max(deviceWidth, p.Device.size());
    idWidth = std::max(idWidth, ids.back().size());
  }
  for (size_t i = 0; i < ports.size(); ++i) {
    std::string line = ports[i].Device + std::string(deviceWidth - ports[i].Device.size() + 2, ' ') + ids[i];
    if (!ports[i].Description.empty()) line += std::string(idWidth - ids[i].size() + 2, ' ') + ports[i].Description;
    std::printf("%s\n", line.c_str());
  }
}

// The connect text the command line asks for: PORT:BAUD as given, or PORT with --baud's speed
// or the default one; empty with the fault when it would not be taken.
std::string PortSpecFor(const std::string& argument, const std::optional<std::string>& baud, std::string& fault) {
  if (const std::optional<quorvel::PortSpecParts> parts = quorvel::SplitPortSpec(argument)) {
    fault = baud ? "'" + argument + "' has a speed already; give it there or with --baud, not both"
                 : CommandLineFault(argument, *parts);
    return fault.empty() ? argument : std::string();
  }
  if (argument.empty()) {
    fault = "an empty PORT";
    return std::string();
  }
  const std::string text = argument + ":" + baud.value_or(DefaultSpeed);
  fault = CommandLineFault(text, {argument, baud.value_or(DefaultSpeed)});
  return fault.empty() ? text : std::string();
}

// argc counts the arguments before "--"; those after it are the script's.
Request ParseCommandLine(int argc, char** argv, const std::vector<std::string>& scriptArgs,
                         quorvel::SessionOptions& session) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  arguments = AttachedSpeedSplit(arguments);
  QCommandLineParser parser;
  DescribeCommandLine(parser);
  if (!parser.parse(arguments)) return {Refuse(parser.errorText().toStdString()), {}};
  if (parser.isSet(HelpOption)) {
    std::fputs(Usage(parser).c_str(), stdout);
    return {0, {}};
  }
  if (parser.isSet(VersionOption)) {
    std::printf("quorvel %s\n", QUORVEL_VERSION);
    return {0, {}};
  }
  if (parser.isSet(ListOption)) {
    PrintPortList();
    return {0, {}};
  }
  std::string fault;
  const quorvel::SettingsOverrides overrides = quorvel::ReadSettingsOptions(parser, fault);
  if (!fault.empty()) return {Refuse(fault), {}};
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) return {Refuse("more than one PORT given"), {}};
  quorvel::ScriptStart script;
  script.Args = scriptArgs;
  if (const std::string scriptFault = quorvel::ReadScriptOptions(parser, script); !scriptFault.empty())
    return {Refuse(scriptFault), {}};
  const std::string sessionFault = quorvel::ReadSessionOptions(parser, !positional.isEmpty(), session);
  if (!sessionFault.empty()) return {Refuse(sessionFault), {}};
  std::optional<std::string> baud;
  if (parser.isSet(BaudOption)) baud = RawArgument(parser.value(BaudOption), argc, argv);
  if (!script.Path.empty() && (session.Render || !session.ReplayPath.empty()))
    return {Refuse("--script runs against a port, not with --render or --replay"), {}};
  Request request{std::nullopt, {}, overrides};
  request.Script = script;
  if (parser.isSet(LogOption)) {
    request.LogPath = RawArgument(parser.value(LogOption), argc, argv);
    if (request.LogPath.empty()) return {Refuse("--log needs a FILE"), {}};
  }
  request.LogAppend = parser.isSet(LogAppendOption);
  if (request.LogAppend && request.LogPath.empty()) return {Refuse("--log-append needs --log FILE"), {}};
  request.ExitOnFail = parser.isSet(ExitOnFailOption);
  if (positional.isEmpty()) {
    if (baud) return {Refuse("--baud needs a PORT to connect to"), {}};
    if (request.ExitOnFail) return {Refuse("--exit-on-fail needs a PORT to connect to"), {}};
    return request;
  }
  request.PortSpec = PortSpecFor(RawArgument(positional.front(), argc, argv), baud, fault);
  if (!fault.empty()) return {Refuse(fault), {}};
  return request;
}

// Qt's messages while the application object starts: kept back, so that a missing display ends
// the program with one line of ours instead of Qt's advice to reinstall, and passed on as they
// were once Qt is up.
struct StartMessage {
  QtMsgType Type;
  std::string Category;
  QString Text;
};
std::vector<StartMessage> StartMessages;

[[noreturn]] void NoDisplay() {
  // A plugin that is not there at all is a different mistake from a display that does not answer.
  bool loadFailed = false;
  QString missing;
  for (const StartMessage& m : StartMessages) {
    if (m.Text.startsWith(QLatin1String("Could not load the Qt platform plugin"))) loadFailed = true;
    else if (m.Text.startsWith(QLatin1String("Could not find the Qt platform plugin")) && missing.isEmpty())
      missing = m.Text.section(QLatin1Char('"'), 1, 1);
  }
  if (!loadFailed && !missing.isEmpty())
    std::fprintf(stderr, "quorvel: Qt has no platform plugin \"%s\" (asked for by QT_QPA_PLATFORM or -platform)\n",
                 missing.toLocal8Bit().constData());
  else
    std::fputs(
        "quorvel: cannot open a display: Quorvel is a desktop program; run it in a graphical session, or use "
        "--render\n",
        stderr);
  std::fflush(stderr);
  std::_Exit(NoDisplayStatus);
}

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) NoDisplay();
  StartMessages.push_back({type, context.category != nullptr ? context.category : "", text});
}

// Only a fatal message while the platform plugin loads ends the program; any other goes out.
void ReleaseStartMessages() {
  qInstallMessageHandler(nullptr);
  for (const StartMessage& m : StartMessages)
    qt_message_output(m.Type, QMessageLogContext(nullptr, 0, nullptr, m.Category.c_str()), m.Text);
  StartMessages.clear();
}

}  // namespace

int main(int argc, char** argv) {
  quorvel::AttachParentConsole();
  quorvel::IgnoreWriteSignals();
  // The command line is read before Qt starts, so --help and mistakes need no display.
  QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
  quorvel::SessionOptions session;
  // What follows "--" is the script's, kept from Qt's own reading of the command line too.
  std::vector<std::string> scriptArgs;
  int ownArgc = argc;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--") {
      scriptArgs.assign(argv + i + 1, argv + argc);
      ownArgc = i;
      break;
    }
  const Request request = ParseCommandLine(ownArgc, argv, scriptArgs, session);
  if (request.ExitCode) return *request.ExitCode;
  if (!request.Script.Path.empty() && !quorvel::ScriptingAvailable()) {
    std::fputs("quorvel: --script: this Quorvel was built without Lua 5.4, so it runs no scripts\n", stderr);
    return 1;
  }
  if (const std::optional<int> status = quorvel::RunWithoutWindow(session)) return *status;

  quorvel::InstallShutdownSignals();
  // Every widget is laid out in cell pixels: a whole device-pixel ratio keeps each of them a
  // square of device pixels, so the cells, the cursor mark and the text view stay crisp and aligned.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  // Over MIT-SHM the X backing store waits for a server round trip before it repaints a spot it
  // sent last time, as the status line's times do ten times a second: two more wake-ups each,
  // and a round trip before a key's echo shows. The picture is small enough to go by the socket.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  // A headless script draws the same window on Qt's offscreen platform.
  if (request.Script.Headless) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(HoldStartMessage);
  QApplication app(ownArgc, argv);
  // Headless, what Qt notes of the session it finds (no runtime folder, no fonts) would mix with
  // the script's own lines on standard error.
  if (request.Script.Headless) StartMessages.clear();
  ReleaseStartMessages();
  quorvel::LoadProgramFonts();
  if (request.Script.Headless) qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quorvel.Quorvel"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvel")));
  quorvel::TForm2 Form2;
  quorvel::TForm1 Form1(Form2);
  quorvel::ShutdownSignals endingSignals(Form1);
  // The stored settings, with the command line's over them for this run.
  quorvel::SettingsStore store;
  const quorvel::UserSettings stored = store.Load();
  quorvel::UserSettings effective = stored;
  request.Overrides.ApplyTo(effective);
  Form1.UseSettings(effective, &store, stored);
  if (!request.LogPath.empty() && !quorvel::StartLog(Form1.State(), request.LogPath, request.LogAppend)) {
    std::fprintf(stderr, "quorvel: cannot write the log '%s'\n", request.LogPath.c_str());
    return 1;
  }
  if (!quorvel::StartSession(Form1, session)) return 1;
  Form1.show();
  if (!request.Script.Path.empty()) {
    // The script connects to PORT itself, so a failure ends it instead of opening the prompt.
    quorvel::ScriptSession script(Form1, request.Script, request.PortSpec);
    QTimer::singleShot(0, &Form1, [&script] { script.Start(); });
    app.exec();
    const int signo = quorvel::CaughtShutdownSignal();
    return signo != 0 ? 128 + signo : script.EndStatus();
  }
  // Once the loop runs, so the window is up and the prompt or a message can show over it.
  if (!request.PortSpec.empty())
    QTimer::singleShot(0, &Form1, [&Form1, &request] {
      quorvel::ConnectFromCommandLine(Form1, request.PortSpec, stderr, request.ExitOnFail);
    });
  const int result = app.exec();
  // Ended by a signal, after the orderly close: the status a shell expects for it.
  const int signo = quorvel::CaughtShutdownSignal();
  return signo != 0 ? 128 + signo : result;
}
