#pragma once

// Reading the finance tools' results in tests: a metric's value by label, a table cell by row label.

#include <cmath>
#include <string>

#include "AnalysisKit/tests/AnalysisFixture.hpp"

namespace FinanceTest {

using AnalysisKit::ResultBlock;
using AnalysisKit::ToolResult;

inline const AnalysisKit::Metric* metric(const ToolResult& r, std::string_view label) {
    for (const auto& b : r.blocks)
        if (const auto* m = std::get_if<ResultBlock::Metrics>(&b.v))
            for (const auto& x : *m)
                if (x.label == label) return &x;
    return nullptr;
}

inline double number(const ToolResult& r, std::string_view label) {
    const auto* m = metric(r, label);
    return m && m->value.isNumber() ? *m->value.num() : std::nan("");
}

// The value in column `col` of the row whose first cell is the text `label`.
inline DiduzCore::Value cell(const AnalysisKit::ReportTable& t, std::string_view label, std::size_t col = 1) {
    for (const auto& row : t.rows)
        if (!row.empty() && row[0].isText() && row[0].textView() == label && col < row.size()) return row[col];
    return DiduzCore::Value::error(DiduzCore::CellError::na);
}

inline double num(const DiduzCore::Value& v) { return v.isNumber() ? *v.num() : std::nan(""); }

inline std::vector<std::string> notes(const ToolResult& r) {
    std::vector<std::string> out;
    for (const auto& b : r.blocks)
        if (const auto* t = std::get_if<AnalysisKit::TextBlock>(&b.v)) out.insert(out.end(), t->lines.begin(), t->lines.end());
    return out;
}

inline bool mentions(const ToolResult& r, std::string_view text) {
    for (const auto& n : notes(r))
        if (n.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace FinanceTest
