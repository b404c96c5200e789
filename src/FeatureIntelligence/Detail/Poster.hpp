#pragma once

// How pool work hands results back: made on the main thread from the model and its session, it posts a
// task to the session's main queue that runs only while both still live. Copyable; any thread.

#include <functional>
#include <memory>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureIntelligence/AssistantModel.hpp"

namespace FeatureIntelligence::Detail {

class Poster {
  public:
    using Task = std::function<void(AssistantModel&, DiduzUI::WorkbookSession&)>;
    Poster(AssistantModel& model, DiduzUI::WorkbookSession& session)
        : model_(model.weak_from_this()), session_(session.weak_from_this()), queue_(&session.mainQueue()) {}

    void operator()(Task task) const {
        if (session_.expired() || model_.expired()) return;
        queue_->post([model = model_, session = session_, task = std::move(task)] {
            auto m = model.lock();
            auto s = session.lock();
            if (m && s) task(*m, *s);
        });
    }
    bool isGone() const { return session_.expired() || model_.expired(); }

  private:
    std::weak_ptr<AssistantModel> model_;
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    Platform::MainQueue* queue_;
};

}  // namespace FeatureIntelligence::Detail
