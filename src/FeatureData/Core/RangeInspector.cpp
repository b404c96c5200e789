#include "FeatureData/Core/RangeInspector.hpp"

#include <algorithm>
#include <map>

#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureData::RangeInspector {

std::vector<std::int64_t> dateColumns(DiduzUI::WorkbookSession& session, std::int64_t sheetIndex,
                                      const DiduzCore::RangeRef& range, bool hasHeader) {
    std::vector<std::int64_t> out;
    const auto& wb = session.workbook();
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(wb.sheets.size())) return out;
    const auto& sheet = *wb.sheets[static_cast<std::size_t>(sheetIndex)];
    const std::int64_t first = hasHeader ? range.r0 + 1 : range.r0;
    const std::int64_t last = std::min(first + 20, range.r1);
    if (last < first) return out;
    const std::int64_t lastCol = std::min(range.c0 + 2000, range.c1);
    const auto provider = session.workspace().displayProvider;
    struct Tally {
        int numbers = 0, dated = 0;
    };
    std::map<std::int64_t, Tally> tally;
    sheet.cells().forEach(DiduzCore::RangeRef(first, range.c0, last, lastCol), [&](std::int64_t row, std::int64_t col, const auto& v) {
        if (!v.computed().isNumber()) return;
        auto& t = tally[col];
        ++t.numbers;
        const auto& style = wb.styles[sheet.styleID(row, col)];
        if (provider && provider->isDateTime(style.numberFormat)) ++t.dated;
    });
    for (const auto& [col, t] : tally)
        if (t.numbers > 0 && t.numbers == t.dated) out.push_back(col - range.c0);
    return out;
}

bool hasContent(DiduzUI::WorkbookSession& session, const DiduzCore::RangeRef& range) {
    bool found = false;
    session.sheet().cells().forEach(range, [&](std::int64_t, std::int64_t, const auto& v) {
        if (v.hasContent()) found = true;
        return !found;
    });
    return found;
}

}  // namespace FeatureData::RangeInspector
