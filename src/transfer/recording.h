// SPDX-License-Identifier: MIT
// Session recordings in the ttyrec format: every chunk read from the port with its arrival time
// (a 12-byte little-endian header of seconds, microseconds and length, then the bytes), and
// reading them back with bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/terminal_state.h"
#include "platform/receive_tap.h"
#include "platform/record_file.h"

namespace quorvel {

inline constexpr size_t TtyrecHeaderSize = 12;
// The largest record read back. Writers cut records at their read size (ours 4096 bytes, the
// ttyrec program's BUFSIZ); a length beyond this is a damaged header, not a record to allocate.
inline constexpr uint32_t MaxRecordBytes = 1u << 20;

// One record as the file holds it; micros is the time since the epoch.
std::string EncodeRecord(int64_t micros, const std::string& bytes);

// The recording tap: one record per chunk read (cut at RecordCut bytes). The time of a chunk is
// the wall-clock time the recording started at plus the Clock's ticks since then, so the pacing
// is the Clock's. Records are written in batches, once 64 KiB or 100 ms have gathered, so that a flood costs one write
// per batch instead of one per read, and at the close.
class Recorder final : public ReceiveTap {
 public:
  // wallMicros: the wall-clock time at the tick startTick.
  Recorder(std::unique_ptr<RecordFile> file, int64_t wallMicros, uint32_t startTick);
  ~Recorder() override;

  // A chunk read from the port, kept as the screen receives it: with the new-line mode of the
  // terminal named by FollowNewlineMode applied, from where the receive edge stands as the tap
  // sees the chunk (just before the edge takes it).
  void Received(uint32_t tick, const std::string& bytes) override;
  void Settle(uint32_t tick) override;
  void FollowNewlineMode(const TerminalState* st) { newline_ = st; }
  // Bytes that reach the screen as they stand (a redraw, a local echo), kept in order with the
  // chunks received.
  void Keep(uint32_t tick, const std::string& bytes);
  // Empty while the recording runs; once a write has failed, why, and nothing more is written
  // (the file keeps the records of the steps before).
  const std::string& Fault() const { return fault_; }
  uint64_t Records() const { return records_; }
  uint64_t Bytes() const { return bytes_; }
  // Writes what was kept and closes the file; false when a write or the close failed.
  bool Close();

  static constexpr size_t BatchBytes = 64 * 1024;
  // The ttyrec program's own read size: a player that reads records into a buffer of that size
  // takes every record whole, also the long ones that redraw a screen.
  static constexpr size_t RecordCut = 4096;
  static constexpr uint32_t BatchMs = 100;

 private:
  void Flush();

  std::unique_ptr<RecordFile> file_;
  const TerminalState* newline_ = nullptr;
  int64_t wallMicros_;
  uint32_t lastTick_;
  int64_t elapsedMs_ = 0;  // summed tick by tick, so the counter's wrap costs nothing
  uint64_t records_ = 0;   // written to the file
  uint64_t bytes_ = 0;
  std::string batch_;  // records not written yet
  uint64_t batchRecords_ = 0;
  uint64_t batchBytes_ = 0;
  uint32_t batchTick_ = 0;  // when the batch's first record arrived
  std::string fault_;
};

struct Record {
  int64_t Micros = 0;  // since the epoch
  std::string Bytes;
};

// Reads a recording record by record. Memory stays within one record and a read buffer; every
// fault names the byte offset of the record it was found in.
class RecordingReader {
 public:
  enum class Step { Record, End, Fault };

  explicit RecordingReader(ByteSource& source) : source_(source) {}
  Step Next(Record& record);
  // Offset of the record Next returns next (of the faulty one after a Fault).
  uint64_t Offset() const { return offset_; }
  // After a Fault: what is wrong, one line naming the offset.
  const std::string& Fault() const { return fault_; }
  // After a Fault: the source could not be read (rather than holding no recording there).
  bool ReadFailed() const { return !readError_.empty(); }

 private:
  // Fills out with n bytes; the count it got when the source ended first.
  size_t Take(char* out, size_t n);
  Step Fail(std::string why);

  ByteSource& source_;
  uint64_t offset_ = 0;
  std::string buffer_;
  size_t used_ = 0;  // of buffer_, already taken
  bool ended_ = false;
  std::string readError_;
  std::string fault_;
};

// What a whole recording holds, read once: its records' span and count, and the fault that ends
// it early (empty when it ends cleanly).
struct RecordingSpan {
  int64_t FirstMicros = 0;
  int64_t LastMicros = 0;
  uint64_t Records = 0;
  std::string Fault;
  int64_t LengthMicros() const { return Records == 0 ? 0 : LastMicros - FirstMicros; }
};
RecordingSpan ScanRecording(ByteSource& source);

}  // namespace quorvel
