#pragma once

// From a parsed console line to a command invocation: the registered command, its input object (dotted
// arguments nested, bare words typed by the command's input schema, "@" values of the frontmost workbook
// and "$" values captured by earlier lines substituted, the target workbook filled in), validated against
// the schema, with the execution mode and the expected revision. Stateless; any thread.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AutomationConsole/ConsoleLine.hpp"
#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/CommandSchema.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace AutomationConsole {

// The named values a line may refer to: "@" variables of the frontmost workbook, "$" captured values.
struct ConsoleEnvironment {
    static constexpr std::array<std::string_view, 4> variableNames{"active", "sheet", "selection", "cell"};
    // Lines and scripts written before the variable was named @sheet say @diduz: it stays a name of the
    // same value, never offered or listed.
    static constexpr std::string_view formerSheetName = "diduz";
    // The listed name a variable is known by ("sheet" for "diduz"), or empty for an unknown name.
    static std::string_view canonicalName(std::string_view variable);

    std::map<std::string, JSONValue, std::less<>> variables;
    std::map<std::string, JSONValue, std::less<>> bindings;

    ConsoleEnvironment() = default;
    // Each value given is entered as a JSON string under "active", "sheet", "selection" or "cell".
    ConsoleEnvironment(std::optional<std::string> activeWorkbook, std::optional<std::string> sheet,
                       std::optional<std::string> selection, std::optional<std::string> cell);

    // What a variable holds, for the completion's details; empty for other names.
    static std::string_view describe(std::string_view variable);
    friend bool operator==(const ConsoleEnvironment&, const ConsoleEnvironment&) = default;
};

struct ConsoleInvocation {
    std::string command;
    JSONValue input;
    DiduzCommands::ExecutionMode mode = DiduzCommands::ExecutionMode::commit;
    std::optional<std::int64_t> expectedRevision;
    friend bool operator==(const ConsoleInvocation&, const ConsoleInvocation&) = default;
};

namespace ConsoleResolver {

// Throws ConsoleError.
ConsoleInvocation resolve(const ConsoleLine& line, const DiduzCommands::DiduzCommandRegistry& registry,
                          const ConsoleEnvironment& environment);
// The problems of a line: empty when it resolves, else its one error.
std::vector<ConsoleError> issues(const ConsoleLine& line, const DiduzCommands::DiduzCommandRegistry& registry,
                                 const ConsoleEnvironment& environment);
// A captured value walked along a path; throws ConsoleError (code "undefined_reference") with `column`.
JSONValue lookup(std::string_view name, const std::vector<ConsolePathStep>& path, const ConsoleEnvironment& environment,
                 std::optional<std::int64_t> column = std::nullopt);
// The schema of the member a key path reaches (through the alternatives of oneOf schemas, never into
// array items), or null.
const DiduzCommands::CommandSchema* schemaAt(const std::vector<std::string>& path, const DiduzCommands::CommandSchema& schema);
// A bare word as a number by the console's rule (a numeric character, "-", "+" or "." first; decimal
// text; finite), or none.
std::optional<double> number(std::string_view text);

}  // namespace ConsoleResolver
}  // namespace AutomationConsole
