/*
 * Turns engine tables into the two forms a command can return: bounded JSON, and cells written
 * into a sheet. tableJSON cuts the table at a row limit and converts each cell through json, while
 * writeResult checks the row count and passes the table on to write. Inside one context.write
 * call, write resolves the destination, checks that the block fits and is editable, and only then
 * fills it. The schemas at the top describe the same members to clients, so a change to a key or a
 * default has to be made in both places.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzData/Engine/DataType.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"

namespace DiduzCommands::DataCommands {

using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
using ::DiduzData::DataValue;

const CommandSchema::Property& outputMember() {
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // returned reference.
    static const P p = P::optional(
        "output",
        CommandSchema::object(
            {P::optional("diduz", Fields::sheetSchema().described("Destination sheet. Default: the active sheet.")),
             P::optional("cell", CommandSchema::string("Top-left cell of the result.").withDefault("A1")),
             P::optional("createDiduz",
                         CommandSchema::boolean("Create the sheet when no sheet has that name.").withDefault(false)),
             P::optional("includeHeader", CommandSchema::boolean("Write the column names as a first row.").withDefault(true))},
            "When given, the result is written into the workbook as one undoable step.")
            .orNull());  // null stands for no output
    return p;
}

const std::vector<CommandSchema::Property>& tableOutput() {
    // The first four members are the keys that tableJSON builds. It never sets "written", so a
    // command that writes a result adds that key itself.
    static const std::vector<P> members = {
        P::required("columns", CommandSchema::array(CommandSchema::object(
                                   {P::required("name", CommandSchema::string()), P::required("type", CommandSchema::string())}))),
        P::required("rows", CommandSchema::array(CommandSchema::array(CommandSchema::any()),
                                                 "Row-major values: numbers, strings, booleans, null; dates and "
                                                 "timestamps as ISO 8601 text.")),
        P::required("rowCount", CommandSchema::integer("Rows returned.")),
        P::required("truncated", CommandSchema::boolean("More rows exist than were returned.")),
        P::optional("written", CommandSchema::string("Range written, when an output was given.").orNull()),
    };
    return members;
}

namespace {

// The number the whole text reads as (surrounding spaces allowed); nothing when it is not one.
std::optional<double> decimalNumber(const std::string& text) {
    // For " 12.50 " first is 1 and last is 5, which leaves "12.50" and gives 12.5. Text of nothing
    // but spaces has no first character and is not a number.
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t\n\r");
    const std::string trimmed = text.substr(first, last - first + 1);
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(trimmed.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must be reached: "12.5x" stops
    // at the x and is rejected instead of being read as 12.5.
    if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
    return x;
}

}  // namespace

JSONValue json(const DataValue& value) {
    using K = DataValue::Kind;
    switch (value.kind()) {
        case K::null: return JSONValue();
        case K::bool_: return JSONValue(value.boolValue());
        // Sent as a double, which holds integers exactly up to 2^53 in size.
        case K::int_: return JSONValue(static_cast<double>(value.intValue()));
        case K::double_: return JSONValue(value.realValue());  // not finite: null
        case K::decimal: {
            // The number keeps the value but not the scale, so "12.50" arrives as 12.5. Text that
            // does not read as a number is passed on unchanged rather than lost as null.
            if (const auto x = decimalNumber(value.textValue())) return JSONValue(*x);
            return JSONValue(value.textValue());
        }
        case K::string: return JSONValue(value.textValue());
        // Dates, timestamps and times all carry an integer, so the kind alone decides how it is
        // read; each needs its own formatter.
        case K::date: return JSONValue(DataValue::isoDate(value.intValue()));
        case K::timestamp: return JSONValue(DataValue::isoTimestamp(value.intValue()));
        case K::time: return JSONValue(DataValue::isoTime(value.intValue()));
        // Only the size is reported, so the bytes of a blob never enter the JSON.
        case K::blob: return JSONValue("[blob " + std::to_string(value.textValue().size()) + " bytes]");
    }
    return JSONValue();
}

JSONValue::Object tableJSON(const ::DiduzData::DataTable& table, std::int64_t maxRows, bool moreAvailable) {
    // A negative limit counts as zero. It must be caught before the cast, which would turn it into
    // a huge unsigned value and return the whole table.
    const std::size_t cap = maxRows < 0 ? 0 : static_cast<std::size_t>(maxRows);
    const std::size_t n = std::min(cap, table.rowCount);
    JSONValue::Array columns;
    for (const auto& c : table.columns) {
        columns.push_back(JSONValue::object({{"name", c.name}, {"type", std::string(::DiduzData::toString(c.type()))}}));
    }
    JSONValue::Array rows;
    rows.reserve(n);
    for (std::size_t r = 0; r < n; ++r) {
        JSONValue::Array row;
        row.reserve(table.columns.size());
        // The table is stored by column and the output is by row, so each output row takes element
        // r of every column in turn. Every column therefore needs at least n values.
        for (const auto& c : table.columns) row.push_back(json(c[r]));
        rows.emplace_back(std::move(row));
    }
    // rowCount is the number of rows returned, not the number in the table. With maxRows 100 and
    // 250 rows, n is 100 and truncated is true because 100 < 250; with 80 rows it is true only if
    // the caller knows of more or the table was already cut.
    return JSONValue::Object{{"columns", JSONValue(std::move(columns))},
                             {"rows", JSONValue(std::move(rows))},
                             {"rowCount", JSONValue(static_cast<std::int64_t>(n))},
                             {"truncated", JSONValue(cap < table.rowCount || moreAvailable || table.truncated)}};
}

Written writeResult(const ::DiduzData::DataTable& table, const JSONValue& output, const std::string& label,
                    const DiduzCommandContext& context) {
    const auto rows = static_cast<std::int64_t>(table.rowCount);
    // The limit itself is still allowed: with a limit of 1000, 1000 rows pass and 1001 are
    // refused. The header row is not counted here.
    if (rows > context.limits.maxMaterializedRows) {
        throw DiduzCommandError::limitExceeded(
            "The result has more than " + std::to_string(context.limits.maxMaterializedRows) +
                " rows and cannot be written into a sheet. Add a LIMIT, aggregate, or lower maxRows.",
            context.limits.maxMaterializedRows, rows);
    }
    return write(table, output, label, context);
}

Written write(const ::DiduzData::DataTable& table, const JSONValue& output, const std::string& label,
              const DiduzCommandContext& context) {
    return context.write(label, [&](WorkbookScope& scope) {
        const auto target = scope.outputTarget(output);
        // Reported as an internal error, not as bad input, because a caller is expected to have an
        // output before it calls write.
        if (!target) throw DiduzCommandError(Code::internal, "No output destination.");
        const auto [sheet, at] = *target;
        // Repeats the schema's default, so an output that leaves the member out still gets a
        // header row.
        const bool header = output["includeHeader"].boolValue().value_or(true);
        const std::int64_t h = static_cast<std::int64_t>(table.rowCount) + (header ? 1 : 0);
        // An empty table without a header has h = 0 and perhaps no columns. Taking at least 1
        // here, and again for the height of the block below, keeps the range that is checked for
        // editing at one cell or more.
        const std::int64_t w = std::max<std::int64_t>(1, static_cast<std::int64_t>(table.columns.size()));
        // Positions count from zero, so maxRows - at.row is the room left, the target row
        // included. If a sheet had 100 rows, a target at row 98 would take h = 2 but not h = 3.
        // This has to come before the block is built, which would otherwise reach past the sheet.
        if (h > DiduzCore::Limits::maxRows - at.row || w > DiduzCore::Limits::maxCols - at.col) {
            throw DiduzCommandError(Code::limitExceeded, std::to_string(h) + " rows \u00D7 " + std::to_string(w) +
                                                             " columns do not fit in the sheet at " + at.a1() + ".");
        }
        // Values are written, so the block must be open to content edits.
        const DiduzCore::RangeRef block(at.row, at.col, at.row + std::max<std::int64_t>(h, 1) - 1, at.col + w - 1);
        scope.requireEditable(sheet, block, DiduzCore::EditKind::content);
        // The materialisation budget of the private engine bounds the cells of one write, so that a wide
        // result is refused before any cell is made.
        const DiduzCore::RangeRef written = ::DiduzData::SheetExchange::write(
            table, scope.engine, sheet, at, header, true, ::DiduzData::DataEngineOptions{}.maxMaterializedCells);
        // Describes the range that the exchange reports as written, not the block computed for the
        // check.
        return Written{scope.describe(sheet, written), scope.sheetJSON(sheet)};
    });
}

}  // namespace DiduzCommands::DataCommands
