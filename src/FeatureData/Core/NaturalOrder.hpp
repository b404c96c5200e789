#pragma once

// The order in which a file browser lists names: without regard to case, runs of digits compared by
// their value ("Sales 2" before "Sales 10"), in the user's locale.

#include <string>

namespace FeatureData {

bool naturalLess(const std::string& a, const std::string& b);

}  // namespace FeatureData
