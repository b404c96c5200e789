#pragma once

// The values in which the formula explainer returns the step-by-step explanation of one formula: explained
// values, the references a step reads, the steps, the notes on called functions and the explanation
// itself. Plain values with JSON forms (keys in field order, absent optionals left out).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace Audit {

// A calculated value made presentable.
struct ExplainedValue {
    std::string display;  // the value's preview, at most 60 characters
    std::string type;     // "number", "text", "boolean", "error", "array", "lambda" or "blank"
    std::optional<double> number;
    std::optional<std::int64_t> rows;
    std::optional<std::int64_t> cols;

    ExplainedValue() = default;
    explicit ExplainedValue(const DiduzCore::Value& value);

    bool isError() const { return type == "error"; }
    friend bool operator==(const ExplainedValue&, const ExplainedValue&) = default;
};

// One cell or range a step reads, with its current value.
struct ExplainedReference {
    std::string address;  // quoted sheet name, "!", the range's A1 text
    std::string sheet;    // the sheet's name
    DiduzCore::RangeRef range;
    ExplainedValue value;
    std::optional<std::string> formula;  // "=..." for a single cell holding a formula

    friend bool operator==(const ExplainedReference&, const ExplainedReference&) = default;
};

struct EvaluationStep {
    enum class Kind : std::uint8_t { reference, range, name, operator_, function, other };

    std::int64_t index = 0;  // from 1, in recording order
    std::string expression;  // canonical formula text, no "="
    Kind kind = Kind::other;
    ExplainedValue value;
    std::int64_t depth = 0;  // 0 for the whole formula; parentheses add none
    std::vector<ExplainedReference> references;
    std::optional<std::string> note;

    friend bool operator==(const EvaluationStep&, const EvaluationStep&) = default;
};

std::string_view toString(EvaluationStep::Kind kind);
std::optional<EvaluationStep::Kind> evaluationStepKindFromString(std::string_view text);

struct FormulaExplanation {
    struct FunctionNote {
        std::string name;
        std::string signature;  // empty for an unknown function
        std::string summary;
        bool isKnown = false;

        friend bool operator==(const FunctionNote&, const FunctionNote&) = default;
    };

    std::string sheet;    // the sheet's name; empty for a sheet index outside the workbook
    std::string cell;     // A1 without sheet, as in C7
    std::string formula;  // "=" and the canonical text
    ExplainedValue result;
    std::vector<EvaluationStep> steps;  // innermost first
    std::string description;
    std::vector<FunctionNote> functions;  // one per distinct name, in order of first appearance
    bool isTruncated = false;

    friend bool operator==(const FormulaExplanation&, const FormulaExplanation&) = default;
};

// JSON forms. Decoding requires every non-optional key and throws nlohmann's error otherwise (also for
// an unknown step kind).
void to_json(nlohmann::ordered_json& j, const ExplainedValue& v);
void from_json(const nlohmann::ordered_json& j, ExplainedValue& v);
void to_json(nlohmann::ordered_json& j, const ExplainedReference& r);
void from_json(const nlohmann::ordered_json& j, ExplainedReference& r);
void to_json(nlohmann::ordered_json& j, const EvaluationStep& s);
void from_json(const nlohmann::ordered_json& j, EvaluationStep& s);
void to_json(nlohmann::ordered_json& j, const FormulaExplanation::FunctionNote& n);
void from_json(const nlohmann::ordered_json& j, FormulaExplanation::FunctionNote& n);
void to_json(nlohmann::ordered_json& j, const FormulaExplanation& e);
void from_json(const nlohmann::ordered_json& j, FormulaExplanation& e);

}  // namespace Audit
