#pragma once

// Command scripts: saved lists of console lines with {{placeholders}}, their declared parameters, earlier
// versions, and the records of runs and of their steps. Plain values with the JSON forms the script store
// keeps (UUIDs in upper case, time stamps in ISO 8601 UTC without fractions).
//
// Substitution puts a value where its placeholder stands by the context the placeholder stands in, so that
// a value never becomes more than the one value it stands for: inside double quotes it is escaped as a
// JSON string, inside single quotes its quotes are doubled, and bare it must be one plain token (a finite
// number for a number parameter); a file or folder path with blanks becomes one double-quoted token.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AutomationConsole/ConsoleLine.hpp"
#include "DiduzCommands/Core/ChangeSet.hpp"
#include "Platform/Uuid.hpp"

namespace AutomationConsole {

using WallTime = std::chrono::system_clock::time_point;

struct ScriptParameter {
    enum class Kind : std::uint8_t { text, number, file, folder };
    std::string name;
    std::string label;
    Kind kind = Kind::text;
    std::string defaultValue;  // empty: no default

    // An empty label becomes the name (a parameter read from JSON keeps its label as stored).
    static ScriptParameter make(std::string name, std::string label = {}, Kind kind = Kind::text, std::string defaultValue = {});

    JSONValue json() const;
    // Throws ConsoleError naming what is wrong.
    static ScriptParameter fromJSON(const JSONValue& j);
    friend bool operator==(const ScriptParameter&, const ScriptParameter&) = default;
};

std::string_view toString(ScriptParameter::Kind kind);
std::optional<ScriptParameter::Kind> parameterKindFromString(std::string_view text);

struct CommandScript {
    enum class RunMode : std::uint8_t { transaction, stepByStep };
    Platform::Uuid id;
    std::string name;
    std::string summary;
    std::string source;
    std::vector<ScriptParameter> parameters;
    RunMode mode = RunMode::transaction;
    WallTime updatedAt;

    // The distinct placeholder names of a text, in order of first appearance.
    static std::vector<std::string> placeholders(std::string_view text);
    std::vector<std::string> placeholders() const { return placeholders(source); }
    // What a run asks for: the declared parameters the source uses, in declared order, then a text
    // parameter for every other placeholder.
    std::vector<ScriptParameter> effectiveParameters() const;
    // The source with every placeholder of every effective parameter replaced by its value (an empty
    // value falls back to the default; `lenient` fills what is still empty with "0" for numbers and the
    // parameter's name otherwise). Throws ConsoleError: "missing_parameter" for a parameter without a
    // value, "invalid_input" ("Line N: …") for a value its context cannot hold as one value.
    std::string substituted(const std::map<std::string, std::string, std::less<>>& values, bool lenient) const;

    JSONValue json() const;
    static CommandScript fromJSON(const JSONValue& j);
    friend bool operator==(const CommandScript&, const CommandScript&) = default;
};

std::string_view toString(CommandScript::RunMode mode);
std::optional<CommandScript::RunMode> runModeFromString(std::string_view text);

struct ScriptVersion {
    Platform::Uuid id;
    WallTime savedAt;
    CommandScript script;

    JSONValue json() const;
    static ScriptVersion fromJSON(const JSONValue& j);
    friend bool operator==(const ScriptVersion&, const ScriptVersion&) = default;
};

struct ScriptStepRecord {
    std::int64_t index = 0;
    std::int64_t line = 0;
    std::string text;
    std::string command;
    bool succeeded = false;
    std::string summary;
    std::optional<std::string> errorCode;
    double durationMs = 0;
    // In memory only: never written, absent when read back.
    std::optional<JSONValue> output;
    std::optional<DiduzCommands::ChangeSet> changes;

    JSONValue json() const;
    static ScriptStepRecord fromJSON(const JSONValue& j);
    friend bool operator==(const ScriptStepRecord&, const ScriptStepRecord&) = default;
};

struct ScriptRunRecord {
    enum class Outcome : std::uint8_t { succeeded, failed, cancelled };
    Platform::Uuid id;
    Platform::Uuid scriptID;
    std::string scriptName;
    WallTime startedAt;
    double durationMs = 0;
    Outcome outcome = Outcome::failed;
    CommandScript::RunMode mode = CommandScript::RunMode::transaction;
    std::string message;
    std::vector<ScriptStepRecord> steps;
    std::map<std::string, std::string, std::less<>> parameters;

    JSONValue json() const;
    static ScriptRunRecord fromJSON(const JSONValue& j);
    friend bool operator==(const ScriptRunRecord&, const ScriptRunRecord&) = default;
};

std::string_view toString(ScriptRunRecord::Outcome outcome);

struct TransactionEligibility {
    bool isEligible = false;
    std::string reason;
};

// The lines of a text: split at line feeds, a carriage return (alone or before a line feed) ending a line
// too, so that a script saved on another system keeps no "\r" in its last value.
std::vector<std::string_view> sourceLines(std::string_view text);

}  // namespace AutomationConsole
