// SPDX-License-Identifier: MIT
// Fuzzes the file-as-lines rules and the upload normalisation against plain reference forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/upload_reference.h"
#include "transfer/upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string lines = quorvel::reference::FileLines(input);
  const std::string pasted = quorvel::NormaliseUpload(input);
  const std::string loaded = quorvel::NormaliseUpload(lines);
  std::string inPlace = input;
  quorvel::FileTextToUpload(inPlace);
  if (inPlace != loaded) std::abort();  // the load path's one-pass form gives the same text
  for (const std::string* s : {&pasted, &loaded})
    for (unsigned char c : *s)
      if (c < 32 && c != '\r') std::abort();  // only CR survives among the control bytes
  // The references are quadratic; compare them on inputs small enough to stay fast.
  if (size <= 4096) {
    if (lines != quorvel::reference::FileLines(input)) std::abort();
    if (pasted != quorvel::reference::Normalise(input)) std::abort();
    if (loaded != quorvel::reference::Normalise(lines)) std::abort();
  }
  return 0;
}
