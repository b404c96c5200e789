// The finance templates, built in both languages: the figures their sheets quote after the
// recalculation, no error values, and the same figures after the native package and XLSX.

#include "TemplateChecks.hpp"

using TemplateChecks::Expect;

TEST(FinanceTemplates, BuildRecalculateAndRoundTrip) {
    const std::vector<Expect> table = {
        // Investment analysis: one sheet.
        {"investment-analysis", 0, "B11", 46477.0},
        {"investment-analysis", 0, "B19", 49309.0},
        {"investment-analysis", 0, "C20", 272000.0},
        {"investment-analysis", 0, "F15", -33000.0},
        {"investment-analysis", 0, "H16", 4 + 33000.0 / 70000},
        {"investment-analysis", 0, "C23", 95791.07, 0.005},
        {"investment-analysis", 0, "C24", 0.1739, 5e-5},
        {"investment-analysis", 0, "C26", 4.47, 0.005},
        {"investment-analysis", 0, "C31", std::string("Accept|Accepter")},
        {"investment-analysis", 0, "B35", 272000.0},
    };
    TemplateChecks::checkTemplates(table);
}
