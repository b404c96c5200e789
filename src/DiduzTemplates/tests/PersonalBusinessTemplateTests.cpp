// The business and personal templates, built in both languages: the figures their sheets quote after
// the recalculation, no error values, and the same figures after the native package and XLSX.

#include "TemplateChecks.hpp"

using TemplateChecks::Expect;

TEST(PersonalBusinessTemplates, BuildRecalculateAndRoundTrip) {
    const std::vector<Expect> table = {
        // Mortgage: 0 Mortgage, 1 Schedule.
        {"mortgage", 0, "B8", 420000.0},
        {"mortgage", 0, "E6", 0.00452353, 5e-9},
        {"mortgage", 0, "E7", 0.05565, 5e-6},
        {"mortgage", 0, "E8", 300.0},
        {"mortgage", 0, "E9", 2561.20, 0.005},
        {"mortgage", 0, "E10", 300.0},
        {"mortgage", 0, "E11", 55519.0},  // 2052-01-01,
        {"mortgage", 0, "E12", 348359.98, 0.005},
        {"mortgage", 0, "E13", 768359.98, 0.005},
        {"mortgage", 0, "E14", 0.0},
        {"mortgage", 0, "E15", 0.0, 1e-6},
        {"mortgage", 0, "B18", 1899.88, 0.005},
        {"mortgage", 0, "B19", 661.32, 0.005},
        {"mortgage", 0, "E19", 0.0},
        {"mortgage", 1, "A305", 300.0},
        {"mortgage", 1, "A306", std::string("")},
    };
    TemplateChecks::checkTemplates(table);
}
