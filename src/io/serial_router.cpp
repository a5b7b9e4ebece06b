// SPDX-License-Identifier: MIT
// SerialRouter: each call goes to the side that owns the handle (or, for an open, the name).
#include "io/serial_router.h"

namespace quorvel {

SerialApi& SerialRouter::For(int handle) {
  last_ = net_.Owns(handle) ? static_cast<SerialApi*>(&net_) : local_.get();
  return *last_;
}

SerialApi& SerialRouter::ForName(const std::string& path) {
  last_ = IsNetworkPortName(path) ? static_cast<SerialApi*>(&net_) : local_.get();
  return *last_;
}

int SerialRouter::CreateFile(const std::string& path) { return ForName(path).CreateFile(path); }
StepState SerialRouter::CreateFileStep(const std::string& path, int& handle) {
  return ForName(path).CreateFileStep(path, handle);
}

bool SerialRouter::SetupComm(int h, uint32_t in, uint32_t out) { return For(h).SetupComm(h, in, out); }
bool SerialRouter::GetCommState(int h, LineSettings& s) { return For(h).GetCommState(h, s); }
// The mode text means the same on both sides.
bool SerialRouter::BuildCommDCB(const std::string& text, LineSettings& s) {
  last_ = local_.get();
  return local_->BuildCommDCB(text, s);
}

bool SerialRouter::SetCommState(int h, const LineSettings& s) { return For(h).SetCommState(h, s); }
StepState SerialRouter::SetCommStateStep(int h, const LineSettings& s) { return For(h).SetCommStateStep(h, s); }
int SerialRouter::StepDescriptor(int h, bool& forWrite) { return For(h).StepDescriptor(h, forWrite); }
bool SerialRouter::SetCommTimeouts(int h, const CommTimeouts& t) { return For(h).SetCommTimeouts(h, t); }
bool SerialRouter::ReadFile(int h, uint8_t* b, uint32_t size, uint32_t& count) {
  return For(h).ReadFile(h, b, size, count);
}
bool SerialRouter::WriteFile(int h, const uint8_t* b, uint32_t length, uint32_t& written) {
  return For(h).WriteFile(h, b, length, written);
}

void SerialRouter::CloseHandle(int h) { For(h).CloseHandle(h); }

uint32_t SerialRouter::GetLastError() { return last_->GetLastError(); }
// Both sides share errno's texts; only the network side knows the resolver's, and only the local
// side who holds a port it refused.
std::string SerialRouter::FormatMessage(uint32_t code) { return last_->FormatMessage(code); }
std::string SerialRouter::FailureHint(uint32_t code) { return last_->FailureHint(code); }
bool SerialRouter::IsPortGone(uint32_t code) { return last_->IsPortGone(code); }
// Only a local name has a device path; a network name is its own.
std::string SerialRouter::DevicePath(const std::string& portName) { return local_->DevicePath(portName); }
void SerialRouter::SetCommBreak(int h) { For(h).SetCommBreak(h); }
void SerialRouter::ClearCommBreak(int h) { For(h).ClearCommBreak(h); }
bool SerialRouter::EscapeCommFunction(int h, uint32_t function) { return For(h).EscapeCommFunction(h, function); }
bool SerialRouter::GetCommModemStatus(int h, uint32_t& status) { return For(h).GetCommModemStatus(h, status); }
uint32_t SerialRouter::OutputQueued(int h) { return For(h).OutputQueued(h); }
int SerialRouter::PollDescriptor(int h) { return For(h).PollDescriptor(h); }
bool SerialRouter::HoldsBytes(int h) { return For(h).HoldsBytes(h); }

}  // namespace quorvel
