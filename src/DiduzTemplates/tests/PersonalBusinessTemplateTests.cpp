// The business and personal templates, built in both languages: the figures their sheets quote after
// the recalculation, no error values, and the same figures after the native package and XLSX.

#include "TemplateChecks.hpp"

using TemplateChecks::Expect;

// Pins the sample figures of five templates and leaves the work to checkTemplates. Each row gives
// a template id, a sheet position counted from 0, a cell and the value wanted there. The helper
// builds each template in English and French and compares its rows, then saves and reloads the
// workbook in two formats and compares again, so one row is checked six times.
TEST(PersonalBusinessTemplates, BuildRecalculateAndRoundTrip) {
    // Keep the rows of a template together, since checkTemplates starts a new build whenever the
    // id differs from the row before. Tolerances are absolute: 2561.20 within 0.005 accepts
    // 2561.195 to 2561.205. Many figures hang together, so a changed sample amount moves several
    // rows: income of 67630 less spending of 46776 leaves 20854, and 3749661 less 3695400 is the
    // variance of 54261. The mortgage schedule ends with payment 300 in row 305, and row 306 must
    // show empty text.
    const std::vector<Expect> table = {
        // Personal budget: 0 Summary, 1 Monthly.
        {"personal-budget", 1, "B10", 5636.0},
        {"personal-budget", 1, "O10", 67630.0},
        {"personal-budget", 1, "Q10", -2.0},
        {"personal-budget", 1, "O22", 46776.0},
        {"personal-budget", 1, "Q22", 936.0},
        {"personal-budget", 1, "N21", 171.0},
        {"personal-budget", 1, "B25", 1816.0 / 5636, 1e-12},
        {"personal-budget", 1, "O24", 20854.0},
        {"personal-budget", 0, "A6", 67630.0},
        {"personal-budget", 0, "D6", 20854.0},
        {"personal-budget", 0, "F6", 20854.0 / 67630, 1e-12},
        {"personal-budget", 0, "D11", 468.0},
        {"personal-budget", 0, "D12", -121.0},
        {"personal-budget", 0, "E20", 46776.0 / 45840, 1e-12},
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
        // Business budget: 0 Summary, 1 Budget, 2 Actual, 3 Variance.
        {"business-budget", 0, "B17", 3695400.0},
        {"business-budget", 0, "C17", 3749661.0},
        {"business-budget", 0, "D17", 54261.0},
        {"business-budget", 0, "E17", 0.014683, 5e-7},
        {"business-budget", 0, "F17", 4970400.0},
        {"business-budget", 0, "G17", 1220739.0},
        {"business-budget", 0, "B11", 774000.0},
        {"business-budget", 0, "C11", 790892.0},
        {"business-budget", 0, "G21", std::string("Q4|T4")},
        {"business-budget", 0, "G22", std::string("Q2|T2")},
        {"business-budget", 0, "G25", std::string("Q1|T1")},
        {"business-budget", 0, "G27", std::string("Q2|T2")},
        {"business-budget", 1, "B13", 401000.0},
        {"business-budget", 2, "B13", 411135.0},
        {"business-budget", 1, "R13", 4970400.0},
        {"business-budget", 2, "R13", 5034877.0},
        {"business-budget", 3, "R13", 54261.0},
        // Dashboard: 0 Dashboard, 1 Data.
        {"dashboard", 1, "B6", 157200.0},
        {"dashboard", 1, "G29", 46.0},
        {"dashboard", 1, "F29", 2194.0},
        {"dashboard", 0, "G5", 21.0},
        {"dashboard", 0, "B8", 271400.0},
        {"dashboard", 0, "D8", 0.384, 0.0005},
        {"dashboard", 0, "F8", 1809.0},
        {"dashboard", 0, "H8", 2030.0},
        {"dashboard", 0, "B9", -0.044, 0.0005},
        {"dashboard", 0, "D9", 0.033, 0.0005},
        {"dashboard", 0, "B13", 2348000.0},
        {"dashboard", 0, "D13", 833600.0},
        {"dashboard", 0, "F13", 0.355, 0.0005},
        {"dashboard", 0, "H13", 808.0},
        {"dashboard", 0, "A17", std::string("2026-04")},
        {"dashboard", 0, "G22", 150.03, 0.005},
        // Project plan: 0 Plan, 1 Holidays.
        {"project-plan", 0, "G12", 46402.0},  // 2027-01-15
        {"project-plan", 0, "G16", 46437.0},  // 2027-02-19, after the holiday of the 15th
        {"project-plan", 0, "G17", 46457.0},
        {"project-plan", 0, "E21", 46476.0},  // after Good Friday and Easter Monday
        {"project-plan", 0, "G23", 46489.0},
        {"project-plan", 0, "I15", std::string("Late|En retard")},
        {"project-plan", 0, "I19", std::string("In progress|En cours")},
        {"project-plan", 0, "A8", 12.0},
        {"project-plan", 0, "C8", 4.0},
        {"project-plan", 0, "E8", 1.0},
        {"project-plan", 0, "G8", 47.1 / 103, 1e-9},
        {"project-plan", 0, "H8", 46489.0},
        {"project-plan", 0, "K11", 46398.0},
        {"project-plan", 0, "B27", std::string("Vendor selection|Sélection du fournisseur")},
        {"project-plan", 0, "C27", std::string("Amélie")},
        {"project-plan", 0, "G27", 46430.0},
    };
    // More is checked than the rows above: a build must report no problems, and no formula on its
    // sheets may give an error, even in cells not listed. A missing template or a failed reload
    // stops the helper at once, leaving later templates unchecked, while a wrong figure is
    // reported and the run goes on. Messages name the language, the format after a reload, the
    // sheet and the cell.
    TemplateChecks::checkTemplates(table);
}
