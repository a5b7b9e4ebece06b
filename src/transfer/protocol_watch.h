// SPDX-License-Identifier: MIT
// What the relay knows of the protocol lrzsz speaks: where the protocol truly ends on each side
// (XMODEM's last ACK, YMODEM's empty header, ZMODEM's ZFIN and "OO"), when the first data
// moves, and where a cancel lands. It reads the bytes as they pass and never changes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

enum class WatchFamily { Xmodem, Ymodem, Zmodem };

class ProtocolWatch {
 public:
  ProtocolWatch(WatchFamily family, bool childSends) : family_(family), childSends_(childSends) {}

  // Of these bytes from the peer, how many the child may have now, from the front. The rest
  // wait for the child's answer (Holding) or came after the protocol's end (Ended); a peer that
  // left before its last answer leaves that answer in Supplied().
  size_t FromPeer(std::string_view bytes);
  // Of the child's output, how many go to the peer; nothing after the protocol's end does.
  size_t FromChild(std::string_view bytes);

  WatchFamily Family() const { return family_; }
  bool Holding() const { return holding_; }
  bool Ended() const { return ended_; }
  // The child waits for the peer's last answer, which a peer that ended may never send.
  bool AwaitingLast() const { return awaitingLast_ && !ended_; }
  // The answer the child waits for, once the peer has gone quiet or left: ends the protocol.
  std::string GiveUpWaiting();
  // What the relay owes the child because the peer left without its last answer.
  std::string TakeSupplied() { return std::move(supplied_); }
  bool DataStarted() const { return dataStarted_; }
  // Bytes still due in the block the child's output stopped in, so a cancel after them lands at
  // a block's start, where a receiver reads it.
  size_t BlockRemainder() const { return childSends_ && family_ != WatchFamily::Zmodem ? out_.Remaining() : 0; }
  // The child's output ended with a cancel (CAN CAN, then the backspaces that erase it).
  bool OutputEndsWithCancel() const { return cancelTail_; }

  // One side's XMODEM/YMODEM blocks: SOH or STX, number, complement, data, check.
  struct Blocks {
    size_t Size = 0;  // of the block under way, 0 between blocks
    size_t At = 0;
    uint8_t Number = 0;
    bool FirstZero = false;  // its first data byte is 0 (an empty YMODEM header)
    size_t Remaining() const { return Size - At; }
  };
  // One side's ZMODEM headers, hex or binary, each checked by its CRC.
  struct Headers {
    int Stage = 0;  // 0 idle, 1 after '*', 2 after ZDLE, 3 hex, 4 binary 16, 5 binary 32
    bool Escape = false;
    uint8_t Bytes[9] = {};
    size_t Count = 0;
    size_t Want = 0;
    uint8_t Nibble = 0;
    bool HalfByte = false;
    // The type of a header that ended with this byte, or -1.
    int Feed(uint8_t c);
  };

 private:
  enum class BlockEvent { None, Start, End, Eot };
  BlockEvent Scan(Blocks& b, uint8_t c);
  bool TakesFromPeer(uint8_t c);
  void SeenFromChild(uint8_t c);
  void End();

  WatchFamily family_;
  bool childSends_;
  bool crc_ = true;  // XMODEM's check: a CRC after 'C', a sum after NAK
  bool blocksSeen_ = false;
  bool inFile_ = false;  // YMODEM: between a file's header and its EOT
  bool holding_ = false;
  bool ended_ = false;
  bool awaitingLast_ = false;
  bool outputClosed_ = false;
  bool finFromPeer_ = false;
  bool finFromChild_ = false;
  int ohs_ = 0;      // "OO" bytes seen
  int finTail_ = 0;  // CR, LF, XON after a ZFIN that still belong to it
  bool dataStarted_ = false;
  bool cancelTail_ = false;
  uint8_t lastOut_ = 0;
  Blocks in_, out_;
  Headers inHeaders_, outHeaders_;
  std::string supplied_;
};

// A receiver's request at the very end of what the terminal read before a send started: a 'C'
// or NAK on a line of its own (XMODEM, YMODEM), a ZRINIT header (ZMODEM); empty when none.
std::string TrailingRequest(WatchFamily family, std::string_view recent);

// A ZMODEM sender's opening, a ZRQINIT header (with its CRC right), at the very end of what the
// terminal read: the board has started "sz" and waits for a receiver.
bool EndsWithZmodemOffer(std::string_view recent);

// CRC-16/XMODEM and the ZMODEM CRC-32 of bytes, as the headers carry them.
uint16_t Crc16(const uint8_t* bytes, size_t n);
uint32_t Crc32(const uint8_t* bytes, size_t n);

}  // namespace quorvel
