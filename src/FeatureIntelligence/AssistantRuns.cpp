// Starting, running, stopping and finishing the assistant's tasks, and the auditor run of the review
// task. The run itself is a pool task over a snapshot: it builds what the request needs that the model's
// fields do not hold (the sheet context, the audit), calls the engine, and posts each streamed answer and
// the result back to the main thread under its run number.

#include <variant>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIntelligence/NumberVerifier.hpp"
#include "FeatureIntelligence/AssistantModel.hpp"
#include "FeatureIntelligence/Detail/Poster.hpp"
#include "FeatureIntelligence/Localization.hpp"
#include "FeatureIntelligence/SnapshotContext.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace FeatureIntelligence {

using DiduzIntelligence::IntelligenceError;
using DiduzUI::WorkbookSession;
namespace DI = DiduzIntelligence;
using Findings = std::vector<DI::AuditFindingSummary>;

namespace {

bool isSheetTask(AssistantTask t) {
    return t == AssistantTask::suggest || t == AssistantTask::python || t == AssistantTask::document ||
           t == AssistantTask::review;
}

// The findings of one sheet (and of the workbook as a whole), in report order.
Findings auditFindings(const SnapshotContext::Inputs& in) {
    DiduzCore::CalcEngine engine(in.snapshot, in.registry, true);
    const auto report = Audit::ModelAuditor::audit(*in.snapshot, engine, Audit::AuditOptions());
    const std::string& name = in.snapshot->sheets.at(static_cast<std::size_t>(in.sheet))->name();
    Findings out;
    for (const auto& f : report.findings)
        if (!f.sheet || *f.sheet == name) out.emplace_back(f);
    return out;
}

void addReading(std::vector<double>& allowed, const std::string& text) {
    if (const auto n = DiduzCore::Value::parseNumber(text)) allowed.push_back(*n);
}

struct Check {
    std::optional<std::vector<double>> allowed;
    std::vector<std::string> ignoring;
};

Check explainCheck(const DI::FormulaContext& ctx) {
    Check c{std::vector<double>{}, {ctx.formula}};
    addReading(*c.allowed, ctx.result);
    for (const auto& s : ctx.steps) addReading(*c.allowed, s.value);
    for (const auto& r : ctx.references) {
        addReading(*c.allowed, r.value);
        c.ignoring.push_back(r.address);
    }
    return c;
}

Check tableCheck(const std::vector<std::vector<std::string>>& rows) {
    Check c{std::vector<double>{}, {}};
    for (const auto& row : rows)
        for (const auto& cell : row) addReading(*c.allowed, cell);
    return c;
}

struct RunInputs {
    AssistantTask task = AssistantTask::explain;
    std::optional<DI::Intelligence::Request> request;
    std::optional<SnapshotContext::Inputs> sheet;  // sheet tasks: the context is built in the run
    std::optional<Findings> findings;
    std::string requestText;
    std::uint64_t run = 0;
    Platform::CancellationToken token;
};

}  // namespace

// The run task on the pool. Everything it posts is dropped unless its run is still the current one.
struct AssistantModel::Work {
    RunInputs in;
    std::shared_ptr<const Intelligence> engine;
    Detail::Poster post;

    void operator()() {
        try {
            execute();
        } catch (...) {
            // The thread boundary: every failure, of the engine or of anything else, ends the run.
            finish(Intelligence::normalise(std::current_exception()));
        }
    }

    void finish(std::optional<IntelligenceError> error) {
        post([run = in.run, error](AssistantModel& m, WorkbookSession& s) {
            m.finish(run, error);
            // A model that failed is passed over from now on: the engine is asked again, so the pane
            // offers the next model that is ready rather than waiting for the task to be chosen again.
            if (error && error->kind() != IntelligenceError::Kind::cancelled) m.refreshAvailability(s);
        });
    }
    template <class F>
    void store(F&& apply) {
        post([run = in.run, apply = std::forward<F>(apply)](AssistantModel& m, WorkbookSession&) {
            if (m.currentRun_ == run && m.isRunning()) apply(m);
        });
    }
    void checkCancelled() const {
        if (in.token.isCancelled()) throw IntelligenceError::cancelled();
    }

    void execute() {
        using I = DI::Intelligence;
        if (in.sheet) {
            if (in.task == AssistantTask::review && !in.findings) {
                in.findings = auditFindings(*in.sheet);
                store([f = *in.findings](AssistantModel& m) { m.findings.set(f); });
            }
            // The document ends with what the auditor found; with no run to go by it would say that the auditor
            // reported nothing, which is only true once the auditor has looked.
            if (in.task == AssistantTask::document && !in.findings) in.findings = auditFindings(*in.sheet);
            auto ctx = SnapshotContext::sheetContext(*in.sheet);
            checkCancelled();
            store([ctx](AssistantModel& m) {
                m.sheetContext = ctx;
                m.reviewScope = ReviewScope{ctx.sheetName, ctx.usedRange};
                m.publishPrompt();
            });
            switch (in.task) {
            case AssistantTask::suggest: {
                auto out = engine->suggestFormulas(in.requestText, ctx);
                checkCancelled();
                store([out = std::move(out)](AssistantModel& m) { m.suggestions.set(out); });
                return finish(std::nullopt);
            }
            case AssistantTask::python: {
                auto out = engine->pythonHelp(in.requestText, ctx, std::nullopt);
                checkCancelled();
                store([out = std::move(out)](AssistantModel& m) { m.python.set(out); });
                return finish(std::nullopt);
            }
            case AssistantTask::review: {
                auto out = engine->reviewForErrors(in.findings.value_or(Findings{}), ctx);
                checkCancelled();
                store([out = std::move(out)](AssistantModel& m) { m.review.set(out); });
                return finish(std::nullopt);
            }
            default: return consume(engine->documentSheet(ctx, in.findings.value_or(Findings{})), {}, true);
            }
        }
        const I::Request& request = *in.request;
        if (const auto* r = std::get_if<I::ExplainFormula>(&request))
            return consume(engine->explainFormula(r->context), explainCheck(r->context), false);
        if (const auto* r = std::get_if<I::ExplainStatistics>(&request))
            return consume(engine->explainStatistics(r->rows, r->kind), tableCheck(r->rows), false);
        if (const auto* r = std::get_if<I::DescribeData>(&request))
            return consume(engine->describeDataStream(r->profile), Check{r->profile.numbers(), r->profile.literalTexts()},
                           false);
        if (const auto* r = std::get_if<I::SuggestCharts>(&request)) {
            auto out = engine->suggestCharts(r->profile);
            checkCancelled();
            store([out = std::move(out)](AssistantModel& m) { m.charts.set(out); });
            return finish(std::nullopt);
        }
        if (const auto* r = std::get_if<I::TransformationPlan>(&request)) {
            auto out = engine->transformationPlan(r->goal, r->profile);
            checkCancelled();
            store([out = std::move(out)](AssistantModel& m) { m.plan.set(out); });
            return finish(std::nullopt);
        }
        finish(IntelligenceError::other("unsupported request"));
    }

    // Each element replaces the answer; the number check runs once, on the final answer.
    void consume(std::unique_ptr<DI::AnswerStream> stream, const Check& check, bool markdown) {
        store([markdown](AssistantModel& m) { m.answerIsMarkdown.set(markdown); });
        // Stopping the run stops the model at once instead of after its next snapshot.
        auto stopper = in.token.onCancel([s = stream.get()] { s->cancel(); });
        std::string last;
        while (auto element = stream->next()) {
            checkCancelled();
            last = *element;
            store([text = *element](AssistantModel& m) { m.answer.set(text); });
        }
        checkCancelled();
        if (check.allowed) {
            auto unverified = DI::NumberVerifier::check(last, *check.allowed, check.ignoring, 0).unverified;
            store([unverified = std::move(unverified)](AssistantModel& m) { m.unverifiedNumbers.set(unverified); });
        }
        finish(std::nullopt);
    }
};

void AssistantModel::start(AssistantTask t, WorkbookSession& session) {
    stop();
    task.set(t);
    refresh(session, true);
    if (needsRequest(t)) {
        focusRequest.set(true);
        return;
    }
    auto go = [weak = weak_from_this(), ws = session.weak_from_this()] {
        auto m = weak.lock();
        auto s = ws.lock();
        if (m && s) m->run(*s);
    };
    // An unavailable engine is asked again: a model may have been installed since it last said so.
    if (!isAvailable()) refreshAvailability(session, go);
    else go();
}

bool AssistantModel::run(WorkbookSession& session) {
    stop();
    refresh(session, false);
    if (isReadingContext.get()) {
        runWhenRead_ = true;
        return true;
    }
    return continueRun(session);
}

bool AssistantModel::continueRun(WorkbookSession& session) {
    if (blocker(session)) return false;
    const AssistantTask t = task.get();
    const auto selection = session.selection();
    const std::int64_t sheet = session.sheetIndex();
    RunInputs in;
    in.task = t;
    in.requestText = request.get();
    if (const auto first = in.requestText.find_first_not_of(" \t\r\n\v\f"); first == std::string::npos) in.requestText.clear();
    else in.requestText = in.requestText.substr(first, in.requestText.find_last_not_of(" \t\r\n\v\f") - first + 1);
    if (isSheetTask(t)) {
        in.sheet = SnapshotContext::Inputs{t, SnapshotContext::take(session), sheet, selection.primary(), selection.active,
                                           limits(includeSampleValues.get()), true, DiduzCore::FunctionRegistry::standard()};
    } else {
        in.request = publishPrompt();
        if (!in.request) return false;
    }
    in.findings = findings.get();
    clearOutput();
    outputTask.set(t);
    phase.set(AssistantPhase::running());
    if (t == AssistantTask::suggest) {
        const DiduzCore::Sheet& s = session.sheet();
        target.set(InsertTarget{s.id(), sheet, selection.active, s.name()});
    }
    work_ = Platform::CancellationToken();
    in.token = *work_;
    in.run = ++currentRun_;
    Platform::ThreadPool::shared().submit(Work{std::move(in), intelligence_, Detail::Poster(*this, session)});
    return true;
}

void AssistantModel::stop() {
    runWhenRead_ = false;
    if (work_) {
        work_->cancel();
        work_.reset();
    }
    if (isRunning()) phase.set(answer.get().empty() ? AssistantPhase::idle() : AssistantPhase::finished());
}

void AssistantModel::clearOutput() {
    answer.set({});
    answerIsMarkdown.set(false);
    unverifiedNumbers.set(std::nullopt);
    suggestions.set({});
    charts.set({});
    plan.set({});
    python.set(std::nullopt);
    review.set(std::nullopt);
}

void AssistantModel::finish(std::uint64_t run, const std::optional<IntelligenceError>& error) {
    if (run != currentRun_ || !isRunning()) return;
    work_.reset();
    if (!error) {
        phase.set(AssistantPhase::finished());
    } else if (error->kind() == IntelligenceError::Kind::cancelled) {
        phase.set(answer.get().empty() ? AssistantPhase::idle() : AssistantPhase::finished());
    } else {
        if (error->kind() == IntelligenceError::Kind::unavailable && error->reason())
            availability.set(DI::IntelligenceAvailability::unavailable(*error->reason()));
        phase.set(AssistantPhase::failed(*error));
    }
}

void AssistantModel::runAuditor(WorkbookSession& session) {
    SnapshotContext::Inputs in{task.get(), SnapshotContext::take(session), session.sheetIndex(), {}, {}, {}, false,
                               DiduzCore::FunctionRegistry::standard()};
    isAuditing.set(true);
    const Detail::Poster post(*this, session);
    Platform::ThreadPool::shared().submit([in = std::move(in), post] {
        auto found = auditFindings(in);
        post([found = std::move(found)](AssistantModel& m, WorkbookSession& s) {
            m.findings.set(found);
            m.isAuditing.set(false);
            if (m.task.get() != AssistantTask::review) return;
            const auto used = s.read([&] { return s.sheet().cells().usedRange(true); });
            m.reviewScope = ReviewScope{s.sheet().name(), used ? std::optional(used->a1()) : std::nullopt};
            m.publishPrompt();
        });
    });
}

}  // namespace FeatureIntelligence
