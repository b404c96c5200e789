// The user's answers to a run (approvals, disclosures, questions), showing a change on the grid, and
// stopping, undoing and resuming runs. Each operation updates the run's state at once and then hands the
// answer to the run manager on a worker thread; the manager's yes or no is not waited for.

#include <algorithm>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAI/Detail/Background.hpp"
#include "FeatureAI/Localization.hpp"
#include "FeatureAI/SidebarModel.hpp"

namespace FeatureAI {

using DiduzAIHost::AgentHost;

namespace {

// A strict resume refused because the workbook moved on since the checkpoint, or because the checkpoint
// kept no tool outputs: the same run can go on once the agent reads the workbook again. A workbook that
// is not open cannot be helped that way.
bool reinspectionHelps(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DiduzAgent::AgentRefusal& r) {
        return r.kind() == DiduzAgent::AgentRefusal::Kind::staleCheckpoint && r.stale() &&
               !std::holds_alternative<DiduzAgent::StaleCheckpoint::WorkbookNotOpen>(r.stale()->value);
    } catch (...) {  // any other failure is the start's own notice
        return false;
    }
}

}  // namespace

void AISidebarModel::handOver(std::function<void()> work) {
    // The run manager's answer is not waited for; the hop back only tells the main loop it is done.
    background(
        [work = std::move(work)] {
            try {
                work();
            } catch (const std::exception&) {  // the worker's boundary: a run that is gone has nothing to answer
            }
            return true;
        },
        [](AISidebarModel&, bool) {});
}

void AISidebarModel::decide(const std::shared_ptr<RunState>& run, const DiduzAgent::AgentApprovalRequest& request,
                            const DiduzAgent::AgentApprovalDecision& decision) {
    // The request may live in the list it is removed from: its id is taken first.
    const std::string approval = request.id;
    auto list = run->approvals.get();
    std::erase_if(list, [&](const auto& a) { return a.id == approval; });
    run->approvals.set(std::move(list));
    handOver([backend = backend_, id = run->id, approval, decision] { backend->approve(id, approval, decision); });
}

std::vector<ChangeTarget> AISidebarModel::targets(const std::optional<DiduzCommands::ChangeSet>& changes) {
    std::vector<ChangeTarget> out;
    if (!changes) return out;
    for (const auto& c : changes->cells) {
        const auto parsed = DiduzCore::A1::parseCell(c.cell);
        if (!parsed || !parsed->rest.empty()) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const ChangeTarget& t) { return t.sheet == c.sheet; });
        if (it == out.end()) {
            out.push_back(ChangeTarget{c.sheet, DiduzCore::RangeRef{parsed->row, parsed->col, parsed->row, parsed->col}});
            continue;
        }
        auto& r = it->range;
        r = DiduzCore::RangeRef{std::min(r.r0, parsed->row), std::min(r.c0, parsed->col), std::max(r.r1, parsed->row),
                                std::max(r.c1, parsed->col)};
    }
    return out;
}

void AISidebarModel::showOnGrid(const DiduzAgent::AgentApprovalRequest& request) {
    const auto s = session();
    if (!s) return;
    const auto found = targets(request.preview);
    if (found.empty()) return;
    const auto& target = found.front();
    const auto sheet = s->workbook().sheetIndex(target.sheet);
    if (!sheet) return;
    if (s->studioPane.get()) s->studioPane.set(std::nullopt);
    const DiduzCore::CellRef first{target.range.r0, target.range.c0};
    s->select(target.range, first, *sheet);
    s->scrollTarget = first;
    s->invalidate(false);
}

void AISidebarModel::resolveDisclosure(const std::shared_ptr<RunState>& run, bool approved) {
    const auto proposal = run->disclosure.get();
    if (!proposal) return;
    run->disclosure.set(std::nullopt);
    handOver([backend = backend_, id = run->id, disclosure = proposal->id(), approved] { backend->resolveDisclosure(id, disclosure, approved); });
}

void AISidebarModel::answer(const std::shared_ptr<RunState>& run, const std::optional<std::string>& text) {
    const auto asked = run->question.get();
    if (!asked) return;
    run->question.set(std::nullopt);
    handOver([backend = backend_, id = run->id, question = asked->id, text] { backend->answer(id, question, text); });
}

void AISidebarModel::stop() {
    // Every run of the window that still runs (a newer one does not hide an older one), and every chat task.
    std::vector<Platform::Uuid> running;
    for (const auto& r : runs())
        if (r->isRunning()) running.push_back(r->id);
    if (!running.empty())
        handOver([backend = backend_, running] {
            for (const auto& id : running) backend->cancel(id);
        });
    for (auto& t : chatTasks_) t.stop.cancel();
}

void AISidebarModel::undo(const std::shared_ptr<RunState>& run) {
    if (run->isUndoing.get() || run->undone.get()) return;
    run->isUndoing.set(true);
    struct Outcome {
        std::optional<DiduzAgent::UndoRunResult> result;
        std::string error;
    };
    background(
        [backend = backend_, id = run->id]() {
            Outcome o;
            try {
                o.result = backend->undo(id);
            } catch (const std::exception& e) {  // the worker's boundary: the failure is the card's message
                o.error = e.what();
            }
            return o;
        },
        [run](AISidebarModel&, Outcome o) {
            if (o.result) {
                run->undone.set(true);
                run->undoMessage.set(T("Run undone: %d step(s) reverted. Edit ▸ Redo brings them back.",
                                       {static_cast<long long>(o.result->undoneSteps)}));
            } else {
                run->undoMessage.set(o.error);
            }
            run->isUndoing.set(false);
        });
}

void AISidebarModel::resume(const std::shared_ptr<RunState>& run, DiduzAgent::ResumePolicy policy) {
    const auto s = session();
    const auto link = s ? backend_->link(*s) : std::nullopt;
    if (!link || isBusy()) return;
    beginStarting();
    struct Found {
        std::optional<DiduzAgent::AgentRunCheckpoint> checkpoint;
        std::optional<DiduzAI::ModelDescriptor> descriptor;
    };
    background(
        [backend = backend_, id = run->id]() {
            Found f;
            f.checkpoint = backend->checkpoint(id);
            if (f.checkpoint) try {
                    f.descriptor = backend->descriptor(f.checkpoint->model);
                } catch (const std::exception&) {  // the worker's boundary: a descriptor made of the reference alone
                    DiduzAI::ModelDescriptor d;
                    d.info.ref = f.checkpoint->model;
                    d.info.displayName = f.checkpoint->model.modelID;
                    f.descriptor = d;
                }
            return f;
        },
        [run, link = *link, policy](AISidebarModel& m, Found f) {
            if (!f.checkpoint) {
                m.endStarting();
                return;
            }
            run->resumable.set(false);
            run->reinspectable.set(false);
            const auto choice = m.choiceFor(f.checkpoint->model, *f.descriptor);
            const auto& ref = choice.descriptor.info.ref;
            auto request = m.makeRequest(f.checkpoint->goal, ref, link);
            if (!request) {
                m.endStarting();
                return;
            }
            m.resumeStart(std::move(*request), *f.checkpoint, choice, run, policy);
        });
}

void AISidebarModel::resumeStart(DiduzAgent::AgentRunRequest request, DiduzAgent::AgentRunCheckpoint checkpoint,
                                 const DiduzAIHost::ModelChoice& choice, const std::shared_ptr<RunState>& run,
                                 DiduzAgent::ResumePolicy policy) {
    struct Started {
        std::optional<DiduzAgent::AgentRunSnapshot> snapshot;
        std::exception_ptr error;
    };
    // The agent host applies the privacy mode and the daily cloud budget to a resumed run as to a new one.
    background(
        [backend = backend_, request = std::move(request), checkpoint, policy]() {
            Started r;
            try {
                r.snapshot = backend->start(request, checkpoint, policy);
            } catch (...) {  // the worker's boundary: the refusal becomes the notice
                r.error = std::current_exception();
            }
            return r;
        },
        [name = choice.descriptor.info.displayName, ref = choice.descriptor.info.ref, run, policy](AISidebarModel& m, Started r) {
            if (r.snapshot) m.attach(r.snapshot->id, r.snapshot->goal, AgentHost::Origin::interface, std::nullopt, name, HalyxCore::isLocal(ref.provider), ref);
            else if (policy == DiduzAgent::ResumePolicy::strict && reinspectionHelps(r.error)) m.offerReinspection(run, r.error);
            else m.failedStart(r.error);
            m.endStarting();
        });
}

void AISidebarModel::offerReinspection(const std::shared_ptr<RunState>& run, const std::exception_ptr& error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const DiduzAgent::AgentRefusal& r) {
        text = describe(r);
    } catch (...) {  // only stale-checkpoint refusals come here
        text = T("The run could not start.");
    }
    run->reinspectable.set(true);
    append(ConversationItem{Platform::Uuid::random(),
                            ConversationItem::Notice{std::move(text), Tone::bad, NoticeAction::resumeReinspecting, run}});
}

}  // namespace FeatureAI
