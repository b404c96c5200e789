#pragma once

// The DCF model's sensitivity grid, the value per share for five discount rates against five terminal
// parameters, recalculated on a private copy of the model's own sheet layout through a two-variable data
// table; and the insertion of that layout into the user's workbook as a new sheet of live formulas with
// the colour convention, eight workbook-level names and the grid as values.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AnalysisKit/Model/Report.hpp"
#include "FinanceModels/Valuation/DCF.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace FinanceStudio {

struct DCFSensitivity {
    std::vector<double> rates, parameters;
    std::vector<std::vector<DiduzCore::Value>> values;  // one row per rate
    bool isGrowth = true;
    double baseRate = 0, baseParameter = 0;

    struct Axes {
        std::vector<double> rates, parameters;
        bool isGrowth = true;
        double base = 0;
    };
    static Axes axes(const FinanceModels::DCFAssumptions& a);
    // Polls the context between recalculations.
    static DCFSensitivity compute(const FinanceModels::DCFAssumptions& a, const Platform::TaskContext& context = {});
    AnalysisKit::ReportTable table(std::string_view locale) const;
};

namespace DCFInsertion {
struct Inserted {
    std::int64_t sheet = 0;
    std::map<std::string, DiduzCore::CellRef> cells;
    std::vector<std::string> definedNames;
};
const std::map<std::string, std::string>& labelMap();
std::vector<std::pair<std::string, std::string>> definedNameMap(const FinanceModels::DCFAssumptions& a);
// Inside the caller's edit. Every check that can fail comes before the first change.
Inserted insert(DiduzCore::CalcEngine& engine, std::optional<std::int64_t> at, const FinanceModels::DCFAssumptions& a,
                const std::optional<DCFSensitivity>& sensitivity, const std::string& name, std::string_view locale);
}  // namespace DCFInsertion

}  // namespace FinanceStudio
