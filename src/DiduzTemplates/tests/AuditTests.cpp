// Every built-in template passes the application's own model auditor: no finding of warning or error
// severity in either language, except the deliberate ones listed below. (The templates' named results,
// such as Net_Income_Y1, are there for the user's own formulas; the auditor lists them as unused names,
// for information only.)

#include <gtest/gtest.h>

#include <string>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"

namespace {

// Findings a template means to raise, each named by its first cell; `group` when the finding spans a run
// of cells with the same formula.
struct Deliberate {
    const char* id;
    Audit::AuditRule rule;
    const char* cell;
    bool group = false;
};
// The cash-flow forecast's total column checks the roll-forward: opening balance plus the 13 weeks'
// net flow, not the last week's closing balance. The gradebook's final marks read the late days, which
// stay empty for a student who was never late (an empty cell counts as zero), so the auditor points at
// those empty inputs.
constexpr Deliberate deliberate[] = {
    {"cash-flow-forecast", Audit::AuditRule::inconsistentFormula, "O26"},
    {"gradebook", Audit::AuditRule::blankReference, "K9", true},
};

bool isDeliberate(const std::string& id, const Audit::AuditFinding& f) {
    for (const auto& d : deliberate)
        if (id == d.id && f.rule == d.rule && (d.group || f.cells.size() == 1) && !f.cells.empty()) {
            const std::string first = f.cells[0].a1();
            if (first == d.cell || (d.group && first.starts_with(std::string(d.cell) + ":"))) return true;
        }
    return false;
}

TEST(TemplateAudit, EveryTemplatePassesTheAuditorWithoutWarnings) {
    ASSERT_EQ(DiduzTemplates::TemplateLibrary::all().size(), 15u);
    for (const auto& t : DiduzTemplates::TemplateLibrary::all()) {
        for (const char* lang : {"en", "fr"}) {
            auto build = t.buildCalculated(icu::Locale(lang));
            const auto report =
                Audit::ModelAuditor::audit(*build.workbook, *build.engine, Audit::AuditOptions());
            for (const auto& f : report.findings) {
                if (isDeliberate(t.id, f)) continue;
                EXPECT_EQ(f.severity, Audit::AuditSeverity::info)
                    << t.id << " (" << lang << "): " << Audit::title(f.rule) << " at " << f.location() << ": "
                    << f.evidence;
            }
        }
    }
}

}  // namespace
