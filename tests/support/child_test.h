// SPDX-License-Identifier: MIT
// Tests that run only as the child half of another test (run.sh starts the test binary in
// place of Quorvel): registered only when their environment flag is set, so an ordinary run
// neither lists nor skips them.
#pragma once

#include <gtest/gtest.h>

namespace quorvel::test {

using ChildRegistrar = void (*)();
// Remembers registrar, to be called by RegisterChildTests when flag is set.
bool AddChildTest(const char* flag, ChildRegistrar registrar);
// Called by the test entry point before the tests run.
void RegisterChildTests();

}  // namespace quorvel::test

#define QUORVEL_CHILD_TEST(suite, name, flag)                                                        \
  class suite##_##name##_ChildTest : public ::testing::Test {                                        \
   public:                                                                                           \
    void TestBody() override;                                                                        \
  };                                                                                                 \
  [[maybe_unused]] const bool suite##_##name##_childAdded = ::quorvel::test::AddChildTest(flag, [] { \
    ::testing::RegisterTest(                                                                         \
        #suite, #name, nullptr, nullptr, __FILE__, __LINE__,                                         \
        []() -> suite##_##name##_ChildTest* { return new suite##_##name##_ChildTest; });             \
  });                                                                                                \
  void suite##_##name##_ChildTest::TestBody()
