#pragma once

// A window's workbook session as the command centre sees it: every member forwards to the session on
// the main thread, mutation reports are translated one to one, and a recalculation asked for by a
// command reports back when the session publishes its statistics.

#include <map>
#include <memory>

#include "DiduzHost/WorkbookSession.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace ZelkVedur {

class HostSession final : public DiduzHost::WorkbookSession {
  public:
    explicit HostSession(std::shared_ptr<DiduzUI::WorkbookSession> session) : session_(std::move(session)) {}

    DiduzCore::Workbook& workbook() override { return session_->workbook(); }
    DiduzCore::CalcEngine& engine() override { return session_->engine(); }
    const DiduzCore::InputParser& parser() const override { return session_->parser(); }
    std::int64_t modelRevision() const override { return session_->modelRevision(); }
    Platform::Uuid addMutationObserver(std::function<void(const DiduzHost::SessionMutation&)> observer) override;
    void removeMutationObserver(const Platform::Uuid& key) override { observers_.erase(key); }
    void perform(const std::string& label, DiduzHost::MutationOrigin origin, const EngineBody& body) override;
    void withExclusiveModel(const EngineBody& body) override;
    bool calculatesInBackground() const override { return session_->isCalculating.get(); }
    std::vector<std::string> undo(DiduzHost::MutationOrigin origin) override;
    std::vector<std::string> redo(DiduzHost::MutationOrigin origin) override;
    bool canUndo() const override { return session_->canUndo(); }
    bool canRedo() const override { return session_->canRedo(); }
    bool isEditing() const override { return session_->isEditing.get(); }
    bool commitEdit() override { return session_->commitEdit(); }
    bool hasOpenUndoGroup() const override { return session_->hasOpenUndoGroup(); }
    void recalculate(bool force, std::function<bool()> isCancelled,
                     std::function<void(DiduzCore::RecalcStats)> done) override;

    const std::shared_ptr<DiduzUI::WorkbookSession>& session() const { return session_; }

  private:
    std::shared_ptr<DiduzUI::WorkbookSession> session_;
    std::map<Platform::Uuid, DiduzUI::Subscription> observers_;
    std::vector<std::shared_ptr<DiduzUI::Subscription>> pendingCalcs_;
};

}  // namespace ZelkVedur
