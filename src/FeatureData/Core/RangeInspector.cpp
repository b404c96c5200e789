/*
 * Answers two questions about a sheet range from the session's state: which columns hold dates,
 * with the display provider judging each number format, and whether the range holds content.
 */
#include "FeatureData/Core/RangeInspector.hpp"

#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace FeatureData::RangeInspector {

std::vector<std::int64_t> dateColumns(DiduzUI::WorkbookSession& session, std::int64_t sheetIndex,
                                      const DiduzCore::RangeRef& range, bool hasHeader) {
    const auto provider = session.workspace().displayProvider;
    // Without a display provider no format can be judged, so no column is reported.
    if (!provider) return {};
    return DiduzData::SheetExchange::dateColumns(
        session.workbook(), sheetIndex, range, hasHeader,
        [&](std::string_view format) { return provider->isDateTime(format); });
}

bool hasContent(DiduzUI::WorkbookSession& session, const DiduzCore::RangeRef& range) {
    bool found = false;
    session.sheet().cells().forEach(range, [&](std::int64_t, std::int64_t, const auto& v) {
        // From the first cell with content on, the callback returns false, as no later cell can
        // change the answer.
        if (v.hasContent()) found = true;
        return !found;
    });
    return found;
}

}  // namespace FeatureData::RangeInspector
