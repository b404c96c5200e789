/*
 * Presents a finished forecast in two independent ways: as rows of a report table, and as a
 * deferred action that puts the point forecasts on the sheet. Both take their length from the
 * means; bounds and standard errors reach the table only. The table is built at once, while the
 * action keeps its own copy of the means and checks the sheet again when it is performed.
 */
#include "StatsModels/TimeSeries/ForecastSupport.hpp"

#include <cmath>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace StatsModels::ForecastSupport {

using namespace AnalysisKit;

ReportTable table(const Sup::Axis& axis, const Forecast& f, double level, std::string_view locale) {
    const std::size_t h = f.mean.size();
    const std::string p = Fmt::percent(level, 0, locale);
    const auto future = axis.extended(static_cast<std::int64_t>(h));
    // One bound without the other gives no interval columns. The row loop tests the same
    // conditions in the same order as the header, which keeps cells under their headings.
    const bool bounds = f.lower && f.upper;
    std::vector<Value> header{Value::text(L("Horizon"))};
    if (axis.isDate) header.push_back(Value::text(axis.title));
    header.push_back(Value::text(L("Forecast")));
    if (f.standardErrors) header.push_back(Value::text(L("Std. error")));
    if (bounds) {
        header.push_back(Value::text(AnalysisLocalization::format("%@ lower", kitBundle(), {p})));
        header.push_back(Value::text(AnalysisLocalization::format("%@ upper", kitBundle(), {p})));
    }
    std::vector<std::vector<Value>> rows{header};
    // A list shorter than the means yields no value for the rows beyond its end, instead of being
    // read out of range.
    auto at = [](const std::optional<std::vector<double>>& list, std::size_t i) {
        return finiteValue(list && i < list->size() ? std::optional<double>((*list)[i]) : std::nullopt);
    };
    for (std::size_t i = 0; i < h; ++i) {
        std::vector<Value> row{Value::num(double(i + 1))};
        if (axis.isDate) row.push_back(finiteValue(i < future.size() ? std::optional<double>(future[i]) : std::nullopt));
        row.push_back(finiteValue(f.mean[i]));
        if (f.standardErrors) row.push_back(at(f.standardErrors, i));
        if (bounds) {
            row.push_back(at(f.lower, i));
            row.push_back(at(f.upper, i));
        }
        rows.push_back(std::move(row));
    }
    std::map<std::int64_t, CellFormat> formats{{0, CellFormat::integerFormat()}};
    // Format keys are column indexes; the date column, when present, directly follows Horizon, so
    // it is column 1.
    if (axis.isDate) formats[1] = CellFormat::date();
    return ReportTable(L("Forecasts"), std::move(rows), 1, false, std::move(formats));
}

ResultAction writeAction(const Sup::Series& series, const DataColumn& column, const Forecast& forecast) {
    ResultAction a;
    a.id = "write-forecasts";
    a.title = T("Write Forecasts Below the Series");
    a.systemImage = "arrow.down.to.line";
    a.help = T("Writes the point forecasts in the rows under the data, in the column of the series. One step to undo.");
    a.perform = [frame = series.frame, col = column.sheetColumn,
                 mean = forecast.mean](DiduzUI::WorkbookSession& session) -> std::optional<std::string> {
        const std::int64_t sheet = checkFrameUnchanged(session, frame);
        const std::int64_t first = frame.range.r1 + 1;
        const auto h = static_cast<std::int64_t>(mean.size());
        // Rows count from 0, so the last one is maxRows - 1. With first = 10 and three forecasts
        // the last row needed is 12. The test precedes session.perform, so a refusal writes no
        // cell.
        if (first + std::max<std::int64_t>(h, 1) - 1 > DiduzCore::Limits::maxRows - 1)
            throw ToolError(T("The forecasts do not fit below the data: the sheet ends first."));
        session.perform(T("Write Forecasts"), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
            for (std::int64_t i = 0; i < h; ++i) {
                const double x = mean[static_cast<std::size_t>(i)];
                // A skipped value keeps its place: means 1, NaN, 3 from row 10 fill rows 10 and 12
                // and leave row 11 as it was.
                if (!std::isfinite(x)) continue;
                engine.set(sheet, first + i, col, DiduzCore::CellInput::value(Value::num(x)));
                engine.setStyle(sheet, DiduzCore::RangeRef(first + i, col, first + i, col),
                                [](DiduzCore::CellStyle& s) { s.italic = true; });
            }
        });
        // Without the max, an empty forecast would give a range that ends above its first row.
        const DiduzCore::RangeRef written(first, col, first + std::max<std::int64_t>(h - 1, 0), col);
        session.select(written, std::nullopt, sheet);
        session.scrollTarget = DiduzCore::CellRef{first, col};
        const auto& name = session.workbook().sheets[static_cast<std::size_t>(sheet)]->name();
        return T("Forecasts written to %@", {DiduzCore::FormulaPrinter::qualified(name, written.a1())});
    };
    return a;
}

}  // namespace StatsModels::ForecastSupport
