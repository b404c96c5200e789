#pragma once

// What the console draws for a result, worked out without the toolkit: the table a command output holds
// (the member "values", "rows" or "table"), the text of one cell, the lines of a change set, the status
// of an entry, and the fixed texts of the tab (examples, grammar, variable help).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCommands/Core/ChangeSet.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "FeatureAutomation/Console/ConsoleModel.hpp"

namespace FeatureAutomation::ConsoleTexts {

inline constexpr std::size_t maxTableRows = 60;
inline constexpr std::size_t maxTableCells = 24;
inline constexpr std::size_t maxCellRows = 12;
inline constexpr std::size_t maxOtherChanges = 8;

struct Matrix {
    std::string key;
    std::vector<std::vector<std::string>> rows;  // a heading row first unless key is "values"
    std::size_t headerRows() const { return key == "values" ? 0 : 1; }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};
// The first of "values", "rows", "table" that is a non-empty array of arrays; at most 60 rows of 24 cells,
// with the names of "columns" as a heading row for "rows".
std::optional<Matrix> matrix(const DiduzCommands::JSONValue& output);
// TRUE/FALSE, whole numbers below 10^15 without fraction, else the shortest text that reads back; a
// string as it is; null empty; a composite its "error", else its "formula", else its compact JSON.
std::string cellText(const DiduzCommands::JSONValue& value);
// The output indented, one member per line with ": " after each name.
std::string outputText(const DiduzCommands::JSONValue& output);

// "No change", "Would change: …" or "Changed: …".
std::string changeHeading(const DiduzCommands::ChangeSet& changes, bool preview);
struct CellLine {
    std::string where, before, after;  // "∅" for an empty input
    bool styleOnly = false;
};
std::vector<CellLine> cellLines(const DiduzCommands::ChangeSet& changes);
// "… and %d more cell(s)", or empty.
std::string moreCells(const DiduzCommands::ChangeSet& changes);
// "• description" and "• added chart “Sales” (Data)" lines, at most 8 of each.
std::vector<std::string> otherLines(const DiduzCommands::ChangeSet& changes);
// Whether a result shows its change section (a non-empty change set, or any change set of a preview).
bool showsChanges(const DiduzCommands::DiduzCommandResult& result);
// "r12 → r13" when both revisions are known and differ.
std::string revisionText(const DiduzCommands::DiduzCommandResult& result);

// The six lines the empty console offers, and the grammar card's eleven (example, explanation key) rows
// with its closing note.
const std::vector<std::string>& examples();
const std::vector<std::pair<std::string, std::string>>& grammar();
std::string_view grammarNote();
// The help of an "@" variable.
std::string_view variableHelp(std::string_view name);

}  // namespace FeatureAutomation::ConsoleTexts
