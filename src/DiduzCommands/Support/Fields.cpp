/*
 * Composes the schemas of command inputs from shared pieces and turns rows, numbers and strings
 * into JSON arrays. sheetSchema is the base that sheet, requiredSheet and outputTarget build on,
 * so a change to it reaches all three. input puts the workbook member in front of whatever a
 * command declares.
 */
#include "DiduzCommands/Support/Fields.hpp"

#include "DiduzCommands/Core/ChangeSetBuilder.hpp"

namespace DiduzCommands {

using P = CommandSchema::Property;

const CommandSchema::Property& Fields::workbook() {
    static const P p =
        P::optional("workbook", CommandSchema::string("Identifier of the open workbook (from workbook.list). "
                                                      "May be omitted when exactly one workbook is open.",
                                                      1));
    return p;
}

const CommandSchema& Fields::sheetSchema() {
    // The JSON type decides between the two: "3" is a sheet named 3, while 3 is a stable id.
    static const CommandSchema s = CommandSchema::oneOf(
        {CommandSchema::string("Sheet name", 1), CommandSchema::integer("Stable sheet id (diduzId in outputs)", 1)},
        "Sheet, by name or by stable id.");
    return s;
}

const CommandSchema::Property& Fields::sheet() {
    static const P p = P::optional(
        "diduz", sheetSchema().described("Sheet, by name or by stable id. Default: the sheet named in the range, else the active sheet."));
    return p;
}

const CommandSchema::Property& Fields::requiredSheet() {
    static const P p = P::required("diduz", sheetSchema());
    return p;
}

const CommandSchema& Fields::sheetRef() {
    // The diduzId given here is the stable id that sheetSchema takes, so a sheet from an answer
    // can be named in a later input even after it is renamed.
    static const CommandSchema s =
        CommandSchema::object({P::required("diduzId", CommandSchema::integer()), P::required("diduz", CommandSchema::string())});
    return s;
}

const CommandSchema& Fields::cellValue() {
    static const CommandSchema s = [] {
        const std::vector<std::string> errors = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?",
                                                 "#NUM!",  "#N/A",    "#SPILL!", "#CALC!", "#CIRC!"};
        // An error is an object and not a string, so that a cell holding the text "#N/A" stays
        // distinct from a cell holding that error. Null is added at the end for the empty cell.
        return CommandSchema::oneOf({CommandSchema::number("Number"), CommandSchema::string("Text"),
                                     CommandSchema::boolean("Boolean"),
                                     CommandSchema::object({P::required("error", CommandSchema::enumeration(errors))},
                                                           "Error value")},
                                    "A cell value: number, string, boolean, null (empty) or {\"error\": \"#N/A\"}.")
            .orNull();
    }();
    return s;
}

const CommandSchema::Property& Fields::outputTarget() {
    // Absent or null means that nothing is written. An empty object is already a request to write,
    // with its defaults: at A1 of the active sheet, creating no sheet.
    static const P p = P::optional(
        "output",
        CommandSchema::object(
            {P::optional("diduz", sheetSchema().described("Destination sheet. Default: the active sheet.")),
             P::optional("cell",
                         CommandSchema::string("Top-left cell of the result block.").withDefault("A1")),
             P::optional(
                 "createDiduz",
                 CommandSchema::boolean("Create the sheet when no sheet has that name.").withDefault(false))},
            "When given, the result table is also written into the workbook as one undoable step.")
            .orNull());
    return p;
}

CommandSchema Fields::range(std::string description) {
    return CommandSchema::string(std::move(description), 1).example("A1:C10");
}

CommandSchema Fields::input(std::vector<CommandSchema::Property> properties, std::optional<std::string> description) {
    // The list was taken by value, so the insertion does not touch the caller's. Callers must not
    // put a "workbook" member in it themselves, or it would be declared twice.
    properties.insert(properties.begin(), workbook());
    return CommandSchema::object(std::move(properties), std::move(description));
}

JSONValue JSONArrays::grid(const std::vector<std::vector<DiduzCore::Value>>& rows) {
    JSONValue::Array out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        JSONValue::Array r;
        r.reserve(row.size());
        // Rows keep their own lengths, as nothing is padded here; a caller that needs a rectangle
        // has to make one first, as Analysis::finish does.
        for (const auto& v : row) r.push_back(ChangeSetBuilder::json(v));
        out.emplace_back(std::move(r));
    }
    return JSONValue(std::move(out));
}

JSONValue JSONArrays::numbers(const std::vector<double>& values) {
    JSONValue::Array out;
    for (double x : values) out.emplace_back(x);  // the constructor turns NaN and infinities into null
    return JSONValue(std::move(out));
}

JSONValue JSONArrays::strings(const std::vector<std::string>& values) {
    // Each string is converted by the array's range constructor; an empty list gives an empty
    // array, not null.
    return JSONValue(JSONValue::Array(values.begin(), values.end()));
}

}  // namespace DiduzCommands
