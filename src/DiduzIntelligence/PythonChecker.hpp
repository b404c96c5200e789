#pragma once

// Makes sure Python code a model wrote at least compiles: a local python3 run isolated (-I) compiles the code
// read from its standard input without running it, within a time-out, and the verdict is a SyntaxCheck. No
// interpreter, or one that cannot run, skips the check instead of failing it. Also cuts the code out of a
// fenced block of an answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzIntelligence/Models.hpp"

namespace DiduzIntelligence::PythonChecker {

// Debian's interpreter first, then a locally built one.
const std::vector<std::string>& defaultCandidates();
// The first candidate that is an executable file.
std::optional<std::string> interpreter(const std::vector<std::string>& candidates = defaultCandidates());
// Blocks until the verdict is known: at most `timeout` seconds plus the time to stop the child.
PythonSuggestion::SyntaxCheck check(std::string_view code, const std::optional<std::string>& interpreter, double timeout = 6.0);
// The body of the first fenced block through the last fence, without its language tag, trimmed; the whole
// text trimmed when there is no fence.
std::string stripFence(std::string_view text);

}  // namespace DiduzIntelligence::PythonChecker
