// SPDX-License-Identifier: MIT
// The command line's flags for the settings.
#include "ui/start_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace quorvel {

namespace {

const QCommandLineOption ReconnectOption(QStringLiteral("reconnect"),
                                         QStringLiteral("When the port goes away (a board reset or unplugged, the "
                                                        "server closed), wait for it and reconnect."));
const QCommandLineOption NewlineOption(QStringLiteral("newline-mode"),
                                       QStringLiteral("A received LF also returns to column 1."));
const QCommandLineOption EnterOption(QStringLiteral("enter"),
                                     QStringLiteral("What Enter sends: cr (the default), lf or crlf."),
                                     QStringLiteral("cr|lf|crlf"));
const QCommandLineOption EchoOption(QStringLiteral("local-echo"),
                                    QStringLiteral("Show typed characters on the screen while online."));
const QCommandLineOption ScrollbackOption(QStringLiteral("scrollback"),
                                          QStringLiteral("Keep N lines that scrolled off the top."),
                                          QStringLiteral("N"));

}  // namespace

void SettingsOverrides::ApplyTo(UserSettings& s) const {
  if (Reconnect) s.Reconnect = *Reconnect;
  if (NewlineMode) s.NewlineMode = *NewlineMode;
  if (Enter) s.Enter = *Enter;
  if (LocalEcho) s.LocalEcho = *LocalEcho;
  if (Scrollback) s.Scrollback = *Scrollback;
}

void AddSettingsOptions(QCommandLineParser& parser) {
  for (const QCommandLineOption* option :
       {&ReconnectOption, &NewlineOption, &EnterOption, &EchoOption, &ScrollbackOption})
    parser.addOption(*option);
}

SettingsOverrides ReadSettingsOptions(const QCommandLineParser& parser, std::string& fault) {
  SettingsOverrides o;
  fault.clear();
  if (parser.isSet(ReconnectOption)) o.Reconnect = true;
  if (parser.isSet(NewlineOption)) o.NewlineMode = true;
  if (parser.isSet(EchoOption)) o.LocalEcho = true;
  if (parser.isSet(EnterOption)) {
    const std::string name = parser.value(EnterOption).toStdString();
    o.Enter = EnterFromName(name);
    if (!o.Enter) fault = "--enter takes cr, lf or crlf, not '" + name + "'";
  }
  if (parser.isSet(ScrollbackOption)) {
    bool ok = false;
    const QString text = parser.value(ScrollbackOption);
    const int lines = text.toInt(&ok);
    if (ok && lines >= 0 && lines <= ScrollbackLimit) o.Scrollback = lines;
    else
      fault = "--scrollback takes a number of lines from 0 to " + std::to_string(ScrollbackLimit) + ", not '" +
              text.toStdString() + "'";
  }
  return o;
}

namespace {

const QCommandLineOption ScriptOption(QStringLiteral("script"),
                                      QStringLiteral("Run the Lua script FILE against the board (see quorvel(1)): "
                                                     "the program ends with its status. Arguments after -- "
                                                     "are the script's arg[1..]."),
                                      QStringLiteral("FILE"));
const QCommandLineOption HeadlessOption(QStringLiteral("headless"),
                                        QStringLiteral("With --script: no display, the window drawn offscreen."));
const QCommandLineOption UnsafeOption(QStringLiteral("script-unsafe"),
                                      QStringLiteral("With --script: let the script run programs (os.execute, "
                                                     "io.popen) and load modules and files."));

}  // namespace

void AddScriptOptions(QCommandLineParser& parser) {
  for (const QCommandLineOption* option : {&ScriptOption, &HeadlessOption, &UnsafeOption}) parser.addOption(*option);
}

std::string ReadScriptOptions(const QCommandLineParser& parser, ScriptStart& script) {
  if (parser.isSet(ScriptOption)) script.Path = parser.value(ScriptOption).toLocal8Bit().toStdString();
  script.Headless = parser.isSet(HeadlessOption);
  script.Unsafe = parser.isSet(UnsafeOption);
  if (script.Path.empty()) {
    if (script.Headless) return "--headless runs a --script";
    if (script.Unsafe) return "--script-unsafe goes with a --script";
    if (!script.Args.empty()) return "the arguments after -- are for a --script";
  }
  return {};
}

}  // namespace quorvel
