#pragma once

// One parsed console line and the values written in it, and the one error value of the console and
// script layer. Plain values, compared over all their fields.
//
// A console line names one command by its dotted id, gives its input as name=value arguments, switches
// and a "--json" object, may capture the command's result ($name = …) and may repeat the command over a
// captured list (for $w in $list: …).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "DiduzCommands/Core/JSONValue.hpp"

namespace AutomationConsole {

using DiduzCommands::JSONValue;

// One step of a reference path: a member name after "." or an index between "[" and "]".
struct ConsolePathStep {
    std::variant<std::string, std::int64_t> step;

    static ConsolePathStep member(std::string name) { return {std::move(name)}; }
    static ConsolePathStep index(std::int64_t i) { return {i}; }
    const std::string* memberName() const { return std::get_if<std::string>(&step); }
    const std::int64_t* indexValue() const { return std::get_if<std::int64_t>(&step); }
    friend bool operator==(const ConsolePathStep&, const ConsolePathStep&) = default;
};

// A value written in a line.
struct ConsoleValue {
    enum class Kind : std::uint8_t { json, bare, variable, reference };
    Kind kind = Kind::bare;
    JSONValue json;                     // json
    std::string text;                   // bare word as written, variable name without "@", reference name without "$"
    std::vector<ConsolePathStep> path;  // reference

    static ConsoleValue ofJSON(JSONValue v) { return {Kind::json, std::move(v), {}, {}}; }
    static ConsoleValue bare(std::string word) { return {Kind::bare, {}, std::move(word), {}}; }
    static ConsoleValue variable(std::string name) { return {Kind::variable, {}, std::move(name), {}}; }
    static ConsoleValue reference(std::string name, std::vector<ConsolePathStep> path) {
        return {Kind::reference, {}, std::move(name), std::move(path)};
    }
    friend bool operator==(const ConsoleValue&, const ConsoleValue&) = default;
};

struct ConsoleLoop {
    std::string binding;  // without "$"
    ConsoleValue source;  // a reference
    friend bool operator==(const ConsoleLoop&, const ConsoleLoop&) = default;
};

struct ConsoleArgument {
    std::vector<std::string> key;  // the name split at every "."
    ConsoleValue value;
    std::int64_t column = 0;  // of the name's first character

    std::string keyText() const;
    friend bool operator==(const ConsoleArgument&, const ConsoleArgument&) = default;
};

struct ConsoleLine {
    std::optional<ConsoleLoop> loop;
    std::optional<std::string> assign;  // capture name without "$"
    std::string command;
    std::vector<ConsoleArgument> arguments;
    std::optional<JSONValue> rawJSON;  // an object
    bool preview = false;
    std::optional<std::int64_t> expectedRevision;  // never negative

    // A capture, a loop or a "$" argument: such a line cannot run inside one transaction.
    bool usesBindings() const;
    friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
};

// The failure of a console operation: the user's message, the column (in user-perceived characters)
// it is about, the place in the command input and a machine-readable code when known.
class ConsoleError : public std::runtime_error {
  public:
    explicit ConsoleError(std::string message, std::optional<std::int64_t> column = std::nullopt,
                          std::optional<std::string> path = std::nullopt, std::optional<std::string> code = std::nullopt)
        : std::runtime_error(message), message_(std::move(message)), column_(column), path_(std::move(path)),
          code_(std::move(code)) {}

    const std::string& message() const noexcept { return message_; }
    const std::optional<std::int64_t>& column() const noexcept { return column_; }
    const std::optional<std::string>& path() const noexcept { return path_; }
    const std::optional<std::string>& code() const noexcept { return code_; }

    friend bool operator==(const ConsoleError& a, const ConsoleError& b) {
        return a.message_ == b.message_ && a.column_ == b.column_ && a.path_ == b.path_ && a.code_ == b.code_;
    }

  private:
    std::string message_;
    std::optional<std::int64_t> column_;
    std::optional<std::string> path_;
    std::optional<std::string> code_;
};

}  // namespace AutomationConsole
