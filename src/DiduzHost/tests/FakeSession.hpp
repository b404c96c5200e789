#pragma once

// A window session without a window: a workbook and its engine, mutation reports, a cell edit that can be
// in progress, an undo group that stays open for a given number of looks, and a background recalculation
// it can claim to run.

#include <map>
#include <memory>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzHost/WorkbookSession.hpp"

namespace FakeSessions {

using namespace DiduzHost;

class FakeSession final : public WorkbookSession {
  public:
    explicit FakeSession(std::int64_t untracked = 0) : untracked_(untracked) {
        DiduzEngine::bootstrap();
        workbook_ = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"});
        engine_ = std::make_unique<DiduzCore::CalcEngine>(workbook_, DiduzCore::FunctionRegistry::standard(), false);
    }

    DiduzCore::Workbook& workbook() override { return *workbook_; }
    DiduzCore::CalcEngine& engine() override { return *engine_; }
    const DiduzCore::InputParser& parser() const override { return parser_; }
    std::int64_t modelRevision() const override { return engine_->changeCount() + untracked_; }

    Platform::Uuid addMutationObserver(std::function<void(const SessionMutation&)> observer) override {
        const auto key = Platform::Uuid::random();
        observers_.emplace(key, std::move(observer));
        return key;
    }
    void removeMutationObserver(const Platform::Uuid& key) override { observers_.erase(key); }

    void perform(const std::string& label, MutationOrigin origin, const EngineBody& body) override {
        const std::int64_t before = modelRevision();
        std::exception_ptr failure;
        try {
            engine_->transaction(label, [&] { body(*engine_); });
        } catch (...) {
            failure = std::current_exception();
        }
        if (engine_->hasPendingWork()) engine_->recalculate();
        if (modelRevision() != before) report({SessionMutation::Kind::edit, label, before, modelRevision(), origin, 1, 0, 0});
        if (failure) std::rethrow_exception(failure);
    }
    void withExclusiveModel(const EngineBody& body) override {
        ++exclusiveRuns;
        body(*engine_);
    }
    bool calculatesInBackground() const override { return background; }
    std::vector<std::string> undo(MutationOrigin origin) override { return step(false, origin); }
    std::vector<std::string> redo(MutationOrigin origin) override { return step(true, origin); }
    bool canUndo() const override { return engine_->canUndo(); }
    bool canRedo() const override { return engine_->canRedo(); }

    bool isEditing() const override { return editing_.has_value(); }
    bool commitEdit() override {
        if (!editing_) return true;
        if (*editing_ != *editing_) return false;  // NaN stands for an entry the session refuses
        const double x = *editing_;
        editing_.reset();
        perform("Typing", MutationOrigin::interface, [x](DiduzCore::CalcEngine& e) {
            e.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(x)));
        });
        return true;
    }
    bool hasOpenUndoGroup() const override {
        ++groupLooks;
        if (onGroupLook) onGroupLook();
        return groupLooks <= openGroupLooks;
    }
    void recalculate(bool force, std::function<bool()> isCancelled,
                     std::function<void(DiduzCore::RecalcStats)> done) override {
        if (force) engine_->markAllDirty();
        done(engine_->recalculate(nullptr, std::move(isCancelled)));
    }

    // Test controls.
    std::optional<double> editing_;  // a number being typed into A1; NaN for an entry that is refused
    int openGroupLooks = 0;         // hasOpenUndoGroup answers true this many times
    mutable int groupLooks = 0;
    std::function<void()> onGroupLook;  // what the user does while the handle waits for a group
    bool background = false;  // answers that a background recalculation runs
    int exclusiveRuns = 0;    // bodies run with the (pretended) background recalculation halted
    void untrackedChange() {
        const std::int64_t before = modelRevision();
        ++untracked_;
        report({SessionMutation::Kind::untracked, "Document Change", before, modelRevision(), MutationOrigin::interface, 0, 0, 0});
    }
    void report(const SessionMutation& m) {
        auto copy = observers_;
        for (auto& [k, o] : copy) o(m);
    }

  private:
    std::vector<std::string> step(bool forward, MutationOrigin origin) {
        const std::int64_t before = modelRevision();
        auto label = forward ? engine_->redo() : engine_->undo();
        if (!label) return {};
        engine_->recalculate();
        report({forward ? SessionMutation::Kind::redo : SessionMutation::Kind::undo, *label, before, modelRevision(), origin,
                1, 0, 0});
        return {*label};
    }

    std::shared_ptr<DiduzCore::Workbook> workbook_;
    std::unique_ptr<DiduzCore::CalcEngine> engine_;
    DiduzCore::InputParser parser_{DiduzCore::InputLocale::named("de_DE"), false};
    std::int64_t untracked_;
    std::map<Platform::Uuid, std::function<void(const SessionMutation&)>> observers_;
};

}  // namespace FakeSessions
