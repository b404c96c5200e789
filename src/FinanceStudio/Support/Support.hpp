#pragma once

// What every finance tool shares: the module's text lookup and the hooks through which the desktop layer
// supplies the views a few tools show (the conventions panel, the ratio mapping view).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Tool.hpp"

namespace FinanceStudio {

const AnalysisKit::Bundle& bundle();
inline std::string T(std::string_view key) { return AnalysisKit::AnalysisLocalization::string(key, bundle()); }
std::string T(std::string_view key, std::vector<std::string> texts, std::vector<std::int64_t> numbers = {});

// Set once by the desktop layer before any tool list is read; empty in Qt-free programs and tests.
struct ViewHooks {
    std::function<std::unique_ptr<DiduzUI::PaneView>(DiduzUI::WorkbookSession&)> conventionsPanel;
    std::function<std::unique_ptr<DiduzUI::PaneView>(const AnalysisKit::ToolFormContext&)> ratioMapping;
    static ViewHooks& shared();
};

// A line series without band or markers.
AnalysisKit::ChartKit::Line line(std::string name, std::vector<double> y, std::vector<double> x,
                                 DiduzCharts::LineDash dash = DiduzCharts::LineDash::solid);

// The items with the separator between them.
std::string join(const std::vector<std::string>& items, std::string_view separator);

// A number from a form or a sheet that must be finite, clamped in double before it becomes an integer.
std::int64_t boundedInt(double x, std::int64_t lo, std::int64_t hi);

}  // namespace FinanceStudio
