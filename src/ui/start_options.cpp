// SPDX-License-Identifier: MIT
// The command line's flags for the settings.
#include "ui/start_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace quorvel {

namespace {

// Defines the command line flags and reads them into SettingsOverrides and ScriptStart. The Add
// functions must run before the parser parses, the Read functions after it; both use the same
// option objects, so the names agree. A setting whose flag was not given stays empty in
// SettingsOverrides, and ApplyTo then leaves the stored value alone. Refused values come back as a
// text for the caller to show.
const QCommandLineOption ReconnectOption(QStringLiteral("reconnect"),
                                         QStringLiteral("When the port goes away (a board reset or unplugged, the "
                                                        "server closed), wait for it and reconnect."));
const QCommandLineOption NewlineOption(QStringLiteral("newline-mode"),
                                       QStringLiteral("A received LF also returns to column 1."));
// The third argument names a value, and that is what makes the parser expect one after the flag.
const QCommandLineOption EnterOption(QStringLiteral("enter"),
                                     QStringLiteral("What Enter sends: cr (the default), lf or crlf."),
                                     QStringLiteral("cr|lf|crlf"));
const QCommandLineOption EchoOption(QStringLiteral("local-echo"),
                                    QStringLiteral("Show typed characters on the screen while online."));
const QCommandLineOption ScrollbackOption(QStringLiteral("scrollback"),
                                          QStringLiteral("Keep N lines that scrolled off the top."),
                                          QStringLiteral("N"));

const QCommandLineOption TimesOption(QStringLiteral("timestamps"),
                                     QStringLiteral("The text view starts each line with the time its first "
                                                    "character arrived: the time of day, or the time since the "
                                                    "line before when Alt+S chose that."));
const QCommandLineOption LogTimesOption(QStringLiteral("log-timestamps"),
                                        QStringLiteral("A log also writes NAME.timestamped.EXT beside it, each line "
                                                       "starting with its arrival time; the log stays byte for byte."));

// The on/off flags: each has its --no- form, so a script can switch off what the settings switch on.
struct Switch {
  const QCommandLineOption* On;
  // A pointer to a member lets one loop fill different fields: for the NewlineOption row,
  // o.*s.Field is o.NewlineMode.
  std::optional<bool> SettingsOverrides::*Field;
};
// --timestamps is missing here because its field holds a TimeColumn, not a bool; it is added and
// read separately. A new row also needs its option in the list of AddSettingsOptions and a line in
// ApplyTo.
const Switch Switches[] = {{&ReconnectOption, &SettingsOverrides::Reconnect},
                           {&NewlineOption, &SettingsOverrides::NewlineMode},
                           {&EchoOption, &SettingsOverrides::LocalEcho},
                           {&LogTimesOption, &SettingsOverrides::LogTimestamps}};

// Used both to register the --no- form and to look for it, so the two spellings cannot drift
// apart.
QString NoName(const QCommandLineOption& on) { return QStringLiteral("no-") + on.names().constFirst(); }

QCommandLineOption NoOption(const QCommandLineOption& on) {
  return QCommandLineOption(NoName(on),
                            QStringLiteral("Not --%1, whatever the settings say.").arg(on.names().constFirst()));
}

// Of a flag and its --no- form, the last given; nothing when neither is.
std::optional<bool> LastOf(const QCommandLineParser& parser, const QCommandLineOption& on) {
  std::optional<bool> value;
  const QString name = on.names().constFirst(), no = NoName(on);
  // optionNames keeps the order of the command line, repeats included: --reconnect --no-reconnect
  // sets true, then false, and false is returned.
  for (const QString& given : parser.optionNames()) {
    if (given == name) value = true;
    else if (given == no) value = false;
  }
  return value;
}

}  // namespace

// Each test asks whether a flag was given, not what it says: after --no-reconnect, Reconnect holds
// false and still overrides a stored true.
void SettingsOverrides::ApplyTo(UserSettings& s) const {
  if (Reconnect) s.Reconnect = *Reconnect;
  if (NewlineMode) s.NewlineMode = *NewlineMode;
  if (Enter) s.Enter = *Enter;
  if (LocalEcho) s.LocalEcho = *LocalEcho;
  if (Scrollback) s.Scrollback = *Scrollback;
  // On keeps the kind of column the settings chose, if they chose one.
  if (Times) s.Times = *Times == TimeColumn::Off || s.Times == TimeColumn::Off ? *Times : s.Times;
  if (LogTimestamps) s.LogTimestamps = *LogTimestamps;
}

void AddSettingsOptions(QCommandLineParser& parser) {
  for (const QCommandLineOption* option :
       {&ReconnectOption, &NewlineOption, &EnterOption, &EchoOption, &ScrollbackOption, &TimesOption, &LogTimesOption})
    parser.addOption(*option);
  for (const Switch& s : Switches) parser.addOption(NoOption(*s.On));
  parser.addOption(NoOption(TimesOption));
}

// A refused value leaves its field empty and the rest is still read, so the caller has to look at
// fault. When both --enter and --scrollback are refused, the text is the one for --scrollback.
SettingsOverrides ReadSettingsOptions(const QCommandLineParser& parser, std::string& fault) {
  SettingsOverrides o;
  fault.clear();
  for (const Switch& s : Switches) o.*s.Field = LastOf(parser, *s.On);
  // Wall is only a starting point: ApplyTo uses it when the settings say Off, but keeps a stored
  // SincePrevious. Off from --no-timestamps always wins.
  if (const std::optional<bool> times = LastOf(parser, TimesOption))
    o.Times = *times ? TimeColumn::Wall : TimeColumn::Off;
  if (parser.isSet(EnterOption)) {
    const std::string name = parser.value(EnterOption).toStdString();
    o.Enter = EnterFromName(name);
    if (!o.Enter) fault = "--enter takes cr, lf or crlf, not '" + name + "'";
  }
  if (parser.isSet(ScrollbackOption)) {
    bool ok = false;
    const QString text = parser.value(ScrollbackOption);
    // toInt returns 0 for text that is no number or does not fit an int. As 0 is a permitted
    // count, only ok tells "abc" from a real 0.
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

// script.Args must be filled before the call, as it is only checked here. Path keeps what the
// caller put there when --script is absent, while Headless and Unsafe are always overwritten.
std::string ReadScriptOptions(const QCommandLineParser& parser, ScriptStart& script) {
  if (parser.isSet(ScriptOption)) script.Path = parser.value(ScriptOption).toLocal8Bit().toStdString();
  script.Headless = parser.isSet(HeadlessOption);
  script.Unsafe = parser.isSet(UnsafeOption);
  // An empty Path means no script, also when --script was given an empty value. The flags and
  // arguments that need one are then refused, and the first that applies is reported.
  if (script.Path.empty()) {
    if (script.Headless) return "--headless runs a --script";
    if (script.Unsafe) return "--script-unsafe goes with a --script";
    if (!script.Args.empty()) return "the arguments after -- are for a --script";
  }
  return {};
}

}  // namespace quorvel
