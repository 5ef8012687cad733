#pragma once

#include <string>

namespace morvane {

// The default text form of a number as the scripts have always seen it: the shortest digits that
// read back to the same value, plain notation from 1E-05 up to below 1E+15 and exponent notation
// ("1E+15", "1.5E-07") outside; integral values without a decimal point; "NaN", "Infinity",
// "-Infinity".
std::string doubleToText(double value);
std::string floatToText(float value);

}  // namespace morvane
