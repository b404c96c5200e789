#include "AnalysisKit/Model/SheetPlan.hpp"

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"

namespace AnalysisKit {

void SheetPlan::write(std::int64_t row, std::int64_t col, DiduzCore::Value v) {
    maxRow = std::max(maxRow, row);
    maxCol = std::max(maxCol, col);
    writes.push_back({row, col, std::move(v)});
}

void SheetPlan::style(const DiduzCore::RangeRef& range, std::function<void(DiduzCore::CellStyle&)> change) {
    maxRow = std::max(maxRow, range.r1);
    maxCol = std::max(maxCol, range.c1);
    styles.push_back({range, std::move(change)});
}

void SheetPlan::append(SheetPlan other) {
    maxRow = std::max(maxRow, other.maxRow);
    maxCol = std::max(maxCol, other.maxCol);
    for (auto& w : other.writes) writes.push_back(std::move(w));
    for (auto& s : other.styles) styles.push_back(std::move(s));
}

bool SheetPlan::fitsGrid() const {
    return maxRow < DiduzCore::Limits::maxRows && maxCol < DiduzCore::Limits::maxCols;
}

void SheetPlan::apply(DiduzCore::CalcEngine& engine, std::int64_t sheet) const {
    for (const auto& w : writes) engine.set(sheet, w.row, w.col, DiduzCore::CellInput::value(w.value));
    for (const auto& s : styles) engine.setStyle(sheet, s.range, s.change);
}

namespace ReportStyle {
void headerRule(DiduzCore::CellStyle& s) {
    s.bold = true;
    s.borders.bottom = DiduzCore::BorderEdge{DiduzCore::BorderStyle::thin, accent};
}
}  // namespace ReportStyle

}  // namespace AnalysisKit
