#pragma once

// The verdict on a formula a model proposed, as the formula validator gives it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Value.hpp"

namespace DiduzIntelligence {

struct FormulaValidation {
    enum class Status { valid, invalid };
    // The checks in the order they run.
    enum class Stage { normalise, parse, functions, references, safety, evaluate };

    Status status = Status::invalid;
    std::optional<std::string> formula;  // the checked text after normalisation
    std::optional<Stage> failedStage;
    std::optional<std::string> reason;  // why it was rejected
    std::vector<std::string> warnings;
    std::optional<DiduzCore::Value> value;  // what the guarded evaluation produced
    std::optional<std::string> preview;
    bool wasNormalised = false;

    bool isValid() const { return status == Status::valid; }
    // The value's scalar form is an error value.
    bool evaluatesToError() const { return value && value->scalar().isError(); }
    friend bool operator==(const FormulaValidation&, const FormulaValidation&) = default;
};

std::string_view toString(FormulaValidation::Status status);
std::string_view toString(FormulaValidation::Stage stage);
std::optional<FormulaValidation::Stage> stageFromString(std::string_view raw);

}  // namespace DiduzIntelligence
