/*
 * Provides what can be done with a finished layout: measure it, preview it, write it into a
 * calculation engine, and convert it to and from JSON. All of these walk `cells` in stored order,
 * which is what lets a later cell replace an earlier one at the same position. The preview sizes
 * its grid with `range`, and the JSON functions use the role names so that stored text does not
 * depend on enum numbers.
 */
#include "FinanceModels/Valuation/ModelLayout.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "Platform/Json.hpp"

namespace FinanceModels {

using DiduzCore::CellInput;
using DiduzCore::Value;

namespace {

// The order must match the `Role` enum, because the enum value is used as an index and the index
// is cast back: "input" is entry 3 and `Role::input` has the value 3.
constexpr std::array<std::string_view, 6> roleNames{"title", "header", "label", "input", "calculation", "output"};

}  // namespace

std::string_view toString(ModelLayout::Role r) { return roleNames[static_cast<std::size_t>(r)]; }

// Matches the exact lower-case name; any other text, including the empty one, gives nullopt.
std::optional<ModelLayout::Role> roleFromString(std::string_view raw) {
    for (std::size_t i = 0; i < roleNames.size(); ++i)
        if (roleNames[i] == raw) return static_cast<ModelLayout::Role>(i);
    return std::nullopt;
}

std::optional<DiduzCore::RangeRef> ModelLayout::range() const {
    if (cells.empty()) return std::nullopt;
    // Starts from the first cell, not from zero, so a layout placed away from A1 is not stretched
    // back to it. Both corners are inclusive: cells at (3,1) and (5,4) give rows 3 to 5 and
    // columns 1 to 4.
    DiduzCore::RangeRef r{cells[0].row, cells[0].col, cells[0].row, cells[0].col};
    for (const Cell& c : cells) {
        r.r0 = std::min(r.r0, c.row);
        r.c0 = std::min(r.c0, c.col);
        r.r1 = std::max(r.r1, c.row);
        r.c1 = std::max(r.c1, c.col);
    }
    return r;
}

std::vector<std::vector<Value>> ModelLayout::grid() const {
    const auto r = range();
    if (!r) return {};
    // The corners are inclusive, hence the + 1: rows 3 to 5 and columns 1 to 4 make a grid of 3 by
    // 4. Positions are then shifted by the top left corner, so (3,1) lands in g[0][0].
    std::vector<std::vector<Value>> g(static_cast<std::size_t>(r->r1 - r->r0 + 1),
                                      std::vector<Value>(static_cast<std::size_t>(r->c1 - r->c0 + 1)));
    for (const Cell& c : cells) {
        Value& at = g[static_cast<std::size_t>(c.row - r->r0)][static_cast<std::size_t>(c.col - r->c0)];
        if (const auto* n = std::get_if<Number>(&c.content)) {
            at = Value::num(n->value);
        } else if (const auto* l = std::get_if<Label>(&c.content)) {
            at = Value::text(l->text);
        } else {
            at = Value::text(std::get<Formula>(c.content).text);
        }
    }
    return g;
}

void ModelLayout::write(DiduzCore::CalcEngine& engine, std::int64_t sheet) const {
    // One input per cell in the same order, since the write below pairs the two lists by index.
    // Skipping a cell here would shift the contents of all later ones.
    std::vector<CellInput> inputs;
    inputs.reserve(cells.size());
    for (const Cell& c : cells) {
        if (const auto* n = std::get_if<Number>(&c.content)) {
            inputs.push_back(CellInput::value(Value::num(n->value)));
        } else if (const auto* l = std::get_if<Label>(&c.content)) {
            inputs.push_back(CellInput::value(Value::text(l->text)));
        } else {
            const std::string& text = std::get<Formula>(c.content).text;
            try {
                // Parsing happens outside the transaction, so a formula that fails ends the call
                // while the engine is still untouched.
                inputs.push_back(CellInput::formula(DiduzCore::FormulaParser::parse(text, DiduzCore::FormulaSyntax::canonical)));
            } catch (const std::exception&) {
                throw Statistics::StatError::invalidInput("layout formula does not parse: " + text);
            }
        }
    }
    engine.transaction("Insert Model", [&] {
        for (std::size_t i = 0; i < cells.size(); ++i) engine.set(sheet, cells[i].row, cells[i].col, inputs[i]);
    });
}

// ---- JSON ----

using J = nlohmann::ordered_json;

// Each content becomes an object with one key naming its kind and the payload under "_0", for
// example {"number":{"_0":5.0}}. `from_json` relies on this shape.
void to_json(J& j, const ModelLayout& m) {
    // Created explicitly as an array, because a default JSON value is null and a layout without
    // cells would then be refused on reading. The names object below is created explicitly for the
    // same reason.
    J cells = J::array();
    for (const ModelLayout::Cell& c : m.cells) {
        J content;
        if (const auto* n = std::get_if<ModelLayout::Number>(&c.content)) {
            content["number"] = J{{"_0", n->value}};
        } else if (const auto* l = std::get_if<ModelLayout::Label>(&c.content)) {
            content["label"] = J{{"_0", l->text}};
        } else {
            content["formula"] = J{{"_0", std::get<ModelLayout::Formula>(c.content).text}};
        }
        J cell = {{"row", c.row}, {"col", c.col}, {"content", std::move(content)}, {"role", toString(c.role)}};
        // The key is left out when there is no format, and reading leaves the format unset when
        // the key is missing, so "no format" survives a round trip.
        if (c.numberFormat) cell["numberFormat"] = *c.numberFormat;
        cells.push_back(std::move(cell));
    }
    J names = J::object();
    for (const auto& [key, at] : m.names) names[key] = J{{"row", at.row}, {"col", at.col}};
    j = J{{"cells", std::move(cells)}, {"names", std::move(names)}};
}

void from_json(const J& j, ModelLayout& m) {
    using namespace Platform::Json;
    // Clears old contents first, so decoding into a layout already in use does not mix two models.
    m = {};
    const J& cells = member(j, "cells");
    if (!cells.is_array()) typeMismatch("Array<Any>", cells);
    for (const J& c : cells) {
        ModelLayout::Cell cell;
        cell.row = getInteger(member(c, "row"));
        cell.col = getInteger(member(c, "col"));
        // The kind is the object's only key and its value holds the payload. A key other than the
        // three known kinds ends in `fail` below.
        const auto [kind, body] = singleKey(member(c, "content"));
        const J& payload = member(*body, "_0");
        if (kind == "number") {
            cell.content = ModelLayout::Number{getDouble(payload)};
        } else if (kind == "label") {
            cell.content = ModelLayout::Label{getString(payload)};
        } else if (kind == "formula") {
            cell.content = ModelLayout::Formula{getString(payload)};
        } else {
            fail("Invalid number of keys found, expected one.");
        }
        // Goes through `roleFromString`, so a role is accepted only by its stored name and not by
        // number.
        cell.role = getEnum<ModelLayout::Role>(member(c, "role"), roleFromString, "Role");
        if (const J* f = optionalMember(c, "numberFormat")) cell.numberFormat = getString(*f);
        m.cells.push_back(std::move(cell));
    }
    const J& names = member(j, "names");
    requireObject(names);
    for (const auto& [key, at] : names.items())
        m.names[key] = DiduzCore::CellRef{getInteger(member(at, "row")), getInteger(member(at, "col"))};
}

}  // namespace FinanceModels
