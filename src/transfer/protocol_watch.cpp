// SPDX-License-Identifier: MIT
// What the relay knows of the protocol lrzsz speaks: where it truly ends, when data moves.
#include "transfer/protocol_watch.h"

namespace quorvel {
namespace {

constexpr uint8_t Soh = 0x01;
constexpr uint8_t Stx = 0x02;
constexpr uint8_t Eot = 0x04;
constexpr uint8_t Ack = 0x06;
constexpr uint8_t Nak = 0x15;
constexpr uint8_t Can = 0x18;
constexpr uint8_t Zdle = 0x18;
constexpr uint8_t Xon = 0x11;
constexpr int ZFin = 8;
constexpr int ZData = 10;

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint16_t Crc16(const uint8_t* bytes, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

uint32_t Crc32(const uint8_t* bytes, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int b = 0; b < 8; ++b) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// "**" ZDLE 'B' and 14 hex digits; '*' ZDLE 'A' (CRC-16) or 'C' (CRC-32) and the escaped bytes.
// Data that happens to look like a header's start fails its CRC.
int ProtocolWatch::Headers::Feed(uint8_t c) {
  switch (Stage) {
    case 0:
      if (c == '*') Stage = 1;
      return -1;
    case 1:
      if (c == Zdle) Stage = 2;
      else if (c != '*') Stage = 0;
      return -1;
    case 2:
      Count = 0;
      Escape = HalfByte = false;
      if (c == 'B') Stage = 3, Want = 7;
      else if (c == 'A') Stage = 4, Want = 7;
      else if (c == 'C') Stage = 5, Want = 9;
      else Stage = c == '*' ? 1 : 0;
      return -1;
    case 3: {
      const int v = HexValue(c);
      if (v < 0) {
        Stage = c == '*' ? 1 : 0;
        return -1;
      }
      if (!HalfByte) {
        Nibble = static_cast<uint8_t>(v);
        HalfByte = true;
        return -1;
      }
      HalfByte = false;
      Bytes[Count++] = static_cast<uint8_t>(Nibble << 4 | v);
      break;
    }
    default:
      if (!Escape && c == Zdle) {
        Escape = true;
        return -1;
      }
      if (Escape) c = c == 'l' ? 0x7F : c == 'm' ? 0xFF : static_cast<uint8_t>(c ^ 0x40);
      Escape = false;
      Bytes[Count++] = c;
      break;
  }
  if (Count < Want) return -1;
  const int kind = Stage;
  Stage = 0;
  if (kind == 5) {
    const uint32_t sent = Bytes[5] | Bytes[6] << 8 | Bytes[7] << 16 | static_cast<uint32_t>(Bytes[8]) << 24;
    return Crc32(Bytes, 5) == sent ? Bytes[0] : -1;
  }
  return Crc16(Bytes, 5) == (Bytes[5] << 8 | Bytes[6]) ? Bytes[0] : -1;
}

namespace {

// Where a hex header of the type starts at the end of recent (only its line end and XON after
// it), or npos.
size_t TrailingHexHeader(std::string_view recent, std::string_view start, int wanted) {
  const size_t at = recent.rfind(start);
  if (at == std::string_view::npos) return at;
  ProtocolWatch::Headers h;
  size_t i = at;
  int type = -1;
  while (i < recent.size() && type < 0) type = h.Feed(static_cast<uint8_t>(recent[i++]));
  if (type != wanted) return std::string_view::npos;
  for (; i < recent.size(); ++i)
    if (const char c = recent[i]; c != '\r' && c != '\n' && c != '\x8a' && c != '\x11') return std::string_view::npos;
  return at;
}

}  // namespace

bool EndsWithZmodemOffer(std::string_view recent) {
  return TrailingHexHeader(recent,
                           "**\x18"
                           "B00",
                           0) != std::string_view::npos;
}

std::string TrailingRequest(WatchFamily family, std::string_view recent) {
  if (family == WatchFamily::Zmodem) {
    const size_t at = TrailingHexHeader(recent,
                                        "**\x18"
                                        "B01",
                                        1);
    return at == std::string_view::npos ? std::string() : std::string(recent.substr(at));
  }
  if (recent.empty()) return std::string();
  const char last = recent.back();
  if (last == static_cast<char>(Nak)) return std::string(1, last);
  if (last != 'C') return std::string();
  // A 'C' that ends a word is text; the receiver's stands alone, or after its own requests.
  size_t i = recent.size() - 1;
  while (i > 0 && (recent[i - 1] == 'C' || recent[i - 1] == static_cast<char>(Nak))) --i;
  if (i > 0 && recent[i - 1] != '\r' && recent[i - 1] != '\n') return std::string();
  return std::string(1, last);
}

ProtocolWatch::BlockEvent ProtocolWatch::Scan(Blocks& b, uint8_t c) {
  if (b.Size == 0) {
    if (c == Soh || c == Stx) {
      b.Size = size_t{3} + (c == Soh ? 128u : 1024u) + (crc_ ? 2u : 1u);
      b.At = 1;
      blocksSeen_ = true;
      return BlockEvent::Start;
    }
    return c == Eot ? BlockEvent::Eot : BlockEvent::None;
  }
  ++b.At;
  if (b.At == 2) b.Number = c;
  if (b.At == 4) b.FirstZero = c == 0;
  if (b.At < b.Size) return BlockEvent::None;
  b.Size = b.At = 0;
  return BlockEvent::End;
}

void ProtocolWatch::End() {
  ended_ = true;
  awaitingLast_ = false;
  holding_ = false;
}

// The receiver's requests before the first block say which check the blocks carry.
bool ProtocolWatch::TakesFromPeer(uint8_t c) {
  if (family_ == WatchFamily::Zmodem) {
    if (ended_) {
      if (finTail_ > 0 && (c == '\r' || c == '\n' || c == 0x8A || c == Xon)) {
        --finTail_;
        return true;
      }
      finTail_ = 0;
      return false;
    }
    if (awaitingLast_) {
      if (c == 'O') {
        if (++ohs_ == 2) End();
        return true;
      }
      if (ohs_ > 0 || c != '*') {
        // The sender ended without its "OO" (lost on the way): the rest is its side's.
        if (ohs_ == 0) supplied_ = "OO";
        End();
        return false;
      }
      awaitingLast_ = false;  // the sender's ZFIN again: it missed ours
    }
    const int type = inHeaders_.Feed(c);
    if (type == ZData) dataStarted_ = true;
    if (type == ZFin) {
      if (childSends_ && finFromChild_) {
        End();
        finTail_ = 3;
      } else if (!childSends_) {
        finFromPeer_ = true;
      }
    }
    return true;
  }
  if (ended_) return false;
  if (childSends_) {
    if (!blocksSeen_ && (c == 'C' || c == Nak)) crc_ = c == 'C';
    if (!awaitingLast_) return true;
    if (c == Ack) {
      End();
      outputClosed_ = true;
      return true;
    }
    if (c == Nak || c == 'C' || c == Can) return true;
    // Not an answer: the receiver has ended and its side speaks; its ACK was lost.
    supplied_ = std::string(1, static_cast<char>(Ack));
    End();
    outputClosed_ = true;
    return false;
  }
  if (holding_) return false;
  switch (Scan(in_, c)) {
    case BlockEvent::Start:
      if (family_ == WatchFamily::Xmodem || inFile_) dataStarted_ = true;
      break;
    case BlockEvent::End:
      if (family_ == WatchFamily::Ymodem && !inFile_) {
        if (in_.FirstZero) End();  // the empty header: the batch is over
        else inFile_ = true;
      }
      break;
    case BlockEvent::Eot:
      // Nothing more until the child has answered it: bytes right behind an EOT would make it
      // take the EOT for noise.
      holding_ = true;
      break;
    case BlockEvent::None: break;
  }
  return true;
}

void ProtocolWatch::SeenFromChild(uint8_t c) {
  if (c == Can) {
    if (lastOut_ == Can) cancelTail_ = true;
  } else if (c != '\b' || !cancelTail_) {
    cancelTail_ = false;
  }
  lastOut_ = c;
  if (family_ == WatchFamily::Zmodem) {
    const int type = outHeaders_.Feed(c);
    if (type == ZData) dataStarted_ = true;
    if (childSends_) {
      if (type == ZFin) finFromChild_ = true;
      if (ended_ && c == 'O' && ++ohs_ == 2) outputClosed_ = true;
    } else if (type == ZFin && finFromPeer_) {
      awaitingLast_ = true;
    }
    return;
  }
  if (childSends_) {
    switch (Scan(out_, c)) {
      case BlockEvent::Start:
        if (family_ == WatchFamily::Xmodem || inFile_) dataStarted_ = true;
        break;
      case BlockEvent::End:
        if (family_ == WatchFamily::Ymodem && !inFile_) {
          if (out_.FirstZero) awaitingLast_ = true;
          else inFile_ = true;
        }
        break;
      case BlockEvent::Eot:
        if (family_ == WatchFamily::Xmodem) awaitingLast_ = true;
        else inFile_ = false;
        break;
      case BlockEvent::None: break;
    }
    return;
  }
  if (!blocksSeen_ && (c == 'C' || c == Nak)) crc_ = c == 'C';
  // A receiver asking again has dropped what it had of a block: the sender starts it anew.
  if (c == Nak) in_.Size = in_.At = 0;
  if (ended_) {
    if (c == Ack) outputClosed_ = true;  // its answer to the last block is the last byte
    return;
  }
  if (holding_ && (c == Ack || c == Nak || c == 'C')) {
    holding_ = false;
    if (c == Ack && family_ == WatchFamily::Xmodem) {
      End();
      outputClosed_ = true;
    } else if (c == Ack) {
      inFile_ = false;
    }
  }
}

size_t ProtocolWatch::FromPeer(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && TakesFromPeer(static_cast<uint8_t>(bytes[i]))) ++i;
  return i;
}

size_t ProtocolWatch::FromChild(std::string_view bytes) {
  // rz's words after the sender's "OO" (its ZFIN again) would reach the board's shell.
  if (family_ == WatchFamily::Zmodem && !childSends_ && ended_) outputClosed_ = true;
  size_t i = 0;
  while (i < bytes.size() && !outputClosed_) SeenFromChild(static_cast<uint8_t>(bytes[i++]));
  return i;
}

std::string ProtocolWatch::GiveUpWaiting() {
  if (!AwaitingLast()) return std::string();
  const bool zmodem = family_ == WatchFamily::Zmodem;
  std::string answer = zmodem ? std::string(ohs_ == 0 ? "OO" : "O") : std::string(1, static_cast<char>(Ack));
  End();
  if (!zmodem) outputClosed_ = true;
  return answer;
}

}  // namespace quorvel
