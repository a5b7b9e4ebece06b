// PLACEHOLDER: replaced by the engine within the hour.
#include "engine/receive_pipeline.h"
namespace quorvel {
void FeedByte(TerminalState&, uint8_t) {}
}  // namespace quorvel
