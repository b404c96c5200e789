#include "FeatureAudit/Auditor/AuditRunner.hpp"

#include <algorithm>
#include <chrono>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace FeatureAudit {

using Audit::AuditRule;
using namespace DiduzCore;

namespace WorkbookSnapshot {

WorkbookPtr make(const Workbook& source) {
    // The workbook's own copy: storage without formulas shared copy-on-write, a fresh record for every
    // formula cell with its cached value and spill (the engine of the run sets the volatile flags again
    // when it registers them). A snapshot carries no attachments.
    WorkbookPtr copy = source.clone();
    copy->attachments.clear();
    return copy;
}

WorkbookPtr make(DiduzUI::WorkbookSession& session) {
    return session.read([&] { return make(session.workbook()); });
}

}  // namespace WorkbookSnapshot

const std::vector<AuditRunner::Stage>& AuditRunner::stages() {
    using R = AuditRule;
    static const std::vector<Stage> table = {
        {R::errorValue},
        {R::brokenReference},
        {R::circularReference},
        {R::inconsistentFormula},
        {R::hardcodedOverwrite},
        {R::duplicatedCalculation},
        {R::hardcodedConstant},
        {R::volatileFunction, R::volatileWholeColumn},
        {R::complexFormula},
        {R::externalReference},
        {R::blankReference},
        {R::textNumberInArithmetic, R::numberStoredAsText},
        {R::mixedTypesInTableColumn},
        {R::textResultInNumericColumn},
        {R::mergedCellsInData},
        {R::hiddenContent},
        {R::unusedName, R::brokenName},
        {R::slowFormula},
    };
    return table;
}

std::vector<Audit::AuditFinding> AuditRunner::sorted(std::vector<Audit::AuditFinding> findings) {
    std::stable_sort(findings.begin(), findings.end(), Audit::ModelAuditor::reportOrder);
    return findings;
}

std::optional<Audit::AuditReport> AuditRunner::run(WorkbookPtr workbook, const Audit::AuditOptions& options,
                                                   const std::function<void(const Progress&)>& progress,
                                                   const std::function<bool()>& isCancelled) {
    const auto start = std::chrono::steady_clock::now();
    auto cancelled = [&] { return isCancelled && isCancelled(); };
    std::vector<Stage> active;
    for (const Stage& stage : stages()) {
        Stage kept;
        for (AuditRule r : stage)
            if (options.rules.contains(r)) kept.push_back(r);
        if (!kept.empty()) active.push_back(std::move(kept));
    }
    const auto total = static_cast<std::int64_t>(active.size());

    CalcEngine engine(workbook, FunctionRegistry::standard(), true);
    // The scan state (every formula with its shape) is built once; the stages share it, so a staged run
    // costs little more than one audit. The engine is brought up to date once, before the first stage.
    if (engine.hasPendingWork()) engine.recalculate();
    Audit::ModelAuditor::Scan scan(*workbook, engine, options);
    scan.isCancelled = cancelled;  // long scans stop early too, so a cancelled run ends soon
    for (std::size_t p = 0; p < active.size(); ++p) {
        if (cancelled()) return std::nullopt;
        if (progress) progress(Progress{static_cast<std::int64_t>(p), total, active[p].front()});
        Audit::ModelAuditor::runRules(scan, std::set<AuditRule>(active[p].begin(), active[p].end()));
    }
    if (cancelled()) return std::nullopt;
    Audit::AuditReport report = Audit::ModelAuditor::report(scan, start);
    report.findings = sorted(std::move(report.findings));
    if (progress) progress(Progress{total, total, active.empty() ? AuditRule::errorValue : active.back().back()});
    return report;
}

}  // namespace FeatureAudit
