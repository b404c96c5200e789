/*
 * Converts cell contents to and from scenario values, finds and edits scenarios by name, and turns
 * a whole set into the JSON bytes kept in a workbook attachment. Content comes in from a value or
 * a stored cell and goes out either as input to write or as a value to show. Edits to a set stay
 * in memory until it is saved, which encodes it and replaces the attachment; loading decodes those
 * bytes again. Formula text is carried unparsed through all of this and is parsed only when it is
 * turned into cell input.
 */
#include "WhatIf/Scenario.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Json.hpp"
#include "Platform/JsonSyntax.hpp"
#include "Platform/Text/Unicode.hpp"

namespace WhatIf {

using DiduzCore::CellInput;
using DiduzCore::Value;

// ---- values ----

ScenarioValue::ScenarioValue(const Value& value) {
    // A value that matches none of the branches leaves the member defaults in place, and those
    // mean blank.
    if (value.isNumber()) {
        *this = number(value.asNumber());
    } else if (value.isText()) {
        *this = text(std::string(value.textView()));
    } else if (value.isBool()) {
        *this = boolean(value.asBool());
    }
}

// Just the kind and its own member are set here and in the factories below. The unused members
// must keep their defaults, because the defaulted equality compares all of them, whatever the
// kind. A NaN number is unequal even to itself.
ScenarioValue ScenarioValue::number(double x) {
    ScenarioValue v;
    v.kind_ = Kind::number;
    v.number_ = x;
    return v;
}

ScenarioValue ScenarioValue::text(std::string s) {
    ScenarioValue v;
    v.kind_ = Kind::text;
    v.text_ = std::move(s);
    return v;
}

ScenarioValue ScenarioValue::boolean(bool b) {
    ScenarioValue v;
    v.kind_ = Kind::boolean;
    v.flag_ = b;
    return v;
}

// Shares its storage with plain text, and only the kind tells them apart: the text "A1" and the
// formula "A1" are not equal. The syntax is not checked here.
ScenarioValue ScenarioValue::formula(std::string text) {
    ScenarioValue v;
    v.kind_ = Kind::formula;
    v.text_ = std::move(text);
    return v;
}

ScenarioValue ScenarioValue::ofCell(const std::optional<DiduzCore::Cell>& cell) {
    if (!cell) return {};
    // The formula is tested before the spill flag, so a cell that has a formula keeps its text
    // whatever the flag says.
    if (cell->formula) return formula(cell->formula->expr().formulaText(DiduzCore::FormulaSyntax::canonical));
    // A spilled value is produced by another cell's formula; keeping it would turn it into a
    // constant when the scenario is applied.
    if (cell->isSpill) return {};
    return ScenarioValue(cell->value);
}

CellInput ScenarioValue::cellInput() const {
    switch (kind_) {
        case Kind::number: return CellInput::value(Value::num(number_));
        case Kind::text: return CellInput::value(Value::text(text_));
        case Kind::boolean: return CellInput::value(Value::boolean(flag_));
        case Kind::formula:
            try {
                return CellInput::formula(DiduzCore::FormulaParser::parse(text_, DiduzCore::FormulaSyntax::canonical));
            } catch (const std::exception&) {
                // The parser's own message is not kept: the formula text names the fault well enough.
                throw WhatIfError::invalidFormula(text_);
            }
        case Kind::blank: break;
    }
    return CellInput::blank();
}

Value ScenarioValue::displayValue() const {
    switch (kind_) {
        case Kind::number: return Value::num(number_);
        case Kind::text: return Value::text(text_);
        case Kind::boolean: return Value::boolean(flag_);
        // This is plain text for display, never evaluated: the stored text SUM(A1:A3) shows as
        // =SUM(A1:A3).
        case Kind::formula: return Value::text("=" + text_);
        case Kind::blank: break;
    }
    return Value::blank();
}

// ---- scenarios and sets ----

Scenario Scenario::make(std::string name, std::string comment, const DiduzCore::Workbook& workbook,
                        const std::vector<std::pair<ModelCell, Value>>& values) {
    Scenario s;
    s.cells.reserve(values.size());
    for (const auto& [cell, value] : values) {
        // The check has to come before the next line, which uses the sheet position as an index
        // without a bounds check. It also turns that position into the sheet's stable id. Entries
        // keep the given order, and a cell given twice is stored twice.
        if (!cell.isValid(workbook)) throw WhatIfError::invalidCell(cell.label(workbook));
        s.cells.push_back({workbook.sheets[static_cast<std::size_t>(cell.sheet)]->id(), cell.cell, ScenarioValue(value)});
    }
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    s.comment = std::move(comment);
    return s;
}

bool ScenarioSet::namesMatch(std::string_view a, std::string_view b) {
    // Decomposing, folding case and recomposing gives one key for "É" as a single code point, as
    // "E" plus a combining accent, and as "é". A plain "E" keeps a different key. Identical
    // strings are accepted first, without building keys.
    const auto key = [](std::string_view s) { return Platform::toNFC(Platform::caseFold(Platform::toNFD(s))); };
    return a == b || key(a) == key(b);
}

std::optional<Scenario> ScenarioSet::scenario(std::string_view name) const {
    for (const Scenario& s : scenarios)
        if (namesMatch(s.name, name)) return s;
    return std::nullopt;
}

// Stops at the first match, so a set that already holds "Best" and "BEST" has the first replaced
// by "best" and keeps the second. The replacement brings its own id along.
void ScenarioSet::upsert(Scenario scenario) {
    for (Scenario& s : scenarios) {
        if (namesMatch(s.name, scenario.name)) {
            s = std::move(scenario);
            return;
        }
    }
    scenarios.push_back(std::move(scenario));
}

void ScenarioSet::remove(std::string_view name) {
    // The name must not be a view into a scenario of this same set, because erasing moves the
    // elements while the comparison still reads it.
    std::erase_if(scenarios, [&](const Scenario& s) { return namesMatch(s.name, name); });
}

// ---- the stored form ----

namespace {

// nlohmann::json keeps its keys in a sorted map, which is the order the stored form asks for.
using J = nlohmann::json;
using namespace Platform::Json;

J encodeRef(const DiduzCore::CellRef& c) { return {{"col", c.col}, {"row", c.row}}; }

// The row comes first here because the values are positional; the stored keys are read by name, so
// their sorted order does not matter.
DiduzCore::CellRef decodeRef(const J& j) { return {getInteger(member(j, "row")), getInteger(member(j, "col"))}; }

// Each value becomes an object with one key for its kind and the payload under "_0": the number
// 2.5 is stored as {"number":{"_0":2.5}} and a blank as {"blank":{}}. The scenario name serves
// only the error message.
J encodeValue(const ScenarioValue& v, const std::string& scenario) {
    using K = ScenarioValue::Kind;
    switch (v.kind()) {
        case K::number:
            // Without this test nlohmann would write NaN or infinity as null, and the loss would
            // show up only when the set is read back.
            if (!std::isfinite(v.numberValue()))
                throw WhatIfError::invalidOptions("the scenario \"" + scenario + "\" holds a number that is not finite");
            return {{"number", {{"_0", v.numberValue()}}}};
        case K::text: return {{"text", {{"_0", v.textValue()}}}};
        case K::boolean: return {{"bool", {{"_0", v.boolValue()}}}};
        case K::formula: return {{"formula", {{"_0", v.textValue()}}}};
        case K::blank: break;
    }
    return {{"blank", J::object()}};
}

ScenarioValue decodeValue(const J& j) {
    requireObject(j);
    const char* const cases[] = {"blank", "number", "text", "bool", "formula"};
    const char* found = nullptr;
    // Exactly one known key must be present: "text" together with "number" is rejected, and so is
    // an object with none of the five, while an unknown key beside a known one is passed over.
    for (const char* c : cases) {
        if (!j.contains(c)) continue;
        if (found) fail("Invalid number of keys found, expected one.");
        found = c;
    }
    if (!found) fail("Invalid number of keys found, expected one.");
    const J& body = j.at(found);
    const std::string_view k = found;
    if (k == "blank") {
        // A blank has no payload to read, but its body must still be an object.
        requireObject(body);
        return {};
    }
    const J& payload = member(body, "_0");
    if (k == "number") return ScenarioValue::number(getDouble(payload));
    if (k == "text") return ScenarioValue::text(getString(payload));
    if (k == "bool") return ScenarioValue::boolean(getBool(payload));
    // Only "formula" can be left at this point. Text that does not parse is still accepted, so one
    // bad formula does not stop the rest of the set from loading.
    return ScenarioValue::formula(getString(payload));
}

// Takes the element decoder as a function, so the nested lists below can be decoded by lambdas in
// place.
template <class T, class F>
std::vector<T> listOf(const J& j, F each) {
    if (!j.is_array()) typeMismatch("Array<Any>", j);
    std::vector<T> out;
    out.reserve(j.size());
    for (const J& e : j) out.push_back(each(e));
    return out;
}

}  // namespace

std::string ScenarioStore::encode(const ScenarioSet& set) {
    J scenarios = J::array();
    for (const Scenario& s : set.scenarios) {
        J cells = J::array();
        for (const ScenarioCell& c : s.cells)
            cells.push_back({{"cell", encodeRef(c.cell)}, {"diduzID", c.sheetID}, {"value", encodeValue(c.value, s.name)}});
        scenarios.push_back({{"cells", std::move(cells)}, {"comment", s.comment}, {"id", s.id.string()}, {"name", s.name}});
    }
    J results = J::array();
    for (const ScenarioResultCell& r : set.resultCells) results.push_back({{"cell", encodeRef(r.cell)}, {"diduzID", r.sheetID}});
    // The version is written back as the set holds it, and the sorted map decides the key order
    // whatever the order in these literals.
    const J j = {{"resultCells", std::move(results)}, {"scenarios", std::move(scenarios)}, {"version", set.version}};
    return j.dump();
}

ScenarioSet ScenarioStore::decode(std::string_view json) {
    J j;
    try {
        j = J::parse(json);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's exception is replaced by a decode error built from the byte position where
        // parsing stopped.
        fail(Platform::Json::syntaxError(json, e.byte));
    }
    ScenarioSet set;
    set.version = getInteger(member(j, "version"));
    set.scenarios = listOf<Scenario>(member(j, "scenarios"), [](const J& s) {
        Scenario out;
        const std::string id = getString(member(s, "id"));
        const auto uuid = Platform::Uuid::fromString(id);
        // One malformed id rejects the whole set, not just its scenario.
        if (!uuid) fail("Attempted to decode UUID from invalid UUID string " + id + ".");
        out.id = *uuid;
        out.name = getString(member(s, "name"));
        out.comment = getString(member(s, "comment"));
        out.cells = listOf<ScenarioCell>(member(s, "cells"), [](const J& c) {
            // The sheet id is taken as stored; there is no workbook here to check it against, so
            // it may name a sheet that no longer exists.
            return ScenarioCell{getInteger(member(c, "diduzID")), decodeRef(member(c, "cell")), decodeValue(member(c, "value"))};
        });
        return out;
    });
    set.resultCells = listOf<ScenarioResultCell>(member(j, "resultCells"), [](const J& r) {
        return ScenarioResultCell{getInteger(member(r, "diduzID")), decodeRef(member(r, "cell"))};
    });
    return set;
}

ScenarioSet ScenarioStore::load(const DiduzCore::Workbook& workbook) {
    const auto it = workbook.attachments.find(std::string(attachmentKey));
    if (it == workbook.attachments.end()) return {};
    // An attachment that is present but empty is not treated as missing: it is decoded and fails
    // as invalid JSON. The view only borrows the workbook's bytes, and the returned set owns
    // copies of its strings.
    return decode(std::string_view(reinterpret_cast<const char*>(it->second.data()), it->second.size()));
}

void ScenarioStore::save(const ScenarioSet& set, DiduzCore::Workbook& workbook) {
    const std::string bytes = encode(set);
    // Replaces any earlier bytes under the key as a whole, so scenarios missing from this set are
    // gone from the workbook too.
    workbook.attachments[std::string(attachmentKey)] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace WhatIf
