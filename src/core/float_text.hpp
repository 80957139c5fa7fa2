#pragma once

#include <string>

namespace ks {

// The shortest text that reads back as `value`, with ".0" on integral values and an
// exponent for very large or very small magnitudes ("1.5", "5.0", "0.00001", "1e-6",
// "1e16"). NaN and the infinities are written "NaN", "inf" and "-inf".
std::string shortest_float_text(double value);

}  // namespace ks
