#pragma once

// What the command hub needs of a document window's workbook session: its model, its input parser, its
// revision, its mutation reports and the ways to change it. The desktop interface implements it; every
// member is used on the main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzHost {

enum class MutationOrigin : std::uint8_t { interface, command };

struct SessionMutation {
    enum class Kind : std::uint8_t { edit, undo, redo, untracked };
    Kind kind = Kind::edit;
    std::string label;
    std::int64_t revisionBefore = 0;
    std::int64_t revisionAfter = 0;
    MutationOrigin origin = MutationOrigin::interface;
    std::int64_t cellCount = 0;
    std::int64_t metaCount = 0;
    std::int64_t structuralCount = 0;
    friend bool operator==(const SessionMutation&, const SessionMutation&) = default;
};

class WorkbookSession {
  public:
    using EngineBody = std::function<void(DiduzCore::CalcEngine&)>;
    virtual ~WorkbookSession() = default;

    virtual DiduzCore::Workbook& workbook() = 0;
    virtual DiduzCore::CalcEngine& engine() = 0;
    virtual const DiduzCore::InputParser& parser() const = 0;
    // The engine's change count plus the session's untracked changes; rises with every change.
    virtual std::int64_t modelRevision() const = 0;

    virtual Platform::Uuid addMutationObserver(std::function<void(const SessionMutation&)> observer) = 0;
    virtual void removeMutationObserver(const Platform::Uuid& key) = 0;

    // One engine transaction under the label (one undo step of the window), recalculation, and a report
    // of kind edit when the model changed; the body's error passes on after reporting what did change.
    virtual void perform(const std::string& label, MutationOrigin origin, const EngineBody& body) = 0;
    // Runs the body with a background recalculation halted.
    virtual void withExclusiveModel(const EngineBody& body) = 0;
    // True while a background recalculation is queued or running: it owns the engine until it reports.
    virtual bool calculatesInBackground() const = 0;
    // One step of the window's history; the labels reported meanwhile, empty when nothing was stepped.
    virtual std::vector<std::string> undo(MutationOrigin origin) = 0;
    virtual std::vector<std::string> redo(MutationOrigin origin) = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;

    virtual bool isEditing() const = 0;
    // Commits the text being edited without moving the selection; false when the entry is refused.
    virtual bool commitEdit() = 0;
    virtual bool hasOpenUndoGroup() const = 0;

    // Starts a recalculation and calls `done`, on the main thread, with its statistics once it is over
    // (or halted because `isCancelled` answered true). Never blocks the main thread.
    virtual void recalculate(bool force, std::function<bool()> isCancelled,
                             std::function<void(DiduzCore::RecalcStats)> done) = 0;
};

}  // namespace DiduzHost
