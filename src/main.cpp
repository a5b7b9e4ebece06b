// Quorvel: the command line, the main window with its hidden command window, and the message loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "io/serial/posix_serial.h"
#include "os/process_signals.h"
#include "serial/connect_text.h"
#include "serial/serial_port.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/shutdown_signals.h"
#include "ui/start_options.h"
#include "ui/user_settings.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

namespace {

constexpr int UsageError = 2;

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

// Why a PORT:BAUD text would not be taken at the connect prompt, or empty when it would be:
// it needs a colon, a port name before it, and a speed text the line settings accept.
std::string PortSpecFault(const std::string& text) {
  const std::optional<quorvel::PortSpecParts> parts = quorvel::SplitPortSpec(text);
  if (!parts) return "'" + text + "' is not PORT:BAUD";
  if (parts->Port.empty()) return "'" + text + "' names no port before the colon";
  const std::string& speed = parts->Speed;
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
};

// Qt names the program only once an application object exists, and none does yet.
std::string Usage(const QCommandLineParser& parser) {
  return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("quorvel")).toStdString();
}

int Refuse(const QCommandLineParser& parser, std::string why) {
  if (!why.empty() && why.back() == '.') why.pop_back();
  std::fprintf(stderr, "quorvel: %s\n%s", why.c_str(), Usage(parser).c_str());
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

void DescribeCommandLine(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Terminal with a graphics overlay for a small computer on a serial line.\n"
                     "Without PORT:BAUD it starts offline; connect from the right-click panel."));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOption(HelpOption);
  parser.addOption(VersionOption);
  quorvel::AddSettingsOptions(parser);
  parser.addPositionalArgument(QStringLiteral("PORT:BAUD"),
                               QStringLiteral("Connect at start, as if typed at CONNECT "
                                              "(for instance ttyUSB0:115200 or /dev/ttyS0:9600)."),
                               QStringLiteral("[PORT:BAUD]"));
  AddQtOptions(parser);
}

Request ParseCommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  DescribeCommandLine(parser);
  if (!parser.parse(arguments)) return {Refuse(parser, parser.errorText().toStdString()), {}};
  if (parser.isSet(HelpOption)) {
    std::fputs(Usage(parser).c_str(), stdout);
    return {0, {}};
  }
  if (parser.isSet(VersionOption)) {
    std::printf("quorvel %s\n", QUORVEL_VERSION);
    return {0, {}};
  }
  std::string fault;
  const quorvel::SettingsOverrides overrides = quorvel::ReadSettingsOptions(parser, fault);
  if (!fault.empty()) return {Refuse(parser, fault), {}};
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) return {Refuse(parser, "more than one PORT:BAUD given"), {}};
  if (positional.isEmpty()) return {std::nullopt, {}, overrides};
  const std::string portSpec = RawArgument(positional.front(), argc, argv);
  fault = PortSpecFault(portSpec);
  if (!fault.empty()) return {Refuse(parser, fault), {}};
  return {std::nullopt, portSpec, overrides};
}

}  // namespace

int main(int argc, char** argv) {
  quorvel::IgnoreWriteSignals();
  // The command line is read before Qt starts, so --help and mistakes need no display.
  QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
  const Request request = ParseCommandLine(argc, argv);
  if (request.ExitCode) return *request.ExitCode;

  quorvel::InstallShutdownSignals();
  // A write to a closed pipe or socket is a failed write, never the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Every widget is laid out in cell pixels: a whole device-pixel ratio keeps each of them a
  // square of device pixels, so the cells, the cursor mark and the text view stay crisp and aligned.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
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
  Form1.show();
  // Once the loop runs, so the window is up and the prompt or a message can show over it.
  if (!request.PortSpec.empty())
    QTimer::singleShot(0, &Form1, [&Form1, &request] { Form1.ConnectWithText(request.PortSpec); });
  const int result = app.exec();
  // Ended by a signal, after the orderly close: the status a shell expects for it.
  const int signo = quorvel::CaughtShutdownSignal();
  return signo != 0 ? 128 + signo : result;
}
