#pragma once

// Launch arguments of the "-key value" kind, read as the argument domain of the user defaults reads
// them: the element after the first occurrence of the flag is its value. The application's launch
// options and the AI host both decide test mode through testModeRequested, so that one argument list
// never gives two readings.

#include <optional>
#include <string>
#include <vector>

namespace Platform::LaunchArguments {

// The flag of test mode, "-ZELKTesting".
inline constexpr const char* testingFlag = "-ZELKTesting";

// The value given to "-" + name: the element right after its first occurrence (exact, case-sensitive),
// when there is one and it is not empty. Later occurrences are never looked at, and "-name=value" in one
// element is not recognised.
std::optional<std::string> value(const std::string& name, const std::vector<std::string>& arguments);

// Test mode: the value of "-ZELKTesting" is exactly "YES", "1" or "true". Any other form (yes, an equals
// sign, a missing or empty value) leaves it off; nothing here fails.
bool testModeRequested(const std::vector<std::string>& arguments);

}  // namespace Platform::LaunchArguments
