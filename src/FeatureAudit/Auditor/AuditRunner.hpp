#pragma once

// A model audit off the main thread: a private copy of the workbook, audited in eighteen stages with
// progress before each stage and a cancellation test between stages.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Audit/Auditor/AuditModel.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAudit {

namespace WorkbookSnapshot {
// A workbook equal in content to `workbook` that shares nothing mutable with it: every formula cell gets a
// formula record of its own (expression, cached value and spill), storage without formulas is shared
// copy-on-write, and it has no attachments. The caller must hold the workbook still: no edit and
// no unguarded read of values a pass may be storing (see make(of: session)).
DiduzCore::WorkbookPtr make(const DiduzCore::Workbook& workbook);
// The snapshot of a window's workbook, taken inside the session's read section, so that a background
// pass that is storing results meanwhile is never seen half way. Main thread.
DiduzCore::WorkbookPtr make(DiduzUI::WorkbookSession& session);
}  // namespace WorkbookSnapshot

class AuditRunner {
  public:
    struct Progress {
        std::int64_t completed = 0;
        std::int64_t total = 0;
        Audit::AuditRule rule = Audit::AuditRule::errorValue;
        double fraction() const { return total > 0 ? static_cast<double>(completed) / static_cast<double>(total) : 0; }
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    using Stage = std::vector<Audit::AuditRule>;

    AuditRunner() = delete;

    // The eighteen stages in run order; together they hold every rule once.
    static const std::vector<Stage>& stages();
    // Audits the snapshot (which the run owns from then on) on the calling thread: one engine trusting the
    // cached results, one scan, the stages the options enable in order, `progress` before each stage and
    // once at the end, `isCancelled` before each stage and after the last. Nothing when cancelled.
    static std::optional<Audit::AuditReport> run(DiduzCore::WorkbookPtr workbook, const Audit::AuditOptions& options,
                                                 const std::function<void(const Progress&)>& progress = {},
                                                 const std::function<bool()>& isCancelled = {});
    // Report order (stable): severity, sheet index (none last), rule, first cell, id.
    static std::vector<Audit::AuditFinding> sorted(std::vector<Audit::AuditFinding> findings);
};

}  // namespace FeatureAudit
