/*
 * Holds the form values and run states of a studio's tools and moves a run from the main thread to
 * the shared pool and back. A run resolves the form into an input, hands that input to a pool
 * task, and the task posts its final state to the session's main queue, where the model stores it
 * and tells its observers. The task reaches the model through a weak pointer and a generation
 * number, so a late result finds either the matching run or nothing. Around this, range and cell
 * texts are tied to the sheet they were chosen on, before and after something shows another sheet.
 * The store at the end keeps the models as an attachment of the workbook session.
 */
#include "AnalysisKit/Model/ToolRunner.hpp"

#include <algorithm>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Model/Caps.hpp"
#include "AnalysisKit/Model/RangeReader.hpp"
#include "AnalysisKit/Model/ReportWriter.hpp"
#include "AnalysisKit/Model/SampleSheets.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace AnalysisKit {

// The lock covers the time check and its update, because several threads may report at once. With
// reports at 0, 30 and 70 ms, the first passes, the second is dropped and the third passes, since
// a dropped report does not move last_.
void ProgressRelay::report(double fraction) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(mutex_);
        if (last_ && now - *last_ <= interval && !(fraction >= 1)) return;
        last_ = now;
    }
    // Written as a negated comparison so that NaN becomes 0 as well; std::min alone would not
    // catch it. 1.2 becomes 1 and -0.5 becomes 0.
    const double clamped = !(fraction > 0) ? 0.0 : std::min(fraction, 1.0);
    // The callback is copied into the posted task, so the task does not depend on the relay still
    // existing when the queue reaches it.
    queue_.post([apply = apply_, clamped] { apply(clamped); });
}

// The body has to read tools_ and not the parameter, which has already been moved from. The first
// tool starts out selected; with no tools the selected id stays empty.
ToolSessionModel::ToolSessionModel(std::string studio, std::vector<ToolDescriptor> tools)
    : studio_(std::move(studio)), tools_(std::move(tools)) {
    if (!tools_.empty()) selectedID_ = tools_.front().id;
    for (const auto& t : tools_) values_[t.id] = FormValues(t.fields);
}

// Only asks the run to stop and does not wait for it. The task shares ownership of the flag, so it
// can go on polling it after the model is gone.
ToolSessionModel::~ToolSessionModel() {
    if (flag_) flag_->cancel();
}

// The pointer refers into tools_, so it lives no longer than the model. An unknown id gives null,
// which the callers here check.
const ToolDescriptor* ToolSessionModel::tool(std::string_view id) const {
    for (const auto& t : tools_)
        if (t.id == id) return &t;
    return nullptr;
}

void ToolSessionModel::select(const std::string& id) {
    if (id == selectedID_) return;
    selectedID_ = id;
    status_.reset();
    notify();
}

// A tool that has not been run has no entry and reads as idle.
RunState ToolSessionModel::state(std::string_view id) const {
    auto it = states_.find(id);
    return it == states_.end() ? RunState{} : it->second;
}

FormValues ToolSessionModel::formValues(std::string_view id) const {
    auto it = values_.find(id);
    return it == values_.end() ? FormValues() : it->second;
}

// Stores the form after giving newly entered range and cell texts a sheet name. The parameter is a
// copy, so it can be rewritten in place before it replaces the stored values.
void ToolSessionModel::setValues(const std::string& id, FormValues values) {
    auto& slot = values_[id];
    if (slot == values) return;
    // Without an attached session there is no active sheet to name, and the texts are stored as
    // given.
    if (session_) {
        const ToolDescriptor* t = tool(id);
        auto& engine = session_->engine();
        const std::int64_t sheet = session_->sheetIndex();
        for (auto& [key, value] : values.storage) {
            const auto before = slot.storage.find(key);
            // An unchanged text is left alone: it may have been chosen while another sheet was
            // active, and qualifying it now would tie it to the wrong one.
            if (before != slot.storage.end() && before->second == value) continue;
            if (auto* range = std::get_if<RangeValue>(&value)) {
                if (auto text = RangeReader::qualified(range->text, engine, sheet, false))
                    range->text = std::move(*text);
                continue;
            }
            auto* cells = std::get_if<std::string>(&value);
            if (!cells || !t) continue;
            // Cell fields and other text fields share the string type, so the descriptor's field
            // kind decides whether the text names cells.
            const auto field = std::find_if(t->fields.begin(), t->fields.end(),
                                            [&](const FormField& f) { return f.id == key; });
            if (field == t->fields.end()) continue;
            const bool one = std::holds_alternative<FieldKind::Cell>(field->kind.v);
            if (!one && !std::holds_alternative<FieldKind::Cells>(field->kind.v)) continue;
            if (auto text = RangeReader::qualified(*cells, engine, sheet, !one)) *cells = std::move(*text);
        }
        // Compared again because qualifying can turn the new text into the stored one, as when a
        // range is retyped without its sheet name on the same sheet. Observers are then not
        // notified.
        if (slot == values) return;
    }
    slot = std::move(values);
    notify();
}

void ToolSessionModel::setStatus(std::optional<std::string> status) {
    if (status_ == status) return;
    status_ = std::move(status);
    notify();
}

void ToolSessionModel::setReportSettings(bool toNewSheet, std::string cell, bool charts) {
    if (writeToNewSheet == toNewSheet && destinationCell == cell && includeCharts == charts) return;
    writeToNewSheet = toNewSheet;
    destinationCell = std::move(cell);
    includeCharts = charts;
    notify();
}

// Groups appear in the order their first tool does, and tools of one group need not be adjacent:
// tools of groups A, B, A give A with the first and third, then B with the second.
std::vector<ToolSessionModel::GroupEntry> ToolSessionModel::groups() const {
    std::vector<GroupEntry> out;
    for (const auto& t : tools_) {
        auto it = std::find_if(out.begin(), out.end(), [&](const GroupEntry& g) { return g.name == t.group; });
        if (it == out.end()) {
            out.push_back({t.group, {}});
            // push_back may have reallocated the vector, so the iterator is taken afresh.
            it = out.end() - 1;
        }
        it->tools.push_back(&t);
    }
    return out;
}

// Presets a tool's form once per model, so a field the user later empties is not filled again on
// the next visit. An unknown id is rejected before the insert and leaves no mark.
void ToolSessionModel::prepare(const std::string& id, DiduzUI::WorkbookSession& session) {
    const ToolDescriptor* t = tool(id);
    if (!t || !presetDone_.insert(id).second) return;
    FormValues v = formValues(id);
    ToolInputResolver::preset(*t, v, session, false);
    setValues(id, std::move(v));
}

void ToolSessionModel::loadDemo(const std::string& id, DiduzUI::WorkbookSession& session) {
    const ToolDescriptor* t = tool(id);
    if (!t) return;
    select(id);
    // Marks the preset as done, so a later prepare does not fill in fields the demonstration left
    // empty.
    presetDone_.insert(id);
    FormValues v(t->fields);
    if (t->demo) {
        t->demo(session, v);
        // The demonstration reads sample sheets; a workbook without them gets them first.
        std::vector<std::string> sheets;
        for (const auto& [key, value] : v.storage)
            if (auto* r = std::get_if<RangeValue>(&value))
                if (auto sheet = SampleSheets::sheetOf(r->text)) sheets.push_back(*sheet);
        // The sheets must exist before the column defaults below, which read the ranges on them.
        // When several are added, the message names the first.
        if (const auto added = SampleSheets::ensure(sheets, session); !added.empty())
            session.statusMessage.set(AnalysisLocalization::format("Sample data added on the sheet %@", kitBundle(), {added.front()}));
        // The defaults may replace column choices the demonstration made. Its non-empty choices
        // are put back from this copy, so the defaults count only for columns it left open.
        const FormValues demo = v;
        ToolInputResolver::applyColumnDefaults(*t, v, session, false);
        for (const auto& [key, value] : demo.storage) {
            if (auto* c = std::get_if<std::optional<std::int64_t>>(&value); c && *c) v.storage[key] = value;
            if (auto* cs = std::get_if<std::vector<std::int64_t>>(&value); cs && !cs->empty()) v.storage[key] = value;
        }
    } else {
        ToolInputResolver::preset(*t, v, session, false);
    }
    setValues(id, std::move(v));
}

RunState ToolSessionModel::run(const std::string& id, DiduzUI::WorkbookSession& session,
                               std::function<void(const RunState&)> done) {
    const ToolDescriptor* t = tool(id);
    // One run at a time for the whole model, whichever tool it belongs to. On this path done is
    // neither called nor kept.
    if (!t || runningID_) return state(id);
    auto flag = std::make_shared<CancelFlag>();
    flag_ = flag;
    status_.reset();
    // Identifies this run, so that progress and results posted for another one are ignored.
    const std::int64_t generation = ++generation_;
    std::weak_ptr<ToolSessionModel> weak = weak_from_this();
    Platform::Executor& queue = session.mainQueue();
    // The callback holds the model weakly, since the relay lives in the run's input and must not
    // keep a closed model alive.
    auto relay = std::make_shared<ProgressRelay>(queue, [weak, generation](double fraction) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation || self->progress_ == fraction) return;
        self->progress_ = fraction;
        self->notify();
    });
    ToolInput input;
    try {
        input = ToolInputResolver::resolve(*t, formValues(id), session, [relay](double f) { relay->report(f); },
                                           [flag] { return flag->isCancelled(); }, flag->token());
    } catch (const std::exception& e) {
        // runningID_ is not set yet, so a form that does not resolve leaves the model free for the
        // next run. Here done is called before run returns.
        flag_.reset();
        RunState failed{RunState::Kind::failed, nullptr, ToolError::describe(e)};
        states_[id] = failed;
        notify();
        if (done) done(failed);
        return failed;
    }
    // Set before notify, so an observer that calls run again gets the current state back instead
    // of starting a second run.
    runningID_ = id;
    progress_ = 0;
    states_[id] = RunState{RunState::Kind::running, nullptr, {}};
    if (done) waiting_.push_back(std::move(done));
    notify();
    auto shared = std::make_shared<ToolInput>(std::move(input));
    // The tool's function is copied into the task, because the descriptor goes with the model,
    // which may close first. The queue is held by reference and has to outlive the task.
    Platform::ThreadPool::shared().submit(
        [run = t->run, shared, flag, weak, generation, id, &queue]() mutable {
            RunState final;
            try {
                ToolResult result = run(*shared);
                // A cancelled run that still returned blocks counts as done, so partial results a
                // tool chose to hand back are kept.
                if (flag->isCancelled() && result.blocks.empty()) final.kind = RunState::Kind::cancelled;
                else {
                    // A cut input is said before anything the tool reports from it.
                    std::vector<ResultBlock> warned;
                    for (const auto& w : shared->warnings) warned.push_back(ResultBlock::warning(w));
                    if (!warned.empty())
                        result.blocks.insert(result.blocks.begin(), std::make_move_iterator(warned.begin()),
                                             std::make_move_iterator(warned.end()));
                    // Here rather than when the result is shown: a large table's whole-number columns
                    // are read once, off the main thread.
                    result.takeColumnFacts();
                    // The result is shared and const, so the copies of RunState that callers
                    // receive do not duplicate its tables.
                    final = {RunState::Kind::done, std::make_shared<const ToolResult>(std::move(result)), {}};
                }
            } catch (const ToolCancelled&) {
                final.kind = RunState::Kind::cancelled;
            } catch (const Platform::Cancelled&) {
                final.kind = RunState::Kind::cancelled;
            } catch (const std::exception& e) {
                // The run's thread boundary: every failure becomes the tool's message.
                if (flag->isCancelled()) final.kind = RunState::Kind::cancelled;
                else final = {RunState::Kind::failed, nullptr, ToolError::describe(e)};
            }
            shared.reset();  // the private engine copy goes with the input, off the main thread
            queue.post([weak, generation, id, final = std::move(final)]() mutable {
                if (auto self = weak.lock()) self->finish(generation, id, std::move(final));
            });
        });
    // The pool gets no token: a task it dropped unstarted would never report, and the run would stay
    // "running". The run itself sees the flag at its first check.
    return states_[id];
}

// Runs on the main queue. The running marks are cleared before observers and callbacks are called,
// so either may start the next run.
void ToolSessionModel::finish(std::int64_t generation, const std::string& id, RunState state) {
    if (generation != generation_) return;
    states_[id] = state;
    runningID_.reset();
    flag_.reset();
    // Moved to a local first, because a callback that starts a run adds to waiting_, which would
    // otherwise change during the loop.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    notify();
    for (auto& w : waiting) w(state);
}

// Requests the stop and returns. The model counts as running until the task's final state arrives
// through finish.
void ToolSessionModel::cancel() {
    if (flag_) flag_->cancel();
}

void ToolSessionModel::writeReport(const std::string& id, DiduzUI::WorkbookSession& session) {
    const RunState s = state(id);
    if (!s.is(RunState::Kind::done) || !s.result) return;
    ReportWriter::Destination destination = ReportWriter::Destination::newSheet();
    if (!writeToNewSheet) {
        // The text may name several cells; the report starts at the first.
        auto cells = RangeReader::cells(destinationCell, session.engine(), session.sheetIndex(), Caps::cellList);
        if (!cells) {
            setStatus(AnalysisLocalization::format("Enter the top-left cell of the report (for example %@).", kitBundle(),
                                                   {"H2"}));
            return;
        }
        destination = ReportWriter::Destination::at(cells->front());
    }
    try {
        // Taken before the write, which may make a new sheet active; afterwards the sheet the
        // ranges were chosen on could no longer be told.
        const std::int64_t dataSheet = session.sheetIndex();
        const auto outcome = ReportWriter::write(*s.result, destination, includeCharts, session);
        StudioStore::keepRangeSheets(dataSheet, session, this);
        const auto& sheet = *session.workbook().sheets[static_cast<std::size_t>(outcome.sheet)];
        setStatus(AnalysisLocalization::format(
            "Report written to %@", kitBundle(),
            {DiduzCore::FormulaPrinter::qualified(sheet.name(), outcome.range.a1())}));
    } catch (const ToolError& e) {
        setStatus(e.message());
    }
}

// Edits the stored values directly, because setValues would qualify the texts with the sheet that
// is active now. If B2:B20 was chosen on a sheet Data and a report sheet is now shown, the text
// has to gain the name Data.
void ToolSessionModel::keepRangeSheets(std::int64_t sheet, DiduzUI::WorkbookSession& session) {
    const std::int64_t active = session.sheetIndex();
    if (active == sheet) return;
    auto& engine = session.engine();
    bool changed = false;
    for (auto& [id, values] : values_) {
        const ToolDescriptor* t = tool(id);
        for (auto& [key, value] : values.storage) {
            if (auto* range = std::get_if<RangeValue>(&value)) {
                // No text back means the entry stays as it is. Observers are notified once at the
                // end, and only if some entry changed.
                if (auto text = RangeReader::onSheet(range->text, engine, sheet, active, false)) {
                    range->text = std::move(*text);
                    changed = true;
                }
                continue;
            }
            // Cell fields name cells the same way, one or a list of them.
            auto* cells = std::get_if<std::string>(&value);
            if (!cells || !t) continue;
            const auto field = std::find_if(t->fields.begin(), t->fields.end(), [&](const FormField& f) { return f.id == key; });
            if (field == t->fields.end()) continue;
            const bool one = std::holds_alternative<FieldKind::Cell>(field->kind.v);
            if (!one && !std::holds_alternative<FieldKind::Cells>(field->kind.v)) continue;
            if (auto text = RangeReader::onSheet(*cells, engine, sheet, active, !one)) {
                *cells = std::move(*text);
                changed = true;
            }
        }
    }
    if (changed) notify();
}

void ToolSessionModel::perform(const ResultAction& action, DiduzUI::WorkbookSession& session) {
    // Remembered before the action, which may switch sheets, for the same reason as in
    // writeReport.
    const std::int64_t dataSheet = session.sheetIndex();
    try {
        const auto text = action.perform(session);
        // An action that inserts a schedule or a model on a new sheet shows that sheet.
        StudioStore::keepRangeSheets(dataSheet, session, this);
        if (text) setStatus(*text);
    } catch (const std::exception& e) {
        // An action's failure is shown in the status line and changes nothing else.
        setStatus(ToolError::describe(e));
    }
}

namespace StudioStore {

namespace {
using Models = std::map<std::string, std::shared_ptr<ToolSessionModel>>;
constexpr const char* attachmentKey = "analysis.studios";
// The slot is untyped, so the cast holds only while nothing else is stored under this key. The
// reference into the session makes the new map stay there.
Models& modelsOf(DiduzUI::WorkbookSession& session) {
    auto& slot = session.attachment(attachmentKey);
    if (!slot) slot = std::make_shared<Models>();
    return *std::static_pointer_cast<Models>(slot);
}
}  // namespace

// The tools function is called only when the model is created; later calls for the same studio
// return the existing model and ignore it.
std::shared_ptr<ToolSessionModel> model(const std::string& studio, DiduzUI::WorkbookSession& session,
                                        const std::function<std::vector<ToolDescriptor>()>& tools) {
    auto& models = modelsOf(session);
    auto& slot = models[studio];
    if (!slot) {
        slot = std::make_shared<ToolSessionModel>(studio, tools ? tools() : std::vector<ToolDescriptor>{});
        // Gives setValues the session whose active sheet it needs to name ranges.
        slot->attach(session);
    }
    return slot;
}

// Null when the studio has no model yet.
std::shared_ptr<ToolSessionModel> existing(const std::string& studio, DiduzUI::WorkbookSession& session) {
    auto& models = modelsOf(session);
    auto it = models.find(studio);
    return it == models.end() ? nullptr : it->second;
}

// Handles the given model first and skips it in the loop, so it is treated once whether or not the
// store holds it.
void keepRangeSheets(std::int64_t sheet, DiduzUI::WorkbookSession& session, ToolSessionModel* also) {
    if (session.sheetIndex() == sheet) return;
    if (also) also->keepRangeSheets(sheet, session);
    for (const auto& [studio, model] : modelsOf(session))
        if (model && model.get() != also) model->keepRangeSheets(sheet, session);
}

void clear() {}

}  // namespace StudioStore

}  // namespace AnalysisKit
