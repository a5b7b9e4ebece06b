// SPDX-License-Identifier: MIT
// TelnetCodec: a byte-at-a-time Telnet reader with a fast path over plain data.
#include "io/net/telnet_codec.h"

#include <cstring>

namespace quorvel {

using namespace telnet;

namespace {

// Where the plain data starting at i ends: at an IAC, or also at a CR outside binary mode.
size_t DataEnd(const uint8_t* buffer, size_t i, size_t n, bool binary) {
  // In binary mode a CR is ordinary data, so only IAC can end the run and memchr suffices.
  if (binary) {
    const void* hit = std::memchr(buffer + i, Iac, n - i);
    return hit != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer) : n;
  }
  while (i < n && buffer[i] != Iac && buffer[i] != '\r') ++i;
  return i;
}

}  // namespace

TelnetCodec::TelnetCodec(bool comPort) : comPort_(comPort) {}

std::string TelnetCodec::Greeting() {
  std::string out;
  const auto ask = [&](uint8_t verb, uint8_t option, Side& side) {
    // Remembers that the request is ours, so the server's agreement is taken as the answer and not
    // replied to again.
    side.Asked = true;
    out += {static_cast<char>(Iac), static_cast<char>(verb), static_cast<char>(option)};
  };
  ask(Will, Binary, local_[Binary]);
  ask(Do, Binary, remote_[Binary]);
  ask(Will, SuppressGoAhead, local_[SuppressGoAhead]);
  ask(Do, SuppressGoAhead, remote_[SuppressGoAhead]);
  if (comPort_) ask(Will, ComPort, local_[ComPort]);
  return out;
}

bool TelnetCodec::LocalSupported(uint8_t option) const {
  return option == Binary || option == SuppressGoAhead || (option == ComPort && comPort_);
}

// The server's echo is refused: echoing is the device's business, not the link's.
bool TelnetCodec::RemoteSupported(uint8_t option) { return option == Binary || option == SuppressGoAhead; }

void TelnetCodec::Reply(uint8_t verb, uint8_t option) {
  replies_ += {static_cast<char>(Iac), static_cast<char>(verb), static_cast<char>(option)};
}

// Answers only change of state, so two sides that both ask never loop.
void TelnetCodec::OnDo(uint8_t option) {
  // After our WILL BINARY, a DO BINARY finds Asked set: the option turns on silently. An
  // unrequested DO for a supported option is answered with WILL once; a repeat finds it enabled
  // and gets no reply.
  Side& s = local_[option];
  if (!LocalSupported(option)) {
    Reply(Wont, option);
  } else if (!s.Enabled) {
    s.Enabled = true;
    if (!s.Asked) Reply(Will, option);
  }
  s.Asked = false;
}

void TelnetCodec::OnDont(uint8_t option) {
  Side& s = local_[option];
  // A DONT that refuses our own request finds Enabled false and needs no reply; only switching off
  // an option in use is confirmed.
  if (s.Enabled && !s.Asked) Reply(Wont, option);
  s.Enabled = false;
  s.Asked = false;
  // Nothing resets this, so ComPortRefused() stays true even if the server sends DO later.
  if (option == ComPort) comPortRefused_ = true;
}

void TelnetCodec::OnWill(uint8_t option) {
  Side& s = remote_[option];
  if (!RemoteSupported(option)) {
    Reply(Dont, option);
  } else if (!s.Enabled) {
    s.Enabled = true;
    if (!s.Asked) Reply(Do, option);
  }
  s.Asked = false;
}

void TelnetCodec::OnWont(uint8_t option) {
  Side& s = remote_[option];
  if (s.Enabled && !s.Asked) Reply(Dont, option);
  s.Enabled = false;
  s.Asked = false;
}

void TelnetCodec::Command(uint8_t verb, uint8_t option) {
  switch (verb) {
    case Do: OnDo(option); break;
    case Dont: OnDont(option); break;
    case Will: OnWill(option); break;
    // Decode passes on only the four verbs from WILL to DONT, so what is left here is WONT.
    default: OnWont(option); break;
  }
}

void TelnetCodec::Subnegotiation() {
  // sub_ holds the option, the command, then the value, with doubled IACs already undone by
  // Decode.
  if (sub_.size() < 2 || static_cast<uint8_t>(sub_[0]) != ComPort) return;
  const uint8_t command = static_cast<uint8_t>(sub_[1]);
  const auto* v = reinterpret_cast<const uint8_t*>(sub_.data() + 2);
  const size_t size = sub_.size() - 2;
  // The rate arrives with its high byte first: 00 01 C2 00 is 115200.
  if (command == ServerOffset + SetBaudRate && size >= 4)
    answers_.BaudRate = (uint32_t{v[0]} << 24) | (uint32_t{v[1]} << 16) | (uint32_t{v[2]} << 8) | v[3];
  if (size < 1) return;
  if (command == ServerOffset + NotifyModemState) modemState_ = v[0];
  // The order follows the command numbers, since the index is command - 102: 102 fills DataSize,
  // 105 fills Control.
  std::optional<uint8_t>* byteAnswers[] = {&answers_.DataSize, &answers_.Parity, &answers_.StopSize, &answers_.Control};
  if (command >= ServerOffset + SetDataSize && command <= ServerOffset + SetControl)
    *byteAnswers[command - ServerOffset - SetDataSize] = v[0];
}

void TelnetCodec::Keep(uint8_t b) {
  // Past the limit only the flag is set; parsing still runs on to the closing IAC SE, where Decode
  // skips the whole subnegotiation.
  if (sub_.size() < SubLimit) sub_.push_back(static_cast<char>(b));
  else subTooLong_ = true;
}

size_t TelnetCodec::Decode(uint8_t* buffer, size_t n) {
  // out never passes i, because no step writes more bytes than it has read; that is what makes
  // decoding in place possible.
  size_t out = 0;
  size_t i = 0;
  while (i < n) {
    if (state_ == State::Data) {
      // Plain data up to the next IAC (or CR outside binary mode) moves as one block.
      const size_t end = DataEnd(buffer, i, n, remote_[Binary].Enabled);
      if (end > i) {
        // Source and target can overlap once a command has been removed, so memcpy would not do.
        std::memmove(buffer + out, buffer + i, end - i);
        out += end - i;
        i = end;
        continue;
      }
    }
    const uint8_t b = buffer[i++];
    switch (state_) {
      case State::Data:
        if (b == Iac) {
          state_ = State::Iac;
        } else {  // a CR outside binary mode
          buffer[out++] = b;
          state_ = State::Cr;
        }
        break;
      case State::Cr:
        state_ = State::Data;
        if (b == 0) break;  // CR NUL stands for a bare CR
        // Any other byte is put back and read again as data, so CR LF keeps both bytes and an IAC
        // right after a CR still starts a command.
        --i;
        break;
      case State::Iac:
        state_ = State::Data;
        if (b == Iac) buffer[out++] = b;
        else if (b >= Will && b <= Dont) verb_ = b, state_ = State::Option;
        else if (b == Sb) sub_.clear(), subTooLong_ = false, state_ = State::Sub;
        break;  // other commands (NOP, GA, data mark, ...) carry nothing for a serial line
      case State::Option:
        // verb_ is a member because the option byte may only arrive with the next call.
        Command(verb_, b);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == Iac) state_ = State::SubIac;
        else Keep(b);
        break;
      case State::SubIac:
        if (b == Iac) {
          // A doubled IAC inside a subnegotiation is one value byte of 255.
          Keep(b);
          state_ = State::Sub;
        } else {
          if (b == Se && !subTooLong_) Subnegotiation();
          state_ = State::Data;  // IAC SE, or a broken subnegotiation that ends here
        }
        break;
    }
  }
  return out;
}

void TelnetCodec::Escape(const uint8_t* bytes, size_t n, std::string& out) const {
  // Sending follows local_, our own direction; Decode follows remote_, as the two are negotiated
  // separately.
  const bool binary = local_[Binary].Enabled;
  for (size_t i = 0; i < n;) {
    size_t end = i;
    while (end < n && bytes[end] != Iac && (binary || bytes[end] != '\r')) ++end;
    out.append(reinterpret_cast<const char*>(bytes + i), end - i);
    if (end == n) break;
    out.push_back(static_cast<char>(bytes[end]));
    // 41 FF 42 goes out as 41 FF FF 42, and outside binary mode 0D goes out as 0D 00.
    out.push_back(bytes[end] == Iac ? static_cast<char>(Iac) : '\0');
    i = end + 1;
  }
}

std::string TelnetCodec::ComCommand(uint8_t command, const std::string& value) {
  std::string out{static_cast<char>(Iac), static_cast<char>(Sb), static_cast<char>(ComPort),
                  static_cast<char>(command)};
  for (const char c : value) {
    out.push_back(c);
    // Without doubling, a 255 in the value would be read as the start of a command: a baud rate of
    // 255 is sent as 00 00 00 FF FF.
    if (static_cast<uint8_t>(c) == Iac) out.push_back(c);
  }
  out += {static_cast<char>(Iac), static_cast<char>(Se)};
  return out;
}

std::string TelnetCodec::TakeReplies() {
  std::string r;
  // The swap empties replies_, so each answer is handed out once.
  r.swap(replies_);
  return r;
}

}  // namespace quorvel
