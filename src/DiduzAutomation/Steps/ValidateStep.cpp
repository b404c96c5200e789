// The Validate step: error values, audit findings, required cells and formulas that must be TRUE, with
// every broken rule reported as one problem.

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzAutomation::Steps {

StepOutcome validate(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    ctx.settle();
    std::vector<std::string> problems;
    std::int64_t checks = 0;
    const bool errors = s.flag("noErrorValues");
    if (errors) {
        ++checks;
        std::optional<std::pair<std::int64_t, DiduzCore::RangeRef>> area;
        if (!s.text("errorRange").empty()) area = ctx.range(s.text("errorRange"));
        const auto found = WorkbookFacts::errorCells(*ctx.workbook, area, 51);
        for (std::size_t i = 0; i < found.size() && i < 50; ++i) problems.push_back(found[i].first + " holds " + found[i].second);
        if (found.size() > 50) problems.push_back("\u2026and more error values");
    }
    const std::string audit = s.text("auditFailOn");
    if (audit == "error" || audit == "warning") {
        ++checks;
        const auto threshold = audit == "warning" ? Audit::AuditSeverity::warning : Audit::AuditSeverity::error;
        const auto report = Audit::ModelAuditor::audit(*ctx.workbook, *ctx.calc, Audit::AuditOptions{});
        for (const auto& f : report.findings) {
            if (Audit::rank(f.severity) < Audit::rank(threshold)) continue;
            if (errors && f.rule == Audit::AuditRule::errorValue) continue;
            problems.push_back("[" + std::string(Audit::toString(f.severity)) + "] " + std::string(Audit::title(f.rule)) + " at " +
                               f.location() + ": " + f.evidence);
        }
    }
    for (const auto& text : s.list("requiredCells")) {
        ++checks;
        const auto [sheet, rect] = ctx.range(text);
        const auto& v = *ctx.workbook->sheets[static_cast<std::size_t>(sheet)];
        std::vector<std::string> empty;
        std::int64_t count = 0;
        for (std::int64_t r = rect.r0; r <= rect.r1 && count <= 8; ++r)
            for (std::int64_t c = rect.c0; c <= rect.c1 && count <= 8; ++c) {
                const auto cell = v.cell(r, c);
                const DiduzCore::Value value = cell ? cell->computed().scalar() : DiduzCore::Value();
                if (!(value.isBlank() || (value.isText() && value.textValue()->view().empty()))) continue;
                if (++count <= 8) empty.push_back(DiduzCore::CellRef(r, c).a1());
            }
        if (!empty.empty())
            problems.push_back(std::string("Required cell") + (empty.size() == 1 ? "" : "s") + " empty in " + ctx.describe(sheet, rect) +
                               ": " + [&] {
                                   std::string j;
                                   for (const auto& e : empty) j += (j.empty() ? "" : ", ") + e;
                                   return j;
                               }() + (count > 8 ? "\u2026" : ""));
    }
    for (const auto& text : s.list("mustBeTrue")) {
        ++checks;
        DiduzCore::Expr expr;
        try {
            expr = DiduzCore::FormulaParser::parse(text);
        } catch (const DiduzCore::ParseError&) {
            problems.push_back("\u201C" + text + "\u201D is not a valid formula");
            continue;
        }
        const auto count = static_cast<std::int64_t>(ctx.workbook->sheets.size());
        const std::int64_t sheet = std::clamp<std::int64_t>(ctx.workbook->activeSheet, 0, count - 1);
        const DiduzCore::Value value = ctx.calc->evaluate(expr, sheet, DiduzCore::CellRef(0, 0)).scalar();
        if (value.isBool() && value == DiduzCore::Value::boolean(true)) continue;
        problems.push_back(text + " is " + (value.isBlank() ? std::string("empty") : value.description()) + ", expected TRUE");
    }
    if (checks < 1) throw WorkflowError::step("No validation rule is selected.");
    if (!problems.empty()) {
        const auto n = static_cast<std::int64_t>(problems.size());
        throw WorkflowError::findings("Validation failed: " + std::to_string(n) + " problem" + plural(n) + ". " + problems.front() +
                                          (n >= 2 ? " \u2026" : ""),
                                      problems);
    }
    return {std::to_string(checks) + " check" + plural(checks) + " passed.", {}, {}};
}

}  // namespace DiduzAutomation::Steps
