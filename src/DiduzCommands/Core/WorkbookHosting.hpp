#pragma once

// How commands reach workbooks. A WorkbookDirectory lists, finds, creates, opens and closes the open
// workbooks of a host; a WorkbookHandle stands for one of them and runs work on it on the thread and under
// the lock it chooses (a serial queue of its own for windowless workbooks, the main queue for windows).
//
// Every operation here blocks its caller until the work has run, and may be called from any thread but
// the handle's own executor's (a pool thread, as the command executor does). Bodies are synchronous and
// run on the handle's executor; they must not wait for the caller.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/FileFormat.hpp"

namespace DiduzIO {
struct PreservedParts;
}

namespace DiduzCommands {

// The identity of an open workbook: any text; a new one is "wb_" and a random lower-case UUID.
struct WorkbookID {
    std::string rawValue;

    static WorkbookID make();
    friend bool operator==(const WorkbookID&, const WorkbookID&) = default;
    friend auto operator<=>(const WorkbookID&, const WorkbookID&) = default;
};

// "file://" and the path, with the bytes that a URL cannot carry percent-encoded.
std::string fileURLText(const std::filesystem::path& path);

struct WorkbookInfo {
    WorkbookID id;
    std::string displayName;
    std::optional<std::filesystem::path> fileURL;
    std::int64_t revision = 0;
    bool hasUnsavedChanges = false;
    bool canUndo = false;
    bool canRedo = false;
    std::optional<std::string> undoLabel;
    std::optional<std::string> redoLabel;
    std::optional<bool> changedOnDisk;

    // Optional members are left out when absent.
    JSONValue json() const;
    friend bool operator==(const WorkbookInfo&, const WorkbookInfo&) = default;
};

// The count of formula cells holding an error, as a write last left it, so that the next write need not
// walk the whole workbook to learn it. It stays valid while the engine's change count, pass generation,
// formula count and sheet count are the ones it was stored with; anything else means a full count. A
// handle keeps one for its workbook and uses it only on its own executor.
struct ErrorCountCache {
    struct Key {
        std::int64_t changeCount = 0;
        std::uint64_t generation = 0;
        std::int64_t formulas = 0;
        std::size_t sheets = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::optional<Key> key;
    std::int64_t count = 0;
};

// What a handle hands to every body: the live workbook and engine, the revision when the body starts and,
// for a window, the window's own input parser; and the handle's error-count cache, when it keeps one.
struct WorkbookAccess {
    DiduzCore::Workbook& workbook;
    DiduzCore::CalcEngine& engine;
    std::int64_t revision = 0;
    const DiduzCore::InputParser* hostParser = nullptr;
    ErrorCountCache* errorCache = nullptr;
    // The parts of the file the model does not hold (charts, pictures, pivot caches), carried to the next
    // save; none for a workbook that came with none.
    const DiduzIO::PreservedParts* preserved = nullptr;
    // Throws when a file may not be replaced by an export of this workbook (the damaged file it was read
    // from); none when any may.
    std::function<void(const std::filesystem::path&)> checkExportTarget = {};
    // A read while the workbook recalculates in the background: the pass goes on, the body runs under the
    // engine's value lock and reports the values stored so far. A body that needs its formulas up to date
    // throws SettledReadNeeded (WorkbookScope::settle does), and the handle runs it again with the pass
    // halted and nothing pending.
    bool storedValues = false;
};

// Thrown out of a read of stored values by a body that needs settled formulas; never reaches a caller.
struct SettledReadNeeded {};

template <class T>
struct Committed {
    T value;
    std::int64_t revisionBefore = 0;
    std::int64_t revisionAfter = 0;
};

struct WorkbookSaveResult {
    std::filesystem::path url;
    DiduzIO::FileFormat format = DiduzIO::FileFormat::zelksheet;
    std::vector<DiduzIO::CompatibilityIssue> issues;
};

struct NewWorkbookRequest {
    std::optional<std::string> name;
    std::vector<std::string> sheetNames;
    friend bool operator==(const NewWorkbookRequest&, const NewWorkbookRequest&) = default;
};

class WorkbookHandle;

struct OpenedWorkbook {
    std::shared_ptr<WorkbookHandle> handle;
    DiduzIO::FileFormat format = DiduzIO::FileFormat::zelksheet;
    std::vector<DiduzIO::CompatibilityIssue> issues;
    bool hasMacros = false;
    bool hasExternalLinks = false;
};

class WorkbookHandle {
  public:
    using Body = std::function<void(const WorkbookAccess&)>;
    using CancelCheck = std::function<bool()>;
    struct Revisions {
        std::int64_t before = 0;
        std::int64_t after = 0;
    };

    virtual ~WorkbookHandle() = default;

    virtual const WorkbookID& id() const = 0;
    virtual WorkbookInfo info() = 0;
    // The body must not change the workbook; its error passes through.
    virtual void runRead(const Body& body) = 0;
    // One undoable step named `label`; the revision advances by one when it changed the workbook.
    virtual Revisions runMutate(const std::string& label, const Body& body) = 0;
    // Exclusive access, no undo step, no new revision: the body takes back what it changes itself.
    virtual void runDryRun(const Body& body) = 0;
    // The label of what was undone (redone), absent with equal revisions when there was nothing. With an
    // expected revision the workbook's revision is compared in the same hop as the step, so no edit can land
    // between the two: revision_conflict (revisionConflict below) and nothing undone when they differ.
    virtual Committed<std::optional<std::string>> undo(std::optional<std::int64_t> expectedRevision = std::nullopt) = 0;
    virtual Committed<std::optional<std::string>> redo(std::optional<std::int64_t> expectedRevision = std::nullopt) = 0;
    virtual DiduzCore::RecalcStats recalculate(bool force, CancelCheck isCancelled) = 0;
    // Without a save of its own a host fails with unsupported.
    virtual WorkbookSaveResult save(const std::optional<std::filesystem::path>& to,
                                    std::optional<DiduzIO::FileFormat> format);

    // Typed forms of the three body operations.
    template <class F>
    auto read(F&& body) {
        return runTyped(std::forward<F>(body), [this](const Body& b) { runRead(b); });
    }
    template <class F>
    auto dryRun(F&& body) {
        return runTyped(std::forward<F>(body), [this](const Body& b) { runDryRun(b); });
    }
    template <class F>
    auto mutate(const std::string& label, F&& body) {
        using T = std::invoke_result_t<F&, const WorkbookAccess&>;
        Revisions revisions;
        if constexpr (std::is_void_v<T>) {
            revisions = runMutate(label, [&](const WorkbookAccess& a) { body(a); });
            return Committed<std::monostate>{{}, revisions.before, revisions.after};
        } else {
            std::optional<T> result;
            revisions = runMutate(label, [&](const WorkbookAccess& a) { result.emplace(body(a)); });
            return Committed<T>{std::move(*result), revisions.before, revisions.after};
        }
    }

  private:
    template <class F, class Run>
    static auto runTyped(F&& body, Run&& run) {
        using T = std::invoke_result_t<F&, const WorkbookAccess&>;
        if constexpr (std::is_void_v<T>) {
            run([&](const WorkbookAccess& a) { body(a); });
        } else {
            std::optional<T> result;
            run([&](const WorkbookAccess& a) { result.emplace(body(a)); });
            return std::move(*result);
        }
    }
};

using WorkbookHandlePtr = std::shared_ptr<WorkbookHandle>;

// revision_conflict "The workbook is at revision <actual>, not <expected>." with the details expected and
// actual: what an undo or redo against a stale revision throws.
[[noreturn]] void throwRevisionConflict(std::int64_t expected, std::int64_t actual);

class WorkbookDirectory {
  public:
    virtual ~WorkbookDirectory() = default;

    // The open workbooks in the directory's own stable order. Never fails.
    virtual std::vector<WorkbookHandlePtr> openWorkbooks() = 0;
    // Fails with workbook_not_found (or workbook_closed for an identifier it remembers as closed).
    virtual WorkbookHandlePtr workbook(const WorkbookID& id) = 0;
    virtual WorkbookHandlePtr create(const NewWorkbookRequest& request) = 0;
    virtual OpenedWorkbook open(const std::filesystem::path& url) = 0;
    virtual void close(const WorkbookID& id, bool discardChanges) = 0;

    // The named workbook, or without a name the only open one; invalid_input with the open identifiers
    // in the details when none or several are open.
    WorkbookHandlePtr resolve(const std::optional<WorkbookID>& id);
};

using WorkbookDirectoryPtr = std::shared_ptr<WorkbookDirectory>;


}  // namespace DiduzCommands

template <>
struct std::hash<DiduzCommands::WorkbookID> {
    std::size_t operator()(const DiduzCommands::WorkbookID& id) const { return std::hash<std::string>()(id.rawValue); }
};
