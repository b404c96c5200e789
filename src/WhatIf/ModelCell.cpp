/*
 * Converts cell positions to and from text and JSON, hashes them, and builds the subsystem's error
 * messages. Parsing does not test whether a cell exists, since that depends on a workbook; isValid
 * does so separately. A label can be made even for a cell with a bad sheet index, because the
 * invalid-cell errors need one.
 */
#include "WhatIf/ModelCell.hpp"

#include <nlohmann/json.hpp>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Hash.hpp"
#include "Platform/Json.hpp"

namespace WhatIf {

namespace {

std::string prefix(WhatIfError::Kind k) {
    switch (k) {
    case WhatIfError::Kind::invalidCell: return "Invalid cell: ";
    case WhatIfError::Kind::invalidOptions: return "Invalid options: ";
    case WhatIfError::Kind::invalidFormula: return "Invalid formula: ";
    }
    return "";
}

}  // namespace

// The base class is initialised first, so message is still intact when the prefixed text is built;
// it is moved into message_ afterwards.
WhatIfError::WhatIfError(Kind kind, std::string message)
    : std::runtime_error(prefix(kind) + message), kind_(kind), message_(std::move(message)) {}

std::optional<ModelCell> ModelCell::fromA1(std::int64_t sheet, std::string_view a1) {
    const auto parsed = DiduzCore::A1::parseCell(a1);
    // Leftover text means more than one reference: "B3:C4" leaves a rest after B3 and is refused.
    // The sheet index is stored unchecked.
    if (!parsed || !parsed->rest.empty()) return std::nullopt;
    return ModelCell{sheet, {parsed->row, parsed->col}};
}

bool ModelCell::isValid(const DiduzCore::Workbook& workbook) const {
    return sheet >= 0 && sheet < static_cast<std::int64_t>(workbook.sheets.size()) && cell.isValid();
}

std::string ModelCell::label(const DiduzCore::Workbook& workbook) const {
    // Rows are stored from zero and printed from one, so row 2 in column B gives "B3".
    const std::string address = DiduzCore::A1::columnName(cell.col) + std::to_string(cell.row + 1);
    if (sheet >= 0 && sheet < static_cast<std::int64_t>(workbook.sheets.size()))
        return DiduzCore::FormulaPrinter::quoteSheet(workbook.sheets[static_cast<std::size_t>(sheet)]->name()) + "!" + address;
    return "#REF!" + address;
}

void to_json(nlohmann::ordered_json& j, const ModelCell& c) {
    j = nlohmann::ordered_json{{"diduz", c.sheet}, {"cell", {{"row", c.cell.row}, {"col", c.cell.col}}}};
}

void from_json(const nlohmann::ordered_json& j, ModelCell& c) {
    using namespace Platform::Json;
    c.sheet = getInteger(member(j, "diduz"));
    const auto& cell = member(j, "cell");
    c.cell = {getInteger(member(cell, "row")), getInteger(member(cell, "col"))};
}

std::string_view toString(WhatIfIsolation i) { return i == WhatIfIsolation::clone ? "clone" : "inPlace"; }

std::optional<WhatIfIsolation> isolationFromString(std::string_view raw) {
    for (auto i : allIsolations)
        if (toString(i) == raw) return i;
    return std::nullopt;
}

}  // namespace WhatIf

// Sheet, row and column are folded in one after another, each step starting from the previous
// result.
std::size_t std::hash<WhatIf::ModelCell>::operator()(const WhatIf::ModelCell& c) const noexcept {
    return Platform::hashMix(Platform::hashMix(Platform::hashMix(std::size_t{0}, c.sheet), c.cell.row), c.cell.col);
}
