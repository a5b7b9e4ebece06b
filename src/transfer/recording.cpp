// SPDX-License-Identifier: MIT
// The ttyrec writer (the recording tap) and reader.
#include "transfer/recording.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

// Writes and reads back timestamped chunks of terminal output. On the write side, received chunks
// pass through the new-line conversion into Keep, which stamps and cuts them into a batch. Flush
// hands that batch to the file in one append, prompted by its size, its age or the close. The
// first failure sticks in fault_ and stops further writing. On the read side, Next pulls a header
// and then a body through Take's buffer, checking the header fields before using them, and
// ScanRecording runs that loop over a whole source.
constexpr int64_t MicrosPerSecond = 1000000;
constexpr size_t ReadChunk = 64 * 1024;

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

uint32_t GetLe32(const char* p) {
  uint32_t v = 0;
  // Starts at the most significant byte; the cast keeps a char of 0x80 or above from
  // sign-extending over the bytes already gathered.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

void AppendHeader(std::string& out, int64_t micros, size_t length) {
  // The fields are unsigned, so a negative time would wrap to a huge one; 1500000 is stored as 1
  // and 500000.
  micros = std::max<int64_t>(micros, 0);
  PutLe32(out, static_cast<uint32_t>(micros / MicrosPerSecond));
  PutLe32(out, static_cast<uint32_t>(micros % MicrosPerSecond));
  PutLe32(out, static_cast<uint32_t>(length));
}

}  // namespace

std::string EncodeRecord(int64_t micros, const std::string& bytes) {
  std::string out;
  out.reserve(TtyrecHeaderSize + bytes.size());
  AppendHeader(out, micros, bytes.size());
  out += bytes;
  return out;
}

Recorder::Recorder(std::unique_ptr<RecordFile> file, int64_t wallMicros, uint32_t startTick)
    : file_(std::move(file)), wallMicros_(wallMicros), lastTick_(startTick) {}

Recorder::~Recorder() { Close(); }

// The receive edge's new-line mode (serial/line_edge.cpp), on a copy: the edge itself has not
// seen these bytes yet and keeps its own state.
void Recorder::Received(uint32_t tick, const std::string& bytes) {
  if (newline_ == nullptr || !newline_->NewlineMode || bytes.find('\n') == std::string::npos) return Keep(tick, bytes);
  std::string shown;
  shown.reserve(bytes.size() + bytes.size() / 8);
  // Starting from the edge's state keeps a CR that ended the previous chunk from being doubled
  // when this one opens with LF.
  bool afterCr = newline_->RxAfterCr;
  for (const char c : bytes) {
    if (c == '\n' && !afterCr) shown.push_back('\r');
    shown.push_back(c);
    afterCr = c == '\r';
  }
  Keep(tick, shown);
}

void Recorder::Keep(uint32_t tick, const std::string& bytes) {
  if (!file_ || !fault_.empty() || bytes.empty()) return;
  // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 adds 32 ms.
  elapsedMs_ += static_cast<uint32_t>(tick - lastTick_);
  lastTick_ = tick;
  // A chunk of 10000 bytes becomes records of 4096, 4096 and 1808 bytes, all with the same time.
  for (size_t at = 0; at < bytes.size(); at += RecordCut) {
    if (batch_.empty()) batchTick_ = tick;
    const size_t n = std::min(RecordCut, bytes.size() - at);
    AppendHeader(batch_, wallMicros_ + elapsedMs_ * 1000, n);
    batch_.append(bytes, at, n);
    ++batchRecords_;
    batchBytes_ += n;
    if (batch_.size() >= BatchBytes) Flush();
    if (!fault_.empty()) return;
  }
}

void Recorder::Settle(uint32_t tick) {
  if (!batch_.empty() && static_cast<uint32_t>(tick - batchTick_) >= BatchMs) Flush();
}

// One write for the batch: a reader following the file never sees half a record.
void Recorder::Flush() {
  if (batch_.empty() || !file_ || !fault_.empty()) return;
  if (!file_->Append(batch_)) {
    fault_ = file_->Error().empty() ? std::string("write failed") : file_->Error();
    file_->Close();
  } else {
    // Totals grow only after a successful append, so Records() and Bytes() leave out a batch that
    // failed.
    records_ += batchRecords_;
    bytes_ += batchBytes_;
  }
  batch_.clear();
  batchRecords_ = batchBytes_ = 0;
}

bool Recorder::Close() {
  // Must come before the file is released, or the last batch would be lost; a repeated call finds
  // no file and returns the same verdict.
  Flush();
  if (!file_) return fault_.empty();
  if (!file_->Close() && fault_.empty()) fault_ = file_->Error().empty() ? "close failed" : file_->Error();
  file_.reset();
  return fault_.empty();
}

size_t RecordingReader::Take(char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    // Refills only once the buffer is used up, so a record may span several reads. A read error
    // also ends the input, and readError_ tells the two apart.
    if (used_ == buffer_.size()) {
      if (ended_) break;
      buffer_.resize(ReadChunk);
      used_ = 0;
      size_t count = 0;
      if (!source_.Read(buffer_.data(), buffer_.size(), count)) {
        readError_ = source_.Error();
        count = 0;
      }
      buffer_.resize(count);
      if (count == 0) {
        ended_ = true;
        break;
      }
    }
    const size_t part = std::min(n - got, buffer_.size() - used_);
    std::memcpy(out + got, buffer_.data() + used_, part);
    used_ += part;
    got += part;
  }
  return got;
}

RecordingReader::Step RecordingReader::Fail(std::string why) {
  fault_ = readError_.empty() ? std::move(why) : "read failed at offset " + std::to_string(offset_) + ": " + readError_;
  return Step::Fault;
}

RecordingReader::Step RecordingReader::Next(Record& record) {
  if (!fault_.empty()) return Step::Fault;
  const std::string at = std::to_string(offset_);
  char header[TtyrecHeaderSize];
  const size_t got = Take(header, sizeof header);
  // Running out exactly between records is the one clean end; from 1 to 11 header bytes is a
  // fault.
  if (got == 0) return readError_.empty() ? Step::End : Fail({});
  if (got < sizeof header)
    return Fail("truncated record header at offset " + at + " (" + std::to_string(got) + " of 12 bytes)");
  const uint32_t seconds = GetLe32(header);
  const uint32_t micros = GetLe32(header + 4);
  const uint32_t length = GetLe32(header + 8);
  if (micros >= MicrosPerSecond)
    return Fail("not a ttyrec record at offset " + at + " (microseconds " + std::to_string(micros) + ")");
  if (length > MaxRecordBytes)
    return Fail("not a ttyrec record at offset " + at + " (length " + std::to_string(length) + ", more than " +
                std::to_string(MaxRecordBytes) + ")");
  // Widened before multiplying, since 32 bits would overflow from 4295 seconds on.
  record.Micros = int64_t{seconds} * MicrosPerSecond + micros;
  record.Bytes.resize(length);
  const size_t body = Take(record.Bytes.data(), length);
  if (body < length)
    return Fail("truncated record at offset " + at + " (" + std::to_string(body) + " of " + std::to_string(length) +
                " bytes)");
  offset_ += TtyrecHeaderSize + length;
  return Step::Record;
}

RecordingSpan ScanRecording(ByteSource& source) {
  RecordingReader reader(source);
  RecordingSpan span;
  Record r;
  RecordingReader::Step step;
  while ((step = reader.Next(r)) == RecordingReader::Step::Record) {
    if (span.Records++ == 0) span.FirstMicros = r.Micros;
    // Takes the maximum, so a record stamped earlier than its predecessor does not shorten the
    // span.
    span.LastMicros = std::max(span.LastMicros, r.Micros);
  }
  if (step == RecordingReader::Step::Fault) span.Fault = reader.Fault();
  return span;
}

}  // namespace quorvel
