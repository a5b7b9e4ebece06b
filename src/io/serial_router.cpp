// SerialRouter: each call goes to the side that owns the handle (or, for an open, the name).
#include "io/serial_router.h"

#include <algorithm>

namespace quorvel {

namespace {
constexpr size_t RecentLimit = 20;
}

SerialApi& SerialRouter::For(int handle) {
  last_ = net_.Owns(handle) ? static_cast<SerialApi*>(&net_) : &local_;
  return *last_;
}

int SerialRouter::CreateFile(const std::string& path) {
  const bool network = IsNetworkPortName(path);
  last_ = network ? static_cast<SerialApi*>(&net_) : &local_;
  const int handle = last_->CreateFile(path);
  if (network && handle >= 0) netNames_.emplace_back(handle, path);
  return handle;
}

void SerialRouter::Remember(int handle, uint32_t baud) {
  const auto it = std::find_if(netNames_.begin(), netNames_.end(), [&](const auto& e) { return e.first == handle; });
  if (it == netNames_.end()) return;
  const std::string text = it->second + ":" + std::to_string(baud);
  recent_.erase(std::remove(recent_.begin(), recent_.end(), text), recent_.end());
  recent_.insert(recent_.begin(), text);
  if (recent_.size() > RecentLimit) recent_.pop_back();
}

bool SerialRouter::SetupComm(int h, uint32_t in, uint32_t out) { return For(h).SetupComm(h, in, out); }
bool SerialRouter::GetCommState(int h, LineSettings& s) { return For(h).GetCommState(h, s); }
// The mode text means the same on both sides.
bool SerialRouter::BuildCommDCB(const std::string& text, LineSettings& s) {
  last_ = &local_;
  return local_.BuildCommDCB(text, s);
}

bool SerialRouter::SetCommState(int h, const LineSettings& s) {
  const bool ok = For(h).SetCommState(h, s);
  if (ok) Remember(h, s.BaudRate);
  return ok;
}

bool SerialRouter::SetCommTimeouts(int h, const CommTimeouts& t) { return For(h).SetCommTimeouts(h, t); }
bool SerialRouter::ReadFile(int h, uint8_t* b, uint32_t size, uint32_t& count) {
  return For(h).ReadFile(h, b, size, count);
}
bool SerialRouter::WriteFile(int h, const uint8_t* b, uint32_t length, uint32_t& written) {
  return For(h).WriteFile(h, b, length, written);
}

void SerialRouter::CloseHandle(int h) {
  For(h).CloseHandle(h);
  netNames_.erase(std::remove_if(netNames_.begin(), netNames_.end(), [&](const auto& e) { return e.first == h; }),
                  netNames_.end());
}

uint32_t SerialRouter::GetLastError() { return last_->GetLastError(); }
// Both sides share errno's texts; only the network side knows the resolver's, and only the local
// side who holds a port it refused.
std::string SerialRouter::FormatMessage(uint32_t code) {
  return last_ == &local_ ? local_.FormatMessage(code) : net_.FormatMessage(code);
}
void SerialRouter::SetCommBreak(int h) { For(h).SetCommBreak(h); }
void SerialRouter::ClearCommBreak(int h) { For(h).ClearCommBreak(h); }
uint32_t SerialRouter::OutputQueued(int h) { return For(h).OutputQueued(h); }
int SerialRouter::PollDescriptor(int h) { return For(h).PollDescriptor(h); }

}  // namespace quorvel
