#pragma once

// The error explainer: why does a cell show this error value? It follows the error from the cell back
// through the cells it came from to the cell where it first arose, finds the smallest parts of that
// cell's formula that produce the error, and turns each into a plain-English cause with the cells
// involved. Reads the workbook and evaluates sub-expressions through the engine; changes nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace Audit {

struct ErrorExplanation {
    struct Cause {
        std::string expression;  // the part of a formula, the cell or the cycle spoken of
        std::string detail;
        std::vector<std::string> cells;  // labels of the cells involved

        friend bool operator==(const Cause&, const Cause&) = default;
    };

    DiduzCore::CellError error = DiduzCore::CellError::value;
    std::string cell;  // label of the explained cell, as Sheet1!B3
    std::string summary;
    std::vector<Cause> causes;
    std::vector<std::string> chain;  // the explained cell first, the origin last
    std::string originCell;
    std::string suggestion;

    friend bool operator==(const ErrorExplanation&, const ErrorExplanation&) = default;
};

class ErrorExplainer {
  public:
    explicit ErrorExplainer(DiduzCore::CalcEngine& engine) : engine(&engine) {}

    DiduzCore::CalcEngine* engine;
    std::int64_t maxChain = 64;
    // Whether `explain` brings the engine up to date first. With volatile formulas the engine always has
    // pending work, so a caller explaining many cells (the auditor, loops over a trace) recalculates once
    // itself and turns this off: each explanation then reads the same values as the scan did, and RAND or
    // NOW do not change between the scan and the explanation.
    bool recalculateFirst = true;

    // Nothing for a sheet index outside the workbook or a cell whose value is not an error value.
    std::optional<ErrorExplanation> explain(std::int64_t sheet, DiduzCore::CellRef cell) const;

    static std::string meaning(DiduzCore::CellError error);
    static std::string suggestion(DiduzCore::CellError error);
};

// JSON form: keys in field order, the error as its error text; every key required when reading.
void to_json(nlohmann::ordered_json& j, const ErrorExplanation::Cause& c);
void from_json(const nlohmann::ordered_json& j, ErrorExplanation::Cause& c);
void to_json(nlohmann::ordered_json& j, const ErrorExplanation& e);
void from_json(const nlohmann::ordered_json& j, ErrorExplanation& e);

}  // namespace Audit
