#pragma once

// Scenarios: named sets of values for a model's changing cells, kept with the workbook as the attachment
// "scenarios.json". Cells are named by the stable id of their sheet, so a stored scenario still names the
// right sheet after sheets move; the id becomes a position only when a scenario is applied or summarised.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Uuid.hpp"
#include "WhatIf/ModelCell.hpp"

namespace WhatIf {

// The content a scenario gives one cell. Errors, arrays and lambdas have no case: they become blank.
class ScenarioValue {
  public:
    enum class Kind : std::uint8_t { blank, number, text, boolean, formula };

    ScenarioValue() = default;
    // A number, text or logical keeps its case; every other value is blank.
    explicit ScenarioValue(const DiduzCore::Value& value);
    static ScenarioValue number(double x);
    static ScenarioValue text(std::string s);
    static ScenarioValue boolean(bool b);
    // Canonical formula text without the leading "=".
    static ScenarioValue formula(std::string text);
    // The content of a stored cell: its formula's text (never its result), blank for a spilled cell.
    static ScenarioValue ofCell(const std::optional<DiduzCore::Cell>& cell);

    Kind kind() const { return kind_; }
    double numberValue() const { return number_; }
    bool boolValue() const { return flag_; }
    const std::string& textValue() const { return text_; }  // the text or the formula text

    // The content to write; throws WhatIfError::invalidFormula with the text when a formula does not parse.
    DiduzCore::CellInput cellInput() const;
    // As tables show it: "=" and the text for a formula, the blank value for blank.
    DiduzCore::Value displayValue() const;

    bool operator==(const ScenarioValue&) const = default;

  private:
    Kind kind_ = Kind::blank;
    double number_ = 0;
    bool flag_ = false;
    std::string text_;
};

struct ScenarioCell {
    std::int64_t sheetID = 0;  // the sheet's stable id
    DiduzCore::CellRef cell;
    ScenarioValue value;
    bool operator==(const ScenarioCell&) const = default;
};

struct Scenario {
    Platform::Uuid id;
    std::string name;
    std::string comment;
    std::vector<ScenarioCell> cells;  // in the order they are applied

    // A new scenario (random id) holding exactly the values given; throws WhatIfError::invalidCell with the
    // first cell outside the workbook.
    static Scenario make(std::string name, std::string comment, const DiduzCore::Workbook& workbook,
                         const std::vector<std::pair<ModelCell, DiduzCore::Value>>& values);
    bool operator==(const Scenario&) const = default;
};

struct ScenarioResultCell {
    std::int64_t sheetID = 0;
    DiduzCore::CellRef cell;
    bool operator==(const ScenarioResultCell&) const = default;
};

struct ScenarioSet {
    std::int64_t version = 1;  // kept as found, never interpreted
    std::vector<Scenario> scenarios;
    std::vector<ScenarioResultCell> resultCells;

    // Names match ignoring letter case in every locale, canonically equivalent forms alike; marks count.
    static bool namesMatch(std::string_view a, std::string_view b);
    // A copy of the first scenario whose name matches.
    std::optional<Scenario> scenario(std::string_view name) const;
    // Replaces the first scenario whose name matches, whole and in place, or appends.
    void upsert(Scenario scenario);
    // Removes every scenario whose name matches.
    void remove(std::string_view name);
    bool operator==(const ScenarioSet&) const = default;
};

namespace ScenarioStore {

inline constexpr std::string_view attachmentKey = "scenarios.json";

// The compact JSON form with sorted keys. Throws WhatIfError::invalidOptions for a number that is not
// finite, which JSON cannot hold.
std::string encode(const ScenarioSet& set);
// Throws Platform::JsonDecodeError for anything but that form (unknown keys are ignored).
ScenarioSet decode(std::string_view json);

// The stored set, or an empty one (version 1) when the workbook has none.
ScenarioSet load(const DiduzCore::Workbook& workbook);
// Encodes first: a set that cannot be encoded leaves the attachment as it was.
void save(const ScenarioSet& set, DiduzCore::Workbook& workbook);

}  // namespace ScenarioStore

}  // namespace WhatIf
