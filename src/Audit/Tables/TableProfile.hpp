#pragma once

// Column profiles: the inferred type of a column with its counts by kind of value, the missing values of
// each column, summary statistics and a table of them ready to be written into a sheet. Read-only.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Table.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace Audit {

enum class InferredColumnType : std::uint8_t { empty, number, integer, date, text, boolean, mixed };
std::string_view toString(InferredColumnType t);
std::optional<InferredColumnType> inferredColumnTypeFromString(std::string_view text);
std::span<const InferredColumnType> allInferredColumnTypes();

struct ColumnProfile {
    InferredColumnType type = InferredColumnType::empty;
    std::int64_t numbers = 0;
    std::int64_t dates = 0;     // numbers whose cell's number format is a date or time format
    std::int64_t integers = 0;  // whole numbers
    std::int64_t texts = 0;     // texts not empty after trimming
    std::int64_t numericTexts = 0;
    std::int64_t booleans = 0;
    std::int64_t errors = 0;
    std::int64_t blanks = 0;  // no cell, blank, array or function values, texts empty after trimming
    double dominantShare = 0;
    InferredColumnType dominantType = InferredColumnType::empty;
    friend bool operator==(const ColumnProfile&, const ColumnProfile&) = default;
};

struct MissingValues {
    std::int64_t column = 0;                 // offset in the range
    std::vector<std::int64_t> blankRows;     // absolute sheet rows, ascending
    std::vector<std::int64_t> placeholderRows;
    std::vector<std::int64_t> errorRows;
    std::int64_t total() const {
        return static_cast<std::int64_t>(blankRows.size() + placeholderRows.size() + errorRows.size());
    }
    friend bool operator==(const MissingValues&, const MissingValues&) = default;
};

struct ColumnSummary {
    std::string name;
    InferredColumnType type = InferredColumnType::empty;
    std::int64_t count = 0;
    std::int64_t blanks = 0;
    std::int64_t errors = 0;
    std::int64_t distinct = 0;
    std::int64_t numericCount = 0;
    std::optional<double> sum, mean, min, max, median, standardDeviation;
    std::optional<std::int64_t> minLength, maxLength;
    std::optional<std::string> mostFrequent;
    std::int64_t mostFrequentCount = 0;
    friend bool operator==(const ColumnSummary&, const ColumnSummary&) = default;
};

// JSON forms with the field names as keys; a summary leaves absent optionals out. Reading throws
// DiduzCore::DecodingError.
nlohmann::ordered_json toJSON(const ColumnProfile& p);
nlohmann::ordered_json toJSON(const MissingValues& m);
nlohmann::ordered_json toJSON(const ColumnSummary& s);
ColumnProfile columnProfileFromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
MissingValues missingValuesFromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
ColumnSummary columnSummaryFromJSON(const nlohmann::ordered_json& j, std::string_view path = {});

}  // namespace Audit

namespace Audit::TableOps {

// Whether a number-format code shows dates or times (quoted and bracketed parts aside, except the elapsed
// [h], [m], [s]).
bool isDateFormat(std::string_view code);
// The all-zero profile for a sheet index or column offset that does not exist.
ColumnProfile inferType(const DiduzCore::Workbook& workbook, std::int64_t sheet, const DiduzCore::RangeRef& range,
                        std::int64_t column);
// "n/a", "na", "#n/a", "null", "none", "nan", "-", "--", "?", ".".
const std::set<std::string>& defaultMissingPlaceholders();
// One entry per column of the range; placeholders are compared with the trimmed, lower-cased text.
std::vector<MissingValues> missingValues(const DiduzCore::Sheet& sheet, const DiduzCore::RangeRef& range,
                                         const std::set<std::string>& placeholders);
ColumnSummary summary(const DiduzCore::Workbook& workbook, std::int64_t sheet, const DiduzCore::RangeRef& range,
                      std::int64_t column, std::string name);
// One summary per column of the table's data body; none without data rows.
std::vector<ColumnSummary> summaries(const DiduzCore::Workbook& workbook, std::int64_t sheet,
                                     const DiduzCore::TableDef& table);
// "Statistic" and the names, then one labelled row per statistic; a non-finite statistic is #NUM!.
std::vector<std::vector<DiduzCore::Value>> summaryTable(const std::vector<ColumnSummary>& summaries);

}  // namespace Audit::TableOps
