// The audit facts behind the starter suggestions, refreshed through the read-only "workbook.audit"
// command on a worker (one audit per 400 ms of quiet, only when the revision moved), and the
// suggestions themselves.

#include <chrono>
#include <thread>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAI/Detail/Background.hpp"
#include "FeatureAI/SidebarModel.hpp"

namespace FeatureAI {

void AISidebarModel::refreshAudit() {
    if (closed_) return;
    const auto s = session();
    const auto link = s ? backend_->link(*s) : std::nullopt;
    if (!link) return;
    if (audit.get() && audit.get()->revision == link->revision) return;
    if (auditTask_) auditTask_->cancel();
    Platform::CancellationToken stop;
    auditTask_ = stop;
    background(
        [backend = backend_, stop, workbook = link->id]() -> std::optional<DiduzCommands::JSONValue> {
            // Quiet first: a burst of refreshes runs one audit, the last one's.
            for (int i = 0; i < 40 && !stop.isCancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (stop.isCancelled()) return std::nullopt;
            try {
                return backend->readOnly("workbook.audit", DiduzCommands::JSONValue::object(
                                                               {{"workbook", workbook.rawValue}, {"minimumSeverity", "warning"}, {"maxFindings", 1}}));
            } catch (const std::exception&) {  // a failing audit leaves the facts as they were
                return std::nullopt;
            }
        },
        [stop, revision = link->revision](AISidebarModel& m, std::optional<DiduzCommands::JSONValue> out) {
            if (!out || stop.isCancelled()) return;
            const auto& counts = (*out)["counts"];
            m.audit.set(AuditSummary{counts["error"].intValue().value_or(0), counts["warning"].intValue().value_or(0), revision});
        });
}

std::vector<Suggestion> AISidebarModel::suggestions() const {
    const auto s = session();
    if (!s) return {};
    const auto snap = backend_->snapshot(*s);
    if (!snap) return {};
    const auto facts = Suggestions::gather(*snap, *s);
    std::optional<AuditSummary> current;
    if (const auto link = backend_->link(*s); link && audit.get() && audit.get()->revision == link->revision) current = audit.get();
    return Suggestions::make(facts, current);
}

void AISidebarModel::use(const Suggestion& suggestion) {
    if (suggestion.sendsImmediately) {
        submit(suggestion.prompt);
        return;
    }
    draft.set(suggestion.prompt);
    focusToken.set(focusToken.get() + 1);
}

}  // namespace FeatureAI
