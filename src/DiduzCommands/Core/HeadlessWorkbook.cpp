/*
 * Runs workbooks that have no window, each with its own calculation engine and serial queue, and
 * keeps the directory of the open ones. Apart from closing, work on a workbook goes through
 * onQueue(), which refuses it once the workbook is closed, so commands on one workbook do not
 * overlap. Two counters are kept apart: revision_ tells callers that the content moved on, while
 * the engine's change count, compared with the value at the last save, tells whether there are
 * unsaved changes. The directory has its own mutex, which is not held while a workbook is loaded,
 * calculated or closed.
 */
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"

#include <algorithm>
#include <chrono>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCore/Engine/RecalcUntilSettled.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/StyleUse.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "Platform/Text/Unicode.hpp"
#include "WhatIf/Scenario.hpp"
#include "WhatIf/ScenarioStructure.hpp"

namespace DiduzCommands {

using Code = DiduzCommandError::Code;
using DiduzIO::FileFormat;

namespace {

// The details with the workbook id are for errors raised by the directory; a handle's own calls
// leave them out.
DiduzCommandError closedError(const WorkbookID& id, bool withDetails) {
    std::optional<JSONValue> details;
    if (withDetails) details = JSONValue::object({{"workbook", id.rawValue}});
    return {Code::workbookClosed, "The workbook " + id.rawValue + " is closed.", std::move(details)};
}

std::string leaf(const std::filesystem::path& p) { return p.filename().string(); }

}  // namespace

// Stops at the first bad name. Duplicates are found without regard to case, so "Data" and "data"
// are a conflict; an empty list passes.
void checkNewSheetNames(const std::vector<std::string>& names) {
    std::vector<std::string> seen;
    for (const auto& name : names) {
        if (!DiduzCore::Workbook::isValidSheetName(name)) {
            throw DiduzCommandError(Code::invalidInput, "\u201C" + name +
                                                            "\u201D is not a valid sheet name (31 characters at most, "
                                                            "none of : \\ / ? * [ ]).");
        }
        const std::string lower = Platform::toLower(name);
        if (std::find(seen.begin(), seen.end(), lower) != seen.end()) {
            throw DiduzCommandError(Code::conflict, "The sheet name \u201C" + name + "\u201D is given twice.");
        }
        seen.push_back(lower);
    }
}

// The queue's name is built from the member id_, not from the parameter, which has been moved from
// by then. Members are initialised in the order the class declares them, so id_ must be declared
// before queue_.
HeadlessWorkbookHandle::HeadlessWorkbookHandle(DiduzCore::WorkbookPtr workbook, std::string displayName,
                                               std::optional<std::filesystem::path> fileURL,
                                               std::optional<FileFormat> format,
                                               std::optional<DiduzIO::PreservedParts> preserved,
                                               bool trustCachedValues, WorkbookID id)
    : id_(std::move(id)),
      workbook_(std::move(workbook)),
      displayName_(std::move(displayName)),
      fileURL_(std::move(fileURL)),
      format_(format),
      preserved_(std::move(preserved)),
      queue_("ai.tarnwick.zelk.diduz.commands." + id_.rawValue) {
    // Repeated for every handle, so that one built without a directory works too; both calls have
    // to tolerate being made many times.
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();
    // Done before the engine exists, so the added sheet is neither an undo step nor an unsaved
    // change.
    if (workbook_->sheets.empty()) workbook_->addSheet(std::string("Sheet1"));
    engine_ = std::make_unique<DiduzCore::CalcEngine>(workbook_, DiduzCore::FunctionRegistry::standard(),
                                                      trustCachedValues);
    // Scenarios are captured in a window only, so a workbook without them gets none here; an engine without
    // observers keeps its quickest undo of row and column edits.
    if (workbook_->attachments.contains(std::string(WhatIf::ScenarioStore::attachmentKey)))
        WhatIf::ScenarioStructure::install(*engine_);
    // Without trusted cached values the stored results are not relied on, and the handle is
    // calculated in full before anyone can read it.
    if (!trustCachedValues) DiduzCore::recalculateUntilSettled(*engine_);
    // Must stay last: changes counted during this set-up then belong to the saved state. Taken
    // before the recalculation, a freshly opened workbook could report unsaved changes.
    savedChangeCount_ = engine_->changeCount();
}

HeadlessWorkbookHandle::~HeadlessWorkbookHandle() = default;

// The closed test runs inside the queued job, not before it, so a close that was queued earlier is
// seen and none can slip in between the test and the work. The return type is deduced, so this
// definition has to stand above its uses, and results are returned by value.
template <class F>
auto HeadlessWorkbookHandle::onQueue(F&& work) {
    return queue_.syncInPlace([&]() {
        if (closed_) throw closedError(id_, false);
        return work();
    });
}

// Hands out pointers and references into this handle, so it may be called only from a queued job,
// and the result must not outlive that job. The last pointer is null when the workbook came
// without preserved parts.
WorkbookAccess HeadlessWorkbookHandle::access() {
    return {*workbook_, *engine_, revision_, nullptr, &errorCache_, preserved_ ? &*preserved_ : nullptr};
}

WorkbookInfo HeadlessWorkbookHandle::info() {
    // All values are read in one job, so the revision, the unsaved flag and the undo labels
    // describe the same moment.
    return onQueue([&] {
        return WorkbookInfo{id_,
                            displayName_,
                            fileURL_,
                            revision_,
                            engine_->changeCount() != savedChangeCount_,
                            engine_->canUndo(),
                            engine_->canRedo(),
                            engine_->undoLabel(),
                            engine_->redoLabel(),
                            std::nullopt};
    });
}

// Opens no transaction and leaves the revision alone; an exception from the body passes straight
// to the caller.
void HeadlessWorkbookHandle::runRead(const Body& body) {
    onQueue([&] { body(access()); });
}

void HeadlessWorkbookHandle::runDryRun(const Body& body) {
    onQueue([&] { body(access()); });
}

// Returns the revision before and after. At revision 7, a body with any number of edits gives 7
// and 8, and one that changes nothing gives 7 and 7.
WorkbookHandle::Revisions HeadlessWorkbookHandle::runMutate(const std::string& label, const Body& body) {
    return onQueue([&] {
        const std::int64_t r = revision_;
        const std::int64_t c = engine_->changeCount();
        std::exception_ptr failure;
        try {
            // A command that changes nothing leaves no step, layout edits included.
            engine_->transaction(label, [&] {
                engine_->omitUnchangedLayout();
                body(access());
            });
        } catch (...) {
            // The exception is held back, not passed on at once, so that the revision and the
            // pending calculation below are brought up to date even when the body fails.
            failure = std::current_exception();
        }
        // Judged by the engine's count, not by success: if a failed body still moved the count,
        // the revision rises too, and callers holding the old number will notice.
        const bool moved = engine_->changeCount() != c;
        if (moved) ++revision_;
        // Pending work runs to its end here: a windowless workbook has no background pass.
        if (engine_->hasPendingWork()) DiduzCore::recalculateUntilSettled(*engine_);
        if (failure) std::rethrow_exception(failure);
        return Revisions{r, revision_};
    });
}

// Shared by undo and redo. The expected revision is compared before the engine is touched, so a
// conflict changes nothing.
Committed<std::optional<std::string>> HeadlessWorkbookHandle::step(bool forward, std::optional<std::int64_t> expected) {
    return onQueue([&] {
        const std::int64_t r = revision_;
        if (expected && *expected != r) throwRevisionConflict(*expected, r);
        auto label = forward ? engine_->redo() : engine_->undo();
        // With nothing to undo or redo there is no label and both revisions are equal, which is
        // how a caller tells it from a step that was taken.
        if (!label) return Committed<std::optional<std::string>>{std::nullopt, r, r};
        DiduzCore::recalculateUntilSettled(*engine_);
        // An undo also counts upwards: from revision 5 it leads to 6, not back to 4, so a number
        // is not used again for other content.
        revision_ = r + 1;
        return Committed<std::optional<std::string>>{std::move(label), r, r + 1};
    });
}

Committed<std::optional<std::string>> HeadlessWorkbookHandle::undo(std::optional<std::int64_t> expected) {
    return step(false, expected);
}
Committed<std::optional<std::string>> HeadlessWorkbookHandle::redo(std::optional<std::int64_t> expected) {
    return step(true, expected);
}

// Makes one engine pass that can be cancelled, unlike the settling used elsewhere in this class.
// The revision stays as it is, even when force marks every cell dirty first.
DiduzCore::RecalcStats HeadlessWorkbookHandle::recalculate(bool force, CancelCheck isCancelled) {
    return onQueue([&] {
        if (force) engine_->markAllDirty();
        return engine_->recalculate(nullptr, std::move(isCancelled));
    });
}

// Settles the target and format, refuses what cannot be written, and only then touches the
// workbook and the disk. The handle takes on the new path, format and name, so a later save
// without a path goes to the same file.
WorkbookSaveResult HeadlessWorkbookHandle::save(const std::optional<std::filesystem::path>& to,
                                                std::optional<FileFormat> format) {
    return onQueue([&] {
        const std::optional<std::filesystem::path> target = to ? to : fileURL_;
        if (!target) {
            throw DiduzCommandError::invalidInput("The workbook has never been saved: give a path.", "$.path");
        }
        std::optional<FileFormat> chosen = format;
        if (!chosen) {
            std::string extension = target->extension().string();
            // The extension comes with its dot, which is dropped before the lookup: ".CSV" becomes
            // "csv".
            if (!extension.empty()) extension.erase(0, 1);
            chosen = DiduzIO::FileFormats::fromRawValue(Platform::toLower(extension));
            // The remembered format is used only when saving to the workbook's own file. With a
            // new path, an unknown extension is an error instead, so a file is not silently
            // written in a format its name does not show.
            if (!chosen && !to) chosen = format_;
            if (!chosen) {
                throw DiduzCommandError::invalidInput(
                    "Cannot tell the format of \u201C" + leaf(*target) + "\u201D: give \u201Cformat\u201D.", "$.format");
            }
        }
        if (*chosen == FileFormat::xls || *chosen == FileFormat::numbers || *chosen == FileFormat::xlsb) {
            throw DiduzCommandError(Code::unsupported,
                                    std::string(DiduzIO::FileFormats::displayName(*chosen)) + " cannot be written.");
        }
        // The file stores results along with formulas, so pending cells must be calculated before
        // writing.
        if (engine_->hasPendingWork()) DiduzCore::recalculateUntilSettled(*engine_);
        // Set before the reduced workbook is made, so that it carries the new time as well.
        workbook_->properties.modified = std::chrono::system_clock::now();
        // Styles that only a preview, an undone edit or a replaced format left in the table stay in
        // memory (undo and redo find them by id) but are not written.
        const auto compact = DiduzCore::withUsedStylesOnly(*workbook_);
        // When withUsedStylesOnly gives nothing, the live workbook itself is written. Preserved
        // parts go along if the workbook was loaded with some.
        auto issues = DiduzIO::WorkbookWriter::save(compact ? *compact : *workbook_, *target, *chosen,
                                                    DiduzIO::SaveOptions(), preserved_ ? &*preserved_ : nullptr);
        // Reached only when writing did not throw. After a failed save the handle keeps its old
        // path and format and still reports its unsaved changes.
        fileURL_ = *target;
        format_ = *chosen;
        displayName_ = target->stem().string();
        savedChangeCount_ = engine_->changeCount();
        return WorkbookSaveResult{*target, *chosen, std::move(issues)};
    });
}

bool HeadlessWorkbookHandle::close(bool discardChanges) {
    // Goes to the queue directly, not through onQueue(), because closing twice must answer true
    // and not raise the closed error. It waits for work already queued, then answers false only
    // when there are unsaved changes and discardChanges is not set.
    return queue_.sync([&] {
        if (closed_) return true;
        if (discardChanges || engine_->changeCount() == savedChangeCount_) closed_ = true;
        return closed_;
    });
}

// ---- directory ----

// Every built file format is registered here, so that a host of windowless workbooks opens and saves
// them without a registration step of its own.
HeadlessWorkbookDirectory::HeadlessWorkbookDirectory() {
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();
}

void HeadlessWorkbookDirectory::add(const std::shared_ptr<HeadlessWorkbookHandle>& handle) {
    std::lock_guard guard(mutex_);
    // The map serves lookups by id and the vector keeps the order of opening; the two must change
    // together under the lock.
    handles_.emplace(handle->id(), handle);
    order_.push_back(handle->id());
}

std::shared_ptr<HeadlessWorkbookHandle> HeadlessWorkbookDirectory::adopt(DiduzCore::WorkbookPtr workbook,
                                                                         std::string displayName,
                                                                         std::optional<std::filesystem::path> fileURL,
                                                                         bool trustCachedValues) {
    // No format is remembered, so saving to a path with an unknown extension needs one given. The
    // handle is built before add() takes the lock, since its constructor may recalculate the whole
    // workbook.
    auto handle = std::make_shared<HeadlessWorkbookHandle>(std::move(workbook), std::move(displayName),
                                                           std::move(fileURL), std::nullopt, std::nullopt,
                                                           trustCachedValues, WorkbookID::make());
    add(handle);
    return handle;
}

// The returned pointers keep their handles alive. A workbook closed afterwards is still a valid
// object, but its reads and edits then raise the closed error.
std::vector<WorkbookHandlePtr> HeadlessWorkbookDirectory::openWorkbooks() {
    std::lock_guard guard(mutex_);
    std::vector<WorkbookHandlePtr> out;
    for (const auto& id : order_) {
        if (auto it = handles_.find(id); it != handles_.end()) out.push_back(it->second);
    }
    return out;
}

std::shared_ptr<HeadlessWorkbookHandle> HeadlessWorkbookDirectory::lookup(const WorkbookID& id) {
    std::lock_guard guard(mutex_);
    if (auto it = handles_.find(id); it != handles_.end()) return it->second;
    // Remembered ids let a caller tell a workbook that was closed from an id that never existed
    // here.
    if (closedIDs_.contains(id)) throw closedError(id, true);
    throw DiduzCommandError(Code::workbookNotFound, "There is no open workbook with the identifier " + id.rawValue + ".",
                            JSONValue::object({{"workbook", id.rawValue}}));
}

WorkbookHandlePtr HeadlessWorkbookDirectory::workbook(const WorkbookID& id) { return lookup(id); }

WorkbookHandlePtr HeadlessWorkbookDirectory::create(const NewWorkbookRequest& request) {
    const std::vector<std::string> names = request.sheetNames.empty() ? std::vector<std::string>{"Sheet1"}
                                                                      : request.sheetNames;
    // Checked before the workbook is built, so a bad name leaves no half-made entry in the
    // directory.
    checkNewSheetNames(names);
    auto workbook = std::make_shared<DiduzCore::Workbook>(names);
    workbook->properties.created = std::chrono::system_clock::now();
    auto handle = std::make_shared<HeadlessWorkbookHandle>(std::move(workbook), request.name.value_or("Untitled"),
                                                           std::nullopt, std::nullopt, std::nullopt, false,
                                                           WorkbookID::make());
    add(handle);
    return handle;
}

OpenedWorkbook HeadlessWorkbookDirectory::open(const std::filesystem::path& url) {
    const auto format = DiduzIO::FileFormats::detect(url);
    // Finds out why no format was detected. The folder test comes first because a folder also
    // exists. Both tests use the overloads with an error code, which do not throw, so a path that
    // cannot be examined ends as not found.
    if (!format) {
        std::error_code ec;
        if (std::filesystem::is_directory(url, ec))
            throw DiduzCommandError(Code::unsupported, "\u201C" + leaf(url) + "\u201D is a folder, not a workbook file.");
        if (std::filesystem::exists(url, ec)) {
            throw DiduzCommandError(Code::unsupported, "The format of \u201C" + leaf(url) + "\u201D is not recognised.");
        }
        throw DiduzCommandError(Code::fileNotFound, "File not found: " + url.string());
    }
    DiduzIO::LoadResult loaded;
    try {
        loaded = DiduzIO::WorkbookReader::load(url, *format, DiduzIO::LoadOptions());
    } catch (...) {
        // Whatever the reader throws leaves as a command error, so callers need to handle one type
        // only.
        throw DiduzCommandError::wrap(std::current_exception());
    }
    // Must come before the handle is built: its constructor would add "Sheet1" to an empty
    // workbook and hide that the file had none.
    if (!loaded.workbook || loaded.workbook->sheets.empty()) {
        throw DiduzCommandError(Code::ioError, "\u201C" + leaf(url) + "\u201D contains no sheet.");
    }
    // Cached values are trusted only for the zelksheet format; a file in any other format is
    // recalculated before this returns. The format is remembered for later saves without a path.
    auto handle = std::make_shared<HeadlessWorkbookHandle>(loaded.workbook, url.stem().string(), url, *format,
                                                           std::move(loaded.preserved),
                                                           *format == FileFormat::zelksheet, WorkbookID::make());
    add(handle);
    return {handle, *format, std::move(loaded.issues), loaded.hasMacros, loaded.hasExternalLinks};
}

void HeadlessWorkbookDirectory::close(const WorkbookID& id, bool discardChanges) {
    auto handle = lookup(id);
    // Waits for the workbook's queue without holding mutex_, so a long command on one workbook
    // does not block the directory for the others. Until the entry is erased below, a lookup can
    // still return the closed handle, whose own test then refuses work.
    if (!handle->close(discardChanges)) {
        throw DiduzCommandError(Code::conflict, "The workbook has unsaved changes: save it, or close with discardChanges.",
                                JSONValue::object({{"workbook", id.rawValue}}));
    }
    std::lock_guard guard(mutex_);
    // Harmless if another thread closed the same workbook in between: erasing an absent id and
    // inserting a known one do nothing.
    handles_.erase(id);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    closedIDs_.insert(id);
}

}  // namespace DiduzCommands
