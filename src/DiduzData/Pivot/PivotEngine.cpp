/*
 * Computes a pivot by turning its specification into one aggregation statement and feeding the
 * streamed result to a layout builder. A range source is first copied from the worksheet into a
 * relation of the data engine, and the later queries read that relation rather than the sheet.
 * After the result is built, further queries count the text cells that were left out and locate
 * the first of them. The relation stays loaded after compute() and goes when releaseSource() is
 * called.
 */
#include "DiduzData/Pivot/PivotEngine.hpp"

#include <set>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"

namespace DiduzData::Pivot {

void PivotEngine::loadSource(const PivotSpec& spec, DiduzCore::CalcEngine* calc, DataEngine& data) {
    const auto* r = std::get_if<RangeSource>(&spec.source);
    if (!r) return;
    // The sheet is found by its ID inside a read of the workbook, so a sheet that changed position
    // is still found. A missing engine and a deleted sheet both end in the same error.
    const auto index = calc ? calc->read([&] { return calc->workbook().sheetIndex(r->sheetID); }) : std::nullopt;
    if (!index) throw DataError::invalidArgument("The source worksheet of \u201C" + spec.name + "\u201D no longer exists.");
    const std::set<std::int64_t> dates(r->dateColumns.begin(), r->dateColumns.end());
    SheetExchange::importRange(data, *calc, *index, r->range, spec.sourceRelationName(), r->hasHeader, dates, true);
}

void PivotEngine::releaseSource(const PivotSpec& spec, DataEngine& data) noexcept {
    if (!std::holds_alternative<RangeSource>(spec.source)) return;
    try {
        // The lock is held across the drop, and the try block also covers taking it, since an
        // exception leaving a noexcept function would end the program.
        auto lock = data.lockMain();
        data.dropDataset(spec.sourceRelationName());
    } catch (...) {  // a relation never loaded, or gone already, is released
    }
}

PivotResult PivotEngine::compute(const PivotSpec& spec, DiduzCore::CalcEngine* calc, DataEngine& data,
                                 std::int64_t maxCells) {
    loadSource(spec, calc, data);
    const std::string relation = spec.sourceRelationName();
    // Looked up after loadSource(), so the columns given to PivotSQL are those of the fresh copy.
    // A dataset source that does not exist is reported here.
    const auto found = data.reading(std::nullopt, [&](DuckConnection& c, const DataEngine::ReadCheck&) {
        return DataEngine::relation(c, relation);
    });
    if (!found) throw DataError::datasetNotFound(relation);
    if (spec.rows.size() > maxAxisFields || spec.columns.size() > maxAxisFields)
        throw DataError::invalidArgument("A pivot table supports up to 16 row fields and 16 column fields.");
    PivotSQL sql(spec, found->columns, relation);
    const std::string statement = sql.aggregationSQL();
    PivotLayoutBuilder builder(spec, sql, maxCells);
    try {
        data.stream(statement, {}, 65'536, [&](DataTable&& chunk) {
            builder.add(chunk);
            return true;
        });
    } catch (const DataError& e) {
        if (e.kind() != DataError::Kind::tooLarge) throw;
        // Refused before every row was read, on the items seen so far: the refusal names the whole
        // table, whose size a count of the axes' paths gives without computing it.
        std::optional<DataError> whole;
        try {
            const DataTable counts = data.query(sql.axisPathCountsSQL());
            std::vector<std::int64_t> rows, columns;
            // The single row holds the row axis counts first, then the column axis counts. With
            // two row fields and one column field, columns 0 and 1 go to rows and column 2 goes to
            // columns.
            for (std::size_t i = 0; i < spec.rows.size() + spec.columns.size() && counts.rowCount == 1; ++i)
                (i < spec.rows.size() ? rows : columns)
                    .push_back(static_cast<std::int64_t>(counts.columns.at(i).number(0).value_or(0)));
            if (counts.rowCount == 1) whole = builder.refusal(rows, columns);
        } catch (const DataError&) {  // the count failed: the refusal stands with the figures it has
        }
        // Thrown outside the inner try, whose handler would otherwise swallow it. Without full
        // counts the original refusal is passed on.
        if (whole) throw *whole;
        throw;
    }
    PivotResult result = builder.build();
    result.skipped = skippedCells(spec, sql, data);
    return result;
}

std::vector<PivotSkippedCells> PivotEngine::skippedCells(const PivotSpec& spec, const PivotSQL& sql, DataEngine& data) {
    std::vector<PivotSkippedCells> out;
    const auto* range = std::get_if<RangeSource>(&spec.source);
    for (const auto& name : sql.textColumns()) {
        // A table (every range source) numbers its rows in the order they were loaded; a view may not.
        DataTable t;
        // The first query asks for row numbers. If it fails, the second does without them, and the
        // result has a count and a sample text but no first row.
        try {
            t = data.query(*sql.skippedCellsSQL(name, true));
        } catch (const DataError&) {
            t = data.query(*sql.skippedCellsSQL(name, false));
        }
        if (t.rowCount == 0 || t.value(0, 0).intValue() == 0) continue;
        PivotSkippedCells s;
        s.field = name;
        s.count = t.value(0, 0).intValue();
        if (!t.columns[1].isNull(0)) s.firstRow = t.value(0, 1).intValue();
        s.firstText = t.value(0, 2).stringValue().value_or("");
        // Turns the relation's zero-based row into a sheet position. For a range starting at row 0
        // with a header, firstRow 18 gives row 0 + 1 + 18 = 19, which describe() shows as row 20.
        // The column is the range's first plus the field's place in the schema.
        if (range && s.firstRow) {
            std::int64_t column = range->range.c0;
            for (const auto& c : sql.schema()) {
                if (c.name == name) break;
                ++column;
            }
            s.firstCell = std::pair{range->range.r0 + (range->hasHeader ? 1 : 0) + *s.firstRow, column};
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::string PivotEngine::describe(const PivotSkippedCells& s) {
    std::string text = std::to_string(s.count) + (s.count == 1 ? " cell of \u201C" : " cells of \u201C") + s.field + "\u201D " +
                       (s.count == 1 ? "is not a number and was" : "are not numbers and were") + " left out";
    std::string shown = s.firstText;
    if (shown.size() > 40) {
        // The limit is in bytes, and UTF-8 continuation bytes have the top bits 10. If a two-byte
        // character occupies bytes 39 and 40, the cut moves back to 39 and drops it whole.
        std::size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        shown = shown.substr(0, cut) + "\u2026";
    }
    if (s.firstCell) {
        text += "; the first is in row " + std::to_string(s.firstCell->first + 1) + " (" + DiduzCore::A1::columnName(s.firstCell->second) +
                std::to_string(s.firstCell->first + 1) + ": \u201C" + shown + "\u201D)";
    } else if (s.firstRow) {
        // Without a sheet position the number is the row within the source, counted from 1.
        text += "; the first is in row " + std::to_string(*s.firstRow + 1) + " (\u201C" + shown + "\u201D)";
    } else {
        text += ", among them \u201C" + shown + "\u201D";
    }
    return text + ".";
}

// The query's values travel as parameters beside the statement and are not written into its text.
// Without a limit none is passed on to the engine.
DataTable PivotEngine::records(const PivotDrillQuery& query, DataEngine& data, std::optional<std::size_t> limit) {
    return data.query(query.sql, query.parameters, limit);
}

}  // namespace DiduzData::Pivot
