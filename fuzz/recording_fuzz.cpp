// SPDX-License-Identifier: MIT
// Fuzzes the recording reader with arbitrary files: what it reads is exactly the file's front,
// record by record, and it stops with a fault at the offset of the first record that is not one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/record_file.h"
#include "transfer/recording.h"

namespace {

using quorvel::fuzz::Check;

// Hands the bytes out in pieces of a size the input's first byte chooses.
class Pieces final : public quorvel::ByteSource {
 public:
  Pieces(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
  bool Read(char* buffer, size_t size, size_t& count) override {
    count = std::min({size, piece_, size_ - at_});
    std::memcpy(buffer, data_ + at_, count);
    at_ += count;
    return true;
  }
  std::string Error() const override { return {}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  Pieces source(data + 1, size - 1, piece);
  quorvel::RecordingReader reader(source);
  std::string again;
  quorvel::Record r;
  quorvel::RecordingReader::Step step;
  while ((step = reader.Next(r)) == quorvel::RecordingReader::Step::Record) {
    Check(r.Bytes.size() <= quorvel::MaxRecordBytes, "a record within the bound");
    again += quorvel::EncodeRecord(r.Micros, r.Bytes);
    Check(reader.Offset() == again.size(), "the offset is where the records read end");
  }
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  Check(file.compare(0, again.size(), again) == 0, "the records read are the file's front, byte for byte");
  if (step == quorvel::RecordingReader::Step::End) Check(again.size() == file.size(), "a clean end is the file's end");
  else
    Check(reader.Fault().find("offset " + std::to_string(again.size())) != std::string::npos,
          "the fault names its record's offset");
  return 0;
}
