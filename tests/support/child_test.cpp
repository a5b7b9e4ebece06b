// SPDX-License-Identifier: MIT
// The registry of child-half tests.
#include "support/child_test.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace quorvel::test {

namespace {

// Keeps the registrars that AddChildTest collects during static initialization, so the list is
// made on first use, whatever the order of the source files. RegisterChildTests later calls those
// whose flag has a non-empty value.
std::vector<std::pair<const char*, ChildRegistrar>>& Registry() {
  static std::vector<std::pair<const char*, ChildRegistrar>> registry;
  return registry;
}

}  // namespace

bool AddChildTest(const char* flag, ChildRegistrar registrar) {
  Registry().emplace_back(flag, registrar);
  return true;
}

void RegisterChildTests() {
  for (const auto& [flag, registrar] : Registry()) {
    const char* value = std::getenv(flag);
    if (value != nullptr && *value != '\0') registrar();
  }
}

}  // namespace quorvel::test
