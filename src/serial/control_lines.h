// SPDX-License-Identifier: MIT
// The modem lines of the open port: DTR and RTS raised, lowered and pulsed from the keys, the
// input lines (CTS, DSR, DCD, RI) looked at on the ticks while they are shown, and the speed and
// framing changed without closing the port.
#pragma once

#include <string>

#include "engine/terminal_state.h"

namespace quorvel {

enum class OutputLine : uint8_t { Dtr, Rts };

// How long a pulse holds its line low: long enough to reset an auto-reset board.
inline constexpr uint32_t PulseMs = 100;
// The input lines are looked at no more often than this while the ticks run.
inline constexpr uint32_t ModemLookMs = 20;
// How long a speed change waits for the bytes written before it to leave the driver.
inline constexpr int64_t ChangePatienceMs = 2000;

// Sets the line's level on the open port; false when offline or the port refused (no such line).
// A pulse under way on that line ends.
bool SetOutputLine(TerminalState& st, OutputLine line, bool on);
bool ToggleOutputLine(TerminalState& st, OutputLine line);
// Lowers the line now and raises it PulseMs later, on the tick that finds the time gone (never
// a sleep). A second pulse during one starts the time again.
bool PulseOutputLine(TerminalState& st, OutputLine line);
bool PulseRunning(const TerminalState& st);

// A tick's part: ends a pulse whose time is up, and, while the input lines are watched and the
// port is open, looks at them once ModemLookMs has passed since the last look. True when what
// the lines show changed.
bool AdvanceModemLines(TerminalState& st);
// The levels the open port was given (its settings' DTR and RTS), once it opened.
void ModemLinesOpened(TerminalState& st);

// A change of speed or framing on the open port, from a text the connect prompt takes: the
// speed text alone ("115200", "9600,e,7,1", "baud=19200 parity=e") or a connect text naming the
// port that is open ("ttyUSB0:115200"). DTR and RTS keep their levels. Empty when it started
// (a network port's goes on in the ticks, AdvanceLineChange), else why not.
std::string StartLineChange(TerminalState& st, const std::string& text);
// A change under way goes on: the bytes written before it leave at the old speed first (waited
// for on the ticks, up to ChangePatienceMs), then the settings go. Its failure is shown as the
// open's are, and the port stays open.
void AdvanceLineChange(TerminalState& st);
bool LineChangeRunning(const TerminalState& st);

}  // namespace quorvel
