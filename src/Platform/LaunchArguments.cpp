/*
 * Looks up a flag's value by scanning the argument list in order; the test-mode check uses the
 * same lookup.
 */
#include "Platform/LaunchArguments.hpp"

namespace Platform::LaunchArguments {

std::optional<std::string> value(const std::string& name, const std::vector<std::string>& arguments) {
    const std::string flag = "-" + name;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != flag) continue;
        // The next element is taken even if it looks like a flag: "-a", "-b" gives "-b" for "a".
        if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return std::nullopt;
        return arguments[i + 1];
    }
    return std::nullopt;
}

bool testModeRequested(const std::vector<std::string>& arguments) {
    // The dash is cut off because value() puts it back.
    const auto v = value(std::string(testingFlag).substr(1), arguments);
    return v && (*v == "YES" || *v == "1" || *v == "true");
}

}  // namespace Platform::LaunchArguments
