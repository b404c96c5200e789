#pragma once

// The fields of the request explorer's body form, derived from a command's input schema: one per member,
// the members of a small closed object flattened into "parent.child" fields, each with the control that
// edits it, and the conversion of what the user typed into the member's JSON value.

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAPIHost/APIRequestBuilder.hpp"
#include "DiduzCommands/Core/CommandSchema.hpp"

namespace FeatureAutomation {

struct FormField {
    enum class Kind : std::uint8_t { text, number, boolean, choice, json };
    struct Control {
        Kind kind = Kind::text;
        std::vector<std::string> options;  // choice only
        friend bool operator==(const Control&, const Control&) = default;
    };

    std::string key;  // "name" or "parent.child"
    std::string label;
    Control control;
    bool isRequired = false;
    std::string typeName;
    std::string summary;
    std::string placeholder;
    friend bool operator==(const FormField&, const FormField&) = default;

    // An object holding at most this many closed members is shown as one field per member.
    static constexpr std::size_t maxFlattened = 12;

    static std::vector<FormField> fields(const DiduzCommands::CommandSchema& schema, const std::set<std::string>& excluding);
    static FormField field(const std::string& key, const DiduzCommands::CommandSchema& schema, bool required);

    // Nothing for a blank text (the member is left out); throws RequestBuildError at "$.<key>" for a
    // number or JSON text that does not read.
    std::optional<DiduzCommands::JSONValue> value(const std::string& text, const DiduzCommands::CommandSchema* schema) const;
};

// "string", "number", "array of string", "string | number", …
std::string schemaTypeName(const DiduzCommands::CommandSchema& schema);

// The schema of a member along a dotted key ("parent.child"); null when a part is not found.
const DiduzCommands::CommandSchema* memberSchema(const DiduzCommands::CommandSchema* root, const std::string& key);

}  // namespace FeatureAutomation
