#pragma once

// A generated worksheet model: labels, input numbers and live formulas at fixed sheet positions, each with a
// presentation role and an optional number format, and a table of named anchor cells. Generators build a
// layout without a workbook; `write` puts its contents into one sheet as the undo step "Insert Model" and
// leaves roles, formats and names for the caller to apply.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "Statistics/Core/StatError.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace FinanceModels {

struct ModelLayout {
    enum class Role : std::uint8_t { title, header, label, input, calculation, output };

    struct Label {
        std::string text;
        bool operator==(const Label&) const = default;
    };
    struct Number {
        double value = 0;  // compared as a double: 0 equals −0, NaN equals nothing
        bool operator==(const Number&) const = default;
    };
    struct Formula {
        std::string text;  // canonical syntax, A1 references, written with a leading "="
        bool operator==(const Formula&) const = default;
    };
    using Content = std::variant<Label, Number, Formula>;

    struct Cell {
        std::int64_t row = 0;  // absolute position in the target sheet
        std::int64_t col = 0;
        Content content;
        Role role = Role::label;
        std::optional<std::string> numberFormat;
        bool operator==(const Cell&) const = default;
    };

    std::vector<Cell> cells;  // a later cell at the same position wins
    std::map<std::string, DiduzCore::CellRef> names;

    // The rectangle the cells occupy (names do not widen it); nothing without cells.
    std::optional<DiduzCore::RangeRef> range() const;
    // A preview: the range's rectangle of values, formulas shown as their text, blanks in the gaps.
    std::vector<std::vector<DiduzCore::Value>> grid() const;
    // Parses every formula first (StatError::invalidInput "layout formula does not parse: " and the text,
    // before anything is written), then writes every cell in one transaction "Insert Model".
    void write(DiduzCore::CalcEngine& engine, std::int64_t sheet) const;

    bool operator==(const ModelLayout&) const = default;
};

std::string_view toString(ModelLayout::Role r);
std::optional<ModelLayout::Role> roleFromString(std::string_view raw);

void to_json(nlohmann::ordered_json& j, const ModelLayout& m);
void from_json(const nlohmann::ordered_json& j, ModelLayout& m);

}  // namespace FinanceModels
