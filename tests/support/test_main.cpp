#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/child_role.hpp"

// Every test program: a copy started for a child role plays it and ends; otherwise the
// tests run.
int main(int argc, char** argv) {
  if (auto played = ks::testing::play_child_role(argc, argv)) return *played;
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
