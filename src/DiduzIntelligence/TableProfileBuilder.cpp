// The profile of a data range, column by column: type, counts, missing and distinct values, statistics of
// numbers, the span of dates and the most frequent values.

#include <cmath>
#include <cstdio>
#include <algorithm>

#include "Audit/Tables/ColumnPass.hpp"
#include "Audit/Tables/TableOps.hpp"
#include "Audit/Tables/TableProfile.hpp"
#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"
#include "Statistics/Descriptive/Moments.hpp"

namespace DiduzIntelligence::ContextBuilder {

namespace {

using DiduzCore::RangeRef;

// Formats a date serial as YYYY-MM-DD under the workbook's date system; the time of day is not
// printed. In a workbook on the 1900 system, 44999 becomes 2023-03-14.
std::string isoDate(double serial, bool date1904) {
    const auto d = DiduzCore::DateSerial::components(serial, date1904);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(d.year), static_cast<long long>(d.month),
                  static_cast<long long>(d.day));
    return buffer;
}

// Sorts the shown values by falling count and keeps at most three, each cut to 40 characters. The
// sort is stable, so values with equal counts stay in the order shownValueCounts gave them. col is
// the sheet's column index, not an offset within the profiled range.
std::vector<TableProfile::TopValue> topValues(const Audit::TableOps::ColumnPass& pass, const DiduzCore::Sheet& sheet, std::int64_t col) {
    auto shown = Audit::TableOps::shownValueCounts(pass, sheet, col);
    std::ranges::stable_sort(shown, [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<TableProfile::TopValue> out;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, shown.size()); ++i) out.push_back({shorten(shown[i].first, 40), shown[i].second});
    return out;
}

// Copies the summary of the pass, then derives the quartiles. For the numbers 0, 0, 2.5 and 3 the
// third quartile lies at position 0.75 * 3 = 2.25, so it is 2.5 + 0.25 * 0.5 = 2.625.
void numericStatistics(TableProfile::Column& col, const Audit::TableOps::ColumnPass& pass) {
    const Audit::ColumnSummary& summary = pass.summary;
    col.min = summary.min;
    col.max = summary.max;
    col.mean = summary.mean;
    col.median = summary.median;
    col.standardDeviation = summary.standardDeviation;
    col.sum = summary.sum;
    // Below four numbers q1 and q3 stay without a value, while the other statistics are already
    // filled in.
    if (pass.numbers.size() < 4) return;
    // The quartiles of the descriptive summary (linear method), read by rank from the column's numbers.
    Audit::TableOps::RankedNumbers ranked(pass);
    const auto at = [&](std::size_t rank) { return ranked.at(rank); };
    col.q1 = Statistics::Descriptive::quantileRanked(ranked.size(), at, 0.25, Statistics::QuantileMethod::linear);
    col.q3 = Statistics::Descriptive::quantileRanked(ranked.size(), at, 0.75, Statistics::QuantileMethod::linear);
}

}  // namespace

TableProfile tableProfile(const DiduzCore::Workbook& wb, std::int64_t sheetIndex, RangeRef range, std::optional<bool> hasHeader,
                          const ContextLimits& limits) {
    const DiduzCore::Sheet& sheet = *wb.sheets.at(static_cast<std::size_t>(sheetIndex));
    TableProfile p;
    // The caller's answer wins, even when it is false; detection runs when none is given.
    p.hasHeader = hasHeader ? *hasHeader : Audit::TableOps::detectHeader(wb, sheetIndex, range);
    const auto names = Audit::TableOps::columnNames(sheet, range, p.hasHeader);
    for (const auto& t : sheet.meta().tables)
        if (t.range == range) {
            p.tableName = t.name;
            break;
        }
    const std::int64_t width = range.c1 - range.c0 + 1;
    const std::int64_t dataStart = range.r0 + (p.hasHeader ? 1 : 0);
    p.isTruncated = limits.maxColumns < width;
    const std::int64_t profiled = std::max<std::int64_t>(0, std::min(width, limits.maxColumns));
    p.sheet = sheet.name();
    p.range = range.a1();
    // A header row alone puts dataStart one past r1. Returning here keeps a row count of 0 from
    // becoming the divisor of missingPercent below.
    if (dataStart > range.r1) {
        for (std::int64_t j = 0; j < profiled; ++j) {
            TableProfile::Column col;
            // A header with no data under it keeps its whole name.
            col.name = names[static_cast<std::size_t>(j)];
            col.letter = DiduzCore::A1::columnName(range.c0 + j);
            col.type = "empty";
            p.columns.push_back(std::move(col));
        }
        return p;
    }
    p.rowCount = range.r1 - dataStart + 1;
    const RangeRef data(dataStart, range.c0, range.r1, range.c1);
    for (std::int64_t j = 0; j < profiled; ++j) {
        const std::string& name = names[static_cast<std::size_t>(j)];
        // j counts from the left edge of data, whereas the letter and topValues need the sheet
        // column range.c0 + j.
        const auto pass = Audit::TableOps::readColumn(wb, sheetIndex, data, j, &Audit::TableOps::defaultMissingPlaceholders());
        const Audit::ColumnSummary& summary = pass.summary;
        TableProfile::Column col;
        col.name = shorten(name, 60);
        col.letter = DiduzCore::A1::columnName(range.c0 + j);
        col.type = std::string(Audit::toString(summary.type));
        col.count = summary.count;
        col.distinct = summary.distinct;
        col.missing = pass.missing->total();
        // Rounds to one decimal: 4 missing in 12 rows gives 333.33, which rounds to 333 and
        // becomes 33.3.
        col.missingPercent = std::round(static_cast<double>(col.missing) / static_cast<double>(p.rowCount) * 1000.0) / 10.0;
        // A date column gets its span instead of numeric statistics. Another column needs at least
        // one number, so a mixed column can carry both statistics and frequent values.
        if (col.type == "date" && summary.min && summary.max) {
            col.earliest = isoDate(*summary.min, wb.date1904);
            col.latest = isoDate(*summary.max, wb.date1904);
        } else if (summary.numericCount >= 1) {
            numericStatistics(col, pass);
        }
        // Columns of other types keep an empty list, and so does every column when the limits
        // withhold sample values.
        if ((col.type == "text" || col.type == "boolean" || col.type == "mixed") && limits.includeSampleValues)
            col.topValues = topValues(pass, sheet, range.c0 + j);
        p.columns.push_back(std::move(col));
    }
    return p;
}

// Profiles a private clone, so the lock is released before the columns are read and edits can go
// on meanwhile. snapshot owns the clone until the profile has been built.
TableProfile liveTableProfile(DiduzCore::CalcEngine& live, std::int64_t sheet, RangeRef range, std::optional<bool> hasHeader,
                              const ContextLimits& limits) {
    std::shared_ptr<DiduzCore::Workbook> snapshot;
    {
        // The writer lock keeps every edit and recalculation pass out while the clone is taken.
        DiduzCore::PreemptingLockGuard guard(live.exclusive());
        snapshot = live.workbook().clone();
    }
    return tableProfile(*snapshot, sheet, range, hasHeader, limits);
}

}  // namespace DiduzIntelligence::ContextBuilder
