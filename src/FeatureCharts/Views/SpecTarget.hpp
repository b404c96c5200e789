#pragma once

// The chart definition the inspector's tabs edit, and how: a chart object's ChartEditor in the inspector
// pane, or a figure panel's chart in the figure studio. `apply` commits one named step at once; `live`
// previews at once and commits when the change comes to rest or is flushed.

#include <functional>
#include <optional>
#include <string>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace DiduzCore {
class Workbook;
}
namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureCharts {

struct SpecTarget {
    using Mutation = std::function<void(DiduzCharts::ChartSpec&)>;
    std::function<std::optional<DiduzCharts::ChartSpec>()> spec;
    std::function<void(const std::string& label, const Mutation&)> apply, live;
    std::function<void()> flush;                     // lands a pending live edit; none: nothing pending
    std::function<bool()> pinned;                    // none: no pin toggle
    std::function<void(bool)> setPinned;
    std::function<std::string()> sheetName;          // for reference fields
    std::function<const DiduzCore::Workbook*()> workbook;
    DiduzUI::WorkbookSession* session = nullptr;     // the window's session: its selection and status line
};

}  // namespace FeatureCharts
