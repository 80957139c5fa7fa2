#include "core/float_text.hpp"

#include <gtest/gtest.h>

namespace ks {
namespace {

TEST(FloatText, ShortestFormWithFractionAndExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.5, "1.5"},         {5.0, "5.0"},
      {-2.0, "-2.0"},       {0.1, "0.1"},
      {0.0001, "0.0001"},   {1e-5, "0.00001"},
      {1e-6, "1e-6"},       {1.25e-7, "1.25e-7"},
      {1e16, "1e16"},       {1234567890123456.0, "1234567890123456.0"},
      {1e20, "1e20"},       {1.8446744073709552e19, "1.8446744073709552e19"},
      {123.456, "123.456"}, {0.0, "0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest_float_text(c.value), c.text) << c.text;
  }
}

}  // namespace
}  // namespace ks
