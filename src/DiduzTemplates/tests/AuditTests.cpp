// Every built-in template passes the application's own model auditor: no finding of warning or error
// severity in either language. (The templates' named results, such as Net_Income_Y1, are there for the
// user's own formulas; the auditor lists them as unused names, for information only.)

#include <gtest/gtest.h>

#include <string>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"

namespace {

TEST(TemplateAudit, EveryTemplatePassesTheAuditorWithoutWarnings) {
    ASSERT_EQ(DiduzTemplates::TemplateLibrary::all().size(), 15u);
    for (const auto& t : DiduzTemplates::TemplateLibrary::all()) {
        for (const char* lang : {"en", "fr"}) {
            auto build = t.buildCalculated(icu::Locale(lang));
            const auto report = Audit::ModelAuditor::audit(*build.workbook, *build.engine, Audit::AuditOptions());
            for (const auto& f : report.findings) {
                EXPECT_EQ(f.severity, Audit::AuditSeverity::info) << t.id << " (" << lang << "): " << Audit::title(f.rule) << " at " << f.location()
                                       << ": " << f.evidence;
            }
        }
    }
}

}  // namespace
