// zelk-sheet audit: runs the model auditor over a workbook file and prints its report.

#include <string>

#include "Audit/Auditor/IgnoredFindings.hpp"
#include "Audit/Auditor/ModelAuditor.hpp"
#include "Commands.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "LoadWorkbook.hpp"
#include "FullRecalc.hpp"
#include "Support.hpp"
#include "WorkbookFacts.hpp"

namespace CLI {

int auditCommand(std::span<const std::string> args) {
    Arguments parsed(args, {"format", "fail-on"}, {"recalc", "json", kAllowExpansion});
    if (parsed.positionals.size() != 1) {
        throw CLIError{64, "Usage: zelk-sheet audit <file> [--format md|json] [--fail-on warning|error] [--recalc]"};
    }
    const auto format = parsed.value("format");
    if (parsed.flag("json") && format && *format != "json") {
        throw CLIError{64, "--json and --format " + *format + " disagree."};
    }
    const std::string chosen = parsed.flag("json") ? "json" : format.value_or("md");
    if (chosen != "md" && chosen != "json") throw CLIError{64, "--format must be md or json."};
    std::optional<Audit::AuditSeverity> threshold;
    if (const auto failOn = parsed.value("fail-on")) {
        threshold = Audit::auditSeverityFromString(*failOn);
        if (!threshold || *threshold == Audit::AuditSeverity::info) throw CLIError{64, "--fail-on must be warning or error."};
    }

    LoadedWorkbook loaded = loadWorkbook(parsed.positionals[0], {.command = "audit", .allowExpansion = parsed.flag(kAllowExpansion)});
    DiduzCore::CalcEngine engine(loaded.workbook, DiduzCore::FunctionRegistry::standard(), true);
    // Formulas without a stored value (every formula of a CSV file) are computed as recalc computes them:
    // the rules that read values would otherwise find nothing in them.
    if (parsed.flag("recalc") || formulasWithoutValue(*loaded.workbook) > 0) recalculateFully(engine);
    // The findings the workbook's user chose to ignore in the window stay out of the report and of the
    // exit status, as they stay out of the window's list.
    const Audit::AuditReport full = Audit::ModelAuditor::audit(*loaded.workbook, engine, Audit::AuditOptions());
    const Audit::AuditReport report = Audit::IgnoredFindings::load(*loaded.workbook).without(full);
    if (chosen == "json") {
        printOut(jsonString(nlohmann::json(Audit::toJSON(report))));
    } else {
        const std::string md = report.markdown();
        printOut(md.ends_with('\n') ? md.substr(0, md.size() - 1) : md);
    }
    if (const auto left = full.findings.size() - report.findings.size(); left > 0)
        printError("zelk-sheet audit: " + std::to_string(left) + (left == 1 ? " finding" : " findings") +
                   " ignored in the workbook " + (left == 1 ? "is" : "are") + " not shown.");
    if (!threshold) return loaded.exitStatus(0);
    std::int64_t n = 0;
    for (const auto& f : report.findings) n += Audit::rank(f.severity) >= Audit::rank(*threshold);
    if (n == 0) return loaded.exitStatus(0);
    printError("zelk-sheet audit: " + std::to_string(n) + (n == 1 ? " finding" : " findings") + " of severity " +
               std::string(Audit::toString(*threshold)) + " or worse.");
    return 2;
}

}  // namespace CLI
