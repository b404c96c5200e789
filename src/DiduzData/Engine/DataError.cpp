/*
 * Turns failures of the data engine into exceptions that carry a finished sentence and the facts
 * behind it. The constructor words the kinds that need just one text; the factories with more to
 * say construct the error first, then replace its sentence and fill in the fields of their case.
 * The row limit named in a cell budget message and the one from suggestedRowLimit() come from the
 * same calculation, so they agree.
 */
#include "DiduzData/Engine/DataError.hpp"

#include "DiduzCore/Model/Address.hpp"

namespace DiduzData {

// The parameter has been moved into detail_ by the time the body runs, so the sentences must be
// built from the member.
DataError::DataError(Kind k, std::string detail) : kind_(k), detail_(std::move(detail)) {
    switch (k) {
        case Kind::openFailed: message_ = "Cannot open the data engine: " + detail_; break;
        case Kind::unsupportedFormat: message_ = "Unsupported format: " + detail_; break;
        case Kind::fileNotFound: message_ = "File not found: " + detail_; break;
        case Kind::datasetNotFound: message_ = "Dataset \u201C" + detail_ + "\u201D does not exist."; break;
        case Kind::interrupted: message_ = "The query was cancelled."; break;
        case Kind::closed: message_ = "The data engine is closed."; break;
        // The text is the sentence itself, as for invalidArgument and tooLarge. Kinds whose
        // factory writes its own sentence pass through here too.
        default: message_ = detail_; break;
    }
}

DataError DataError::sql(std::string message, std::string statement) {
    DataError e(Kind::sql, std::move(statement));
    // The constructor has just put the statement into message_ as well; without this line the user
    // would read the SQL instead of DuckDB's message.
    e.message_ = std::move(message);
    return e;
}

DataError DataError::ambiguousSource(std::vector<std::string> tables) {
    DataError e(Kind::ambiguousSource, {});
    std::string joined;
    for (std::size_t i = 0; i < tables.size(); ++i) joined += (i ? ", " : "") + tables[i];
    e.message_ = "The file contains several tables (" + joined + "); choose one.";
    // Moved last, because the sentence above still reads the names.
    e.tables_ = std::move(tables);
    return e;
}

DataError DataError::exceedsSheetLimits(std::int64_t rows, std::int64_t cols, std::int64_t row, std::int64_t col) {
    DataError e(Kind::exceedsSheetLimits, {});
    e.rows_ = rows;
    e.cols_ = cols;
    // The row is zero-based and shown from 1, so row 4 appears as 5.
    e.message_ = "A result of " + std::to_string(rows) + " rows \u00D7 " + std::to_string(cols) +
                 " columns placed at " + DiduzCore::A1::columnName(col) + std::to_string(row + 1) +
                 " exceeds the worksheet limits (1048576 rows \u00D7 16384 columns). Keep it in the data "
                 "engine, or aggregate/filter it first.";
    return e;
}

DataError DataError::exceedsCellBudget(std::int64_t rows, std::int64_t cols, std::int64_t limit) {
    DataError e(Kind::exceedsCellBudget, {});
    e.rows_ = rows;
    e.cols_ = cols;
    e.limit_ = limit;
    // Saturating product: the counts come from callers and may be near the 64-bit edge.
    std::int64_t cells = 0;
    if (__builtin_mul_overflow(rows, cols, &cells)) cells = INT64_MAX;
    // With 30 columns and a limit of 2,000,000 cells, 66,666 rows fit. Below 1 not even a single
    // row fits, so the advice turns to fewer columns.
    const std::int64_t fit = rowsWithinBudget(cols, limit);
    const std::string suggestion =
        fit < 1 ? "Select fewer columns, or filter or aggregate the result and keep the rest in the data engine."
                : "Limit it to " + std::to_string(fit) +
                      " rows (header row included), or filter or aggregate the result and keep the rest in the "
                      "data engine.";
    e.message_ = "The result has " + std::to_string(rows) + " rows \u00D7 " + std::to_string(cols) + " columns (" +
                 std::to_string(cells) + " cells); at most " + std::to_string(limit) +
                 " cells are written to a worksheet at once. " + suggestion;
    return e;
}

// Goes through tooLarge(), so the numbers survive only in the sentence and suggestedRowLimit()
// gives nothing.
DataError DataError::exceedsImportLimit(std::int64_t rows, std::int64_t cols, std::int64_t limit) {
    std::int64_t cells = 0;
    if (__builtin_mul_overflow(rows, cols, &cells)) cells = INT64_MAX;
    return tooLarge("The range has " + std::to_string(rows) + " rows \u00D7 " + std::to_string(cols) + " columns (" +
                    std::to_string(cells) + " cells); at most " + std::to_string(limit) +
                    " cells of a worksheet are copied into the data engine at once. Choose a smaller range.");
}

std::optional<std::int64_t> DataError::suggestedRowLimit() const noexcept {
    // The kind decides because exceedsSheetLimits() also sets cols_ but leaves limit_ at 0, which
    // would yield a meaningless 0.
    if (kind_ != Kind::exceedsCellBudget) return std::nullopt;
    return rowsWithinBudget(cols_, limit_);
}

}  // namespace DiduzData
