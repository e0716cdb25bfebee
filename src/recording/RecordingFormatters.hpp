#pragma once
#include <string>

namespace corvane {

// Number texts of the recording log lines and warnings. They are read by people and by log
// searches, so they use a full stop as decimal separator whatever the user's locale.

// A fraction as a percentage with one decimal: 0.0123 gives "1.2%".
std::string formatPercent(double fraction);
// A meter level with three decimals: 0.0042 gives "0.004".
std::string formatLevel(double level);
// Seconds with one decimal and the letter s: 12.34 gives "12.3s".
std::string formatSeconds(double seconds);
// Seconds rounded half away from zero to a whole number: 95.5 gives "96".
std::string formatWholeSeconds(double seconds);

}  // namespace corvane
