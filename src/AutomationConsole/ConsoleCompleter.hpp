#pragma once

// What may come next at the end of a console line: command ids, parameter names with their types, the
// options, the values a member's schema allows, and the "@" and "$" values of the console environment.
// The line is tokenised here (it need not parse); the answer is the stretch of text a chosen candidate
// replaces, counted in user-perceived characters, and the candidates in the order to show. Stateless;
// any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AutomationConsole/ConsoleResolver.hpp"

namespace AutomationConsole {

struct ConsoleCompletion {
    enum class Kind : std::uint8_t { command, parameter, value, variable, option };
    static std::string_view toString(Kind kind);
    static std::optional<Kind> kindFromString(std::string_view text);

    struct Candidate {
        std::string text;
        std::string detail;
        Kind kind = Kind::value;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };
    // Half-open, in user-perceived characters; except in none it ends at the end of the text.
    std::int64_t from = 0, to = 0;
    std::vector<Candidate> candidates;

    // The empty answer: nothing understood (an empty range at 0 and no candidates), unlike a real range
    // with an empty list, which means the position was understood and nothing matches.
    static ConsoleCompletion none() { return {}; }
    friend bool operator==(const ConsoleCompletion&, const ConsoleCompletion&) = default;
};

namespace ConsoleCompleter {

// At most `limit` candidates (0: none) for the word at the end of `text`.
ConsoleCompletion complete(std::string_view text, const DiduzCommands::DiduzCommandRegistry& registry,
                           const ConsoleEnvironment& environment, std::int64_t limit);
// The readable type of a schema: "array of string", "one of a, b or null", ...
std::string typeName(const DiduzCommands::CommandSchema& schema);

}  // namespace ConsoleCompleter
}  // namespace AutomationConsole
