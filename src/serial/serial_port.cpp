// PLACEHOLDER until the serial port lands.
#include "serial/serial_port.h"

namespace quorvel {

bool WritePort(TerminalState&, const std::string&) { return false; }
bool ReadPort(TerminalState&, std::string&) { return false; }
void ClosePort(TerminalState& st) { st.Online = false; }

}  // namespace quorvel
