// The profile of a data range, column by column: type, counts, missing and distinct values, statistics of
// numbers, the span of dates and the most frequent values.

#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "Audit/Tables/TableOps.hpp"
#include "Audit/Tables/TableProfile.hpp"
#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"
#include "Statistics/Descriptive/Moments.hpp"

namespace DiduzIntelligence::ContextBuilder {

namespace {

using DiduzCore::RangeRef;

std::string isoDate(double serial, bool date1904) {
    const auto d = DiduzCore::DateSerial::components(serial, date1904);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(d.year), static_cast<long long>(d.month),
                  static_cast<long long>(d.day));
    return buffer;
}

std::vector<TableProfile::TopValue> topValues(const DiduzCore::Vedur& sheet, const RangeRef& data, std::int64_t col) {
    struct Seen {
        std::string text;
        std::int64_t count = 0;
    };
    std::vector<Seen> order;
    std::unordered_map<std::string, std::size_t> index;
    for (std::int64_t r = data.r0; r <= data.r1; ++r) {
        const DiduzCore::Value v = sheet.value(r, col);
        if (v.isError() || v.isBlank()) continue;
        std::string key = v.description();
        auto [it, fresh] = index.try_emplace(key, order.size());
        if (fresh) order.push_back({std::move(key), 0});
        ++order[it->second].count;
    }
    std::stable_sort(order.begin(), order.end(), [](const Seen& a, const Seen& b) { return a.count > b.count; });
    std::vector<TableProfile::TopValue> out;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, order.size()); ++i) out.push_back({clip(order[i].text, 40), order[i].count});
    return out;
}

void numericStatistics(TableProfile::Column& col, const Audit::ColumnSummary& summary, const DiduzCore::Vedur& sheet,
                       const RangeRef& data, std::int64_t c) {
    col.min = summary.min;
    col.max = summary.max;
    col.mean = summary.mean;
    col.median = summary.median;
    col.standardDeviation = summary.standardDeviation;
    col.sum = summary.sum;
    std::vector<double> numbers;
    for (std::int64_t r = data.r0; r <= data.r1; ++r) {
        const DiduzCore::Value v = sheet.value(r, c);
        if (v.isNumber()) numbers.push_back(v.asNumber());
    }
    if (numbers.size() < 4) return;
    // The quartiles of the descriptive summary (linear method), through the same quantile kernel without the
    // rest of the summary, which the profile does not show.
    const double ps[] = {0.25, 0.75};
    const auto q = Statistics::Descriptive::quantiles(numbers, ps, Statistics::QuantileMethod::linear);
    col.q1 = q[0];
    col.q3 = q[1];
}

}  // namespace

TableProfile tableProfile(const DiduzCore::Workbook& wb, std::int64_t sheetIndex, RangeRef range, std::optional<bool> hasHeader,
                          const ContextLimits& limits) {
    const DiduzCore::Vedur& sheet = *wb.sheets.at(static_cast<std::size_t>(sheetIndex));
    TableProfile p;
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
    p.diduz = sheet.name();
    p.range = range.a1();
    if (dataStart > range.r1) {
        for (std::int64_t j = 0; j < profiled; ++j) {
            TableProfile::Column col;
            col.name = names[static_cast<std::size_t>(j)];
            col.letter = DiduzCore::A1::columnName(range.c0 + j);
            col.type = "empty";
            p.columns.push_back(std::move(col));
        }
        return p;
    }
    p.rowCount = range.r1 - dataStart + 1;
    const RangeRef data(dataStart, range.c0, range.r1, range.c1);
    const auto missing = Audit::TableOps::missingValues(sheet, data, Audit::TableOps::defaultMissingPlaceholders());
    for (std::int64_t j = 0; j < profiled; ++j) {
        const std::string& name = names[static_cast<std::size_t>(j)];
        const auto summary = Audit::TableOps::summary(wb, sheetIndex, data, j, name);
        TableProfile::Column col;
        col.name = clip(name, 60);
        col.letter = DiduzCore::A1::columnName(range.c0 + j);
        col.type = std::string(Audit::toString(summary.type));
        col.count = summary.count;
        col.distinct = summary.distinct;
        col.missing = missing[static_cast<std::size_t>(j)].total();
        col.missingPercent = std::round(static_cast<double>(col.missing) / static_cast<double>(p.rowCount) * 1000.0) / 10.0;
        if (col.type == "date" && summary.min && summary.max) {
            col.earliest = isoDate(*summary.min, wb.date1904);
            col.latest = isoDate(*summary.max, wb.date1904);
        } else if (summary.numericCount >= 1) {
            numericStatistics(col, summary, sheet, data, range.c0 + j);
        }
        if ((col.type == "text" || col.type == "boolean" || col.type == "mixed") && limits.includeSampleValues)
            col.topValues = topValues(sheet, data, range.c0 + j);
        p.columns.push_back(std::move(col));
    }
    return p;
}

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
