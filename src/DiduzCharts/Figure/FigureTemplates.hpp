#pragma once

// The built-in figure templates: ready-made page shapes (journal columns, a scientific paper, a
// financial report, a slide, a dashboard), each a figure without panels. Built once on first use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Figure/FigureSpec.hpp"

namespace DiduzCharts {

struct FigureTemplate {
    std::string id;
    std::string name;
    std::string summary;
    FigureSpec figure;

    // A copy of the template's figure with a new id, the title, and one panel per chart (row by
    // row; surplus charts dropped).
    FigureSpec makeFigure(const std::vector<ChartSpec>& charts, std::string title) const;
    friend bool operator==(const FigureTemplate&, const FigureTemplate&) = default;
};

namespace FigureTemplates {

const FigureTemplate& academicSingleColumn();
const FigureTemplate& academicDoubleColumn();
const FigureTemplate& scientificPublication();
const FigureTemplate& financialReport();
const FigureTemplate& businessPresentation();
const FigureTemplate& dashboard();
// The six, in the order above.
const std::vector<FigureTemplate>& all();
// Exact, case-sensitive match on the id.
std::optional<FigureTemplate> byId(std::string_view id);
// The colour-blind-safe preset with finer lines for print.
const ChartTheme& paperTheme();

}  // namespace FigureTemplates

}  // namespace DiduzCharts
