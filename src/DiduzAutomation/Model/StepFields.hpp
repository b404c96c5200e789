#pragma once

// The settings a person can edit, per step kind, for forms, run prompts and validation: a dotted key into
// the settings object, a label, the kind of control, a placeholder and whether the field may stay empty.
// Fields are read leniently and written by rebuilding the step, so every edit passes the same checks as
// reading a document.

#include <string>
#include <variant>
#include <vector>

#include "DiduzAutomation/Model/Workflow.hpp"

namespace DiduzAutomation {

struct StepField {
    enum class Kind { text, multiline, inputFile, outputFile, folder, range, cell, sheet, boolean, number, choice, list };
    std::string key;
    std::string label;
    Kind kind = Kind::text;
    std::vector<std::string> options;  // for choice
    std::string placeholder;
    bool optional = false;
    friend bool operator==(const StepField&, const StepField&) = default;
};

// What a choice shows for one of its options: the stored value, in words where the stored value is a
// code ("sheet" for the output kind "diduz").
std::string optionLabel(const std::string& option);

// text, bool, number or list of texts.
using FieldValue = std::variant<std::string, bool, double, std::vector<std::string>>;
// "true"/"false", whole numbers without a fraction, lists one item per line.
std::string fieldText(const FieldValue& v);

const std::vector<std::string>& chartKinds();
const std::vector<std::string>& readableFormats();
const std::vector<std::string>& writableFormats();
const std::vector<StepField>& fields(StepKind kind);

// The field's current value; a missing member or one of another type reads as the kind's empty value.
FieldValue valueOf(const WorkflowStep& step, const StepField& field);
// A new step with one field set; throws what building the step throws, leaving `step` unchanged.
WorkflowStep setting(const WorkflowStep& step, const StepField& field, const FieldValue& value);

}  // namespace DiduzAutomation
