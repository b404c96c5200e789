#pragma once

// The JSON shape of a command's input or output. One value serves validation (issues with JSON paths
// rooted at "$"), default filling, the JSON Schema rendering embedded in descriptors and tool lists, and
// introspection by documentation features. Schemas are immutable once built; every operation is pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCommands/Core/JSONValue.hpp"

namespace DiduzCommands {

class CommandSchema {
  public:
    enum class Kind : std::uint8_t { object, array, string, number, integer, boolean, null, any, oneOf };
    static std::string_view toString(Kind kind);
    static std::optional<Kind> kindFromString(std::string_view text);

    struct Property;
    struct Issue {
        std::string path;
        std::string message;
        friend bool operator==(const Issue&, const Issue&) = default;
    };

    explicit CommandSchema(Kind kind, std::optional<std::string> description = std::nullopt);

    // Builders.
    static CommandSchema object(std::vector<Property> properties, std::optional<std::string> description = {},
                                bool additional = false);
    static CommandSchema openObject(std::optional<std::string> description = {});
    static CommandSchema array(std::optional<CommandSchema> items, std::optional<std::string> description = {},
                               std::optional<std::int64_t> minItems = {}, std::optional<std::int64_t> maxItems = {});
    static CommandSchema string(std::optional<std::string> description = {}, std::optional<std::int64_t> minLength = {},
                                std::optional<std::int64_t> maxLength = {});
    static CommandSchema number(std::optional<std::string> description = {}, std::optional<double> min = {},
                                std::optional<double> max = {});
    static CommandSchema integer(std::optional<std::string> description = {}, std::optional<std::int64_t> min = {},
                                 std::optional<std::int64_t> max = {});
    static CommandSchema boolean(std::optional<std::string> description = {});
    static CommandSchema enumeration(const std::vector<std::string>& values,
                                     std::optional<std::string> description = {});
    static CommandSchema oneOf(std::vector<CommandSchema> alternatives, std::optional<std::string> description = {});
    static CommandSchema any(std::optional<std::string> description = {});

    // Modifiers: a copy with one field changed.
    CommandSchema orNull() const;
    CommandSchema withDefault(JSONValue value) const;
    CommandSchema example(JSONValue value) const;
    CommandSchema described(std::string description) const;

    // Throws DiduzCommandError invalid_input when at least one issue is found (collected with a limit of
    // 20): the message is the first issue's path, ": " and its message; the details list every issue.
    void validate(const JSONValue& value, std::string_view path = "$") const;
    // The issues, at most `limit`, in the order found. Never throws.
    std::vector<Issue> issues(const JSONValue& value, std::string_view path = "$", std::int64_t limit = 20) const;
    // A copy with the defaults of absent members filled in; never changes a value of another kind.
    JSONValue applyingDefaults(const JSONValue& value) const;
    // The same in place: only the members that receive a default (and the containers above them) are
    // touched, and parts of the value whose schema declares no default anywhere are not visited.
    void fillDefaults(JSONValue& value) const;
    // Whether a default is declared anywhere in this schema (members, items, alternatives): kept by the
    // builders, modifiers and setItems as they make the schema, so asking costs nothing.
    bool declaresDefaults() const { return declaresDefaults_; }
    // The JSON Schema rendering (no "$schema", no "title").
    JSONValue jsonSchema() const;

    // The fields, in order. They are made by the builders and modifiers above, which keep declaresDefaults().
    Kind kind;
    std::optional<std::string> description;
    std::vector<Property> properties;
    bool additionalProperties = false;
    std::vector<CommandSchema> itemStorage;  // zero or one element: the item schema of an array
    std::vector<CommandSchema> alternatives;
    std::optional<std::vector<JSONValue>> enumValues;
    std::optional<JSONValue> defaultValue;
    std::vector<JSONValue> examples;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<std::int64_t> minLength;
    std::optional<std::int64_t> maxLength;
    std::optional<std::int64_t> minItems;
    std::optional<std::int64_t> maxItems;
    bool nullable = false;

    const CommandSchema* items() const { return itemStorage.empty() ? nullptr : &itemStorage.front(); }
    void setItems(std::optional<CommandSchema> items);

    friend bool operator==(const CommandSchema&, const CommandSchema&);

  private:
    // Derived from the fields (not compared): own default, or one in a member, the items or an alternative.
    bool declaresDefaults_ = false;
    // Whether no two properties share a name: then members that all matched a property are all declared.
    bool distinctNames_ = false;
    void noteDefaults();

    // The path of the node being visited, as a chain up to the root: its text is only built for an issue,
    // so a valid input of many members costs no text at all.
    struct Path {
        const Path* parent = nullptr;
        std::string_view root;   // the root's text (at the root only)
        std::string_view key;    // a member's key
        std::size_t index = 0;   // an element's index
        bool element = false;
        std::string text() const;
    };
    void collect(const JSONValue& value, const Path& path, std::vector<Issue>& issues, std::size_t limit) const;
    void collectKind(const JSONValue& value, const Path& path, std::vector<Issue>& issues, std::size_t limit) const;
    void collectOneOf(const JSONValue& value, const Path& path, std::vector<Issue>& issues, std::size_t limit) const;
};

struct CommandSchema::Property {
    std::string name;
    CommandSchema schema;
    bool isRequired = false;

    static Property required(std::string name, CommandSchema schema) { return {std::move(name), std::move(schema), true}; }
    static Property optional(std::string name, CommandSchema schema) { return {std::move(name), std::move(schema), false}; }
    friend bool operator==(const Property&, const Property&) = default;
};

}  // namespace DiduzCommands
