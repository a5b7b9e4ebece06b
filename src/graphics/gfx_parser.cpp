// PLACEHOLDER until the graphics stage lands: passes every byte through.
#include "graphics/gfx_parser.h"

namespace quorvel {

std::string GfxFilter(TerminalState&, uint8_t b) { return std::string(1, static_cast<char>(b)); }

}  // namespace quorvel
