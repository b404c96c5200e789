/*
 * Audits a session's workbook on a pool thread and holds the outcome for display: the report, the
 * filter, the ignored findings and the selection. A run audits a snapshot, and its progress and
 * result come back as tasks on the session's main queue, where a run token decides whether they
 * still count. Reads go through the ignore list, which is loaded from the workbook and saved back
 * to it after each change. Changes to the model's state end in the changed signal, which tells
 * observers to read again. The report can also be turned into Markdown or into a new sheet.
 */
#include "FeatureAudit/Auditor/AuditorModel.hpp"

#include <algorithm>

#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace FeatureAudit {

using Audit::AuditFinding;
using DiduzUI::WorkbookSession;

namespace {

// The weak session pointer proves that the key address still belongs to the same session. The
// model is held strongly, so it outlives its session until a later lookup misses and sweeps the
// entry out.
struct Entry {
    std::weak_ptr<WorkbookSession> session;
    std::shared_ptr<AuditorModel> model;
};

std::map<const WorkbookSession*, Entry>& registry() {
    static std::map<const WorkbookSession*, Entry> models;
    return models;
}

}  // namespace

// A hit needs both the address and a live owner, because a new session may be allocated where a
// closed one stood. A miss drops the expired entries, then builds a model with the workbook's
// stored ignore list.
std::shared_ptr<AuditorModel> AuditorModel::model(WorkbookSession& session) {
    auto& models = registry();
    if (auto it = models.find(&session); it != models.end())
        if (auto live = it->second.session.lock(); live && live.get() == &session) return it->second.model;
    std::erase_if(models, [](const auto& e) { return e.second.session.expired(); });
    auto m = std::make_shared<AuditorModel>();
    m->ignored_ = IgnoredFindings::load(session.workbook());
    // A session not held by a shared pointer cannot be confirmed later: its model is not kept.
    if (auto weak = session.weak_from_this(); !weak.expired()) models[&session] = Entry{weak, m};
    return m;
}

std::size_t AuditorModel::registeredCount() { return registry().size(); }

// An equal filter returns early, so observers hear only of real changes. The selection stays even
// if the new filter hides it.
void AuditorModel::setFilter(FindingsFilter filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    changed.emit();
}

void AuditorModel::setSelectedID(std::optional<std::string> id) {
    if (id == selectedID_) return;
    selectedID_ = std::move(id);
    changed.emit();
}

std::vector<AuditFinding> AuditorModel::visibleFindings() const {
    if (!report_) return {};
    return filter_.apply(report_->findings, ignored_);
}

std::vector<FindingsFilter::Group> AuditorModel::groups() const {
    if (!report_) return {};
    return filter_.groups(report_->findings, ignored_);
}

// Looks through the whole report, so a selected finding is still returned when the filter hides
// it. Nothing is returned when the id is no longer in the report.
std::optional<AuditFinding> AuditorModel::selected() const {
    if (!report_ || !selectedID_) return std::nullopt;
    for (const auto& f : report_->findings)
        if (f.id == *selectedID_) return f;
    return std::nullopt;
}

std::int64_t AuditorModel::ignoredCount() const {
    if (!report_) return 0;
    return std::count_if(report_->findings.begin(), report_->findings.end(),
                         [&](const AuditFinding& f) { return ignored_.ignores(f); });
}

std::optional<Audit::AuditReport> AuditorModel::exportReport() const {
    if (!report_) return std::nullopt;
    return ignored_.without(*report_);
}

// Ignored findings are left out, but the filter is not applied, so the totals don't move as the
// user narrows the list.
std::int64_t AuditorModel::count(Audit::AuditSeverity severity) const {
    if (!report_) return 0;
    return std::count_if(report_->findings.begin(), report_->findings.end(),
                         [&](const AuditFinding& f) { return f.severity == severity && !ignored_.ignores(f); });
}

// Without a report nothing can be stale. Otherwise any difference in revision counts: a report
// made at revision 7 is stale once the session is at 8.
bool AuditorModel::isStale(const WorkbookSession& session) const {
    if (!report_) return false;
    return !analysedRevision_ || *analysedRevision_ != session.contentRevision.get();
}

void AuditorModel::selectFirstVisibleIfNone() {
    if (selectedID_) return;
    const auto visible = visibleFindings();
    if (!visible.empty()) selectedID_ = visible.front().id;
}

// Starts a background audit, replacing one in progress. The completion is called only when this
// run delivers its report; a cancelled or superseded run ends without calling it. The session must
// be owned by a shared pointer, because an empty weak pointer counts as expired, which stops the
// audit and drops its posts.
void AuditorModel::run(WorkbookSession& session, const Audit::AuditOptions& options,
                       std::function<void(bool)> completion) {
    cancel();
    ignored_ = IgnoredFindings::load(session.workbook());
    DiduzCore::WorkbookPtr snapshot = WorkbookSnapshot::make(session);
    // Taken together with the snapshot, so edits made while the audit runs leave its report stale
    // on arrival.
    const std::int64_t revision = session.contentRevision.get();
    // A fresh flag for each run, since the old one may already be cancelled.
    flag_ = Platform::CancellationToken();
    const std::uint64_t token = ++runToken_;
    isRunning_ = true;
    // Counts all stages until the first post arrives, whose total covers only the stages that the
    // options enable.
    progress_ = AuditRunner::Progress{0, static_cast<std::int64_t>(AuditRunner::stages().size()),
                                      Audit::AuditRule::errorValue};
    changed.emit();

    std::weak_ptr<AuditorModel> weak = weak_from_this();
    std::weak_ptr<WorkbookSession> weakSession = session.weak_from_this();
    Platform::MainQueue* main = &session.mainQueue();
    Platform::CancellationToken flag = flag_;
    Platform::ThreadPool::shared().submit(
        [snapshot = std::move(snapshot), options, weak, weakSession, main, flag, token, revision,
         completion = std::move(completion)]() mutable {
            // Posts reach the main queue only while the session lives: a closed window drops them.
            auto post = [main, weakSession](std::function<void()> task) {
                // Tested here to avoid posting for a closed session, and again inside the task
                // because the session may close while the task waits in the queue.
                if (weakSession.expired()) return;
                main->post([weakSession, task = std::move(task)] {
                    if (!weakSession.expired()) task();
                });
            };
            auto report = AuditRunner::run(
                std::move(snapshot), options,
                [&](const AuditRunner::Progress& p) {
                    post([weak, p, token] {
                        auto m = weak.lock();
                        // Drops progress of an older run and repeats. With every rule enabled, the
                        // first post is 0 of 18 with errorValue, equal to the value set at the
                        // start, so it emits nothing.
                        if (!m || m->runToken_ != token || !m->isRunning_ || m->progress_ == p) return;
                        m->progress_ = p;
                        m->changed.emit();
                    });
                },
                [&] { return flag.isCancelled() || weakSession.expired(); });
            post([weak, report = std::move(report), token, revision, completion = std::move(completion)] {
                if (auto m = weak.lock()) m->finish(report, token, revision, completion);
            });
        },
        flag_);
}

void AuditorModel::finish(std::optional<Audit::AuditReport> report, std::uint64_t token, std::int64_t revision,
                          const std::function<void(bool)>& completion) {
    // A cancel or a newer run has moved the token on, so a late report cannot overwrite the
    // current state.
    if (token != runToken_ || !report) return;
    isRunning_ = false;
    progress_.reset();
    report_ = std::move(report);
    analysedRevision_ = revision;
    // The selection survives a new audit if its id is in the new report; otherwise it moves to the
    // first visible finding.
    if (selectedID_ && !selected()) selectedID_.reset();
    selectFirstVisibleIfNone();
    changed.emit();
    if (completion) completion(true);
}

// Audits on the calling thread and returns when the report is in place, with no progress or
// completion.
void AuditorModel::runNow(WorkbookSession& session, const Audit::AuditOptions& options) {
    cancel();
    ignored_ = IgnoredFindings::load(session.workbook());
    report_ = AuditRunner::run(WorkbookSnapshot::make(session), options);
    analysedRevision_ = session.contentRevision.get();
    selectFirstVisibleIfNone();
    changed.emit();
}

// Moving the token on matters as much as the flag: posts already queued would otherwise still be
// applied. The previous report stays.
void AuditorModel::cancel() {
    if (!isRunning_) return;
    flag_.cancel();
    ++runToken_;
    isRunning_ = false;
    progress_.reset();
    changed.emit();
}

void AuditorModel::store(WorkbookSession& session) {
    // A changed attachment is a document change (marks the document edited); an unchanged one is not.
    if (ignored_.save(session.workbook())) session.noteUntrackedChange();
    // Ignoring or restoring can make the selected finding fail the filter; the selection then
    // moves to the first visible one, or to none.
    if (selectedID_)
        if (auto f = selected(); f && !filter_.matches(*f, ignored_)) {
            const auto visible = visibleFindings();
            selectedID_ = visible.empty() ? std::nullopt : std::optional<std::string>(visible.front().id);
        }
    changed.emit();
}

void AuditorModel::ignore(const AuditFinding& finding, WorkbookSession& session) {
    ignored_.findings.insert(finding.id);
    store(session);
}

void AuditorModel::ignore(Audit::AuditRule rule, WorkbookSession& session) {
    ignored_.rules.insert(std::string(Audit::toString(rule)));
    store(session);
}

// Each stored id is tried alone in an empty list, so the match follows the same test that hides
// findings. The rule is erased too, which also brings back the other findings hidden only by it.
void AuditorModel::restore(const AuditFinding& finding, WorkbookSession& session) {
    std::erase_if(ignored_.findings, [&](const std::string& id) {
        IgnoredFindings one;
        one.findings.insert(id);
        return one.ignores(finding);
    });
    ignored_.rules.erase(std::string(Audit::toString(finding.rule)));
    store(session);
}

void AuditorModel::restoreAll(WorkbookSession& session) {
    ignored_ = {};
    store(session);
}

std::optional<std::string> AuditorModel::markdown() const {
    if (auto r = exportReport()) return r->markdown();
    return std::nullopt;
}

// Returns the first free name: if "Audit Report" and "Audit Report 2" exist, the loop stops at
// "Audit Report 3".
std::string auditSheetName(const DiduzCore::Workbook& workbook) {
    const std::string base = T("Audit Report");
    std::string name = base;
    for (int n = 2; workbook.sheetIndex(std::string_view(name)); ++n) name = base + " " + std::to_string(n);
    return name;
}

// Writes the report without its ignored findings to a new sheet, as one labelled change, then
// shows it with A1 selected and closes the studio pane. Returns nothing without a report, or if
// the index is still negative afterwards.
std::optional<std::int64_t> AuditorModel::insertReportSheet(WorkbookSession& session) {
    const auto report = exportReport();
    if (!report) return std::nullopt;
    const auto table = report->table();
    const std::string name = auditSheetName(session.workbook());
    std::int64_t index = -1;
    session.perform(T("Insert Audit Report"), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        index = engine.addSheet(name);
        std::int64_t width = 0;
        for (std::size_t r = 0; r < table.size(); ++r) {
            width = std::max<std::int64_t>(width, static_cast<std::int64_t>(table[r].size()));
            for (std::size_t c = 0; c < table[r].size(); ++c)
                if (!table[r][c].isBlank())
                    engine.set(index, static_cast<std::int64_t>(r), static_cast<std::int64_t>(c),
                               DiduzCore::CellInput::value(table[r][c]));
        }
        engine.setStyle(index, DiduzCore::RangeRef{0, 0, 0, 0}, [](DiduzCore::CellStyle& s) {
            s.fontSize = 16;
            s.bold = true;
        });
        // Row index 4 is styled as the header across the widest row; seven columns give 0 to 6,
        // and an empty table still gives a valid range. Freezing five rows below keeps rows 0 to 4
        // in view.
        engine.setStyle(index, DiduzCore::RangeRef{4, 0, 4, std::max<std::int64_t>(width - 1, 0)}, [](DiduzCore::CellStyle& s) {
            s.bold = true;
            s.textColor = DiduzCore::RGBA(0xFFFFFFFF);
            s.fill = DiduzCore::RGBA(0x0891B2FF);
        });
        engine.editMeta(index, [](DiduzCore::SheetMeta& meta) {
            meta.rowHeights[0] = 28;
            const double widths[] = {80, 220, 150, 320, 320, 320, 220};
            for (int c = 0; c < 7; ++c) meta.colWidths[c] = widths[c];
            meta.frozenRows = 5;
        });
    });
    if (index < 0) return std::nullopt;
    session.activateSheet(index);
    session.select(DiduzCore::RangeRef{0, 0, 0, 0}, std::nullopt, index);
    session.studioPane.set(std::nullopt);
    session.invalidate(true);
    return index;
}

}  // namespace FeatureAudit
