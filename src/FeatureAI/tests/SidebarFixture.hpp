#pragma once

// A window's sidebar model over the scripted backend, with a session whose main queue the test runs.

#include <gtest/gtest.h>

#include "DiduzEngine/Bootstrap.hpp"
#include "FeatureAI/SidebarModel.hpp"
#include "FeatureAI/tests/Events.hpp"
#include "FeatureAI/tests/FakeBackend.hpp"
#include "TestSupport/TempDir.hpp"

namespace FeatureAITest {

struct SidebarFixture : ::testing::Test, DiduzUITest::SessionFixture {
    TestSupport::TempDir folder{"zelk-ai"};
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(folder.path);
    std::shared_ptr<AISidebarModel> model;

    SidebarFixture() : DiduzUITest::SessionFixture({"Data", "Sum"}) {
        DiduzEngine::bootstrap();
        for (int i = 2; i <= 5; ++i) put("A" + std::to_string(i), std::to_string(i - 1));
        put("A6", "=SUM(A2:A5)");
        session->recalculateAndWait(false);
        backend->file = folder.path / "Budget.xlsx";
    }
    // Made on demand, so that a test can script the backend first.
    AISidebarModel& sidebar() {
        if (!model) model = AISidebarModel::make(*session, backend);
        return *model;
    }
    bool wait(const std::function<bool()>& done) { return main.runUntil(done, std::chrono::seconds(20)); }
    // Lets the workers report (a few turns of the queue), for checks that something did not happen.
    void settle() { main.runFor(std::chrono::milliseconds(60)); }

    const ConversationItem::Notice* lastNotice() {
        const auto& items = sidebar().items.get();
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if (const auto* n = it->as<ConversationItem::Notice>()) return n;
        return nullptr;
    }
    std::shared_ptr<RunState> runAt(std::size_t i) {
        const auto runs = sidebar().runs();
        return i < runs.size() ? runs[i] : nullptr;
    }
    // Submits and waits for the run to be attached.
    std::shared_ptr<RunState> startRun(const std::string& goal = "Put the squares of A2:A5 into B2:B5") {
        const auto before = sidebar().runs().size();
        sidebar().submit(goal);
        EXPECT_TRUE(wait([&] { return sidebar().runs().size() > before && !sidebar().isStarting.get(); }));
        return sidebar().runs().back();
    }
    void emit(const std::shared_ptr<RunState>& run, DiduzAgent::AgentTimelineEvent::Kind kind) {
        backend->hub(run->id)->emit(std::move(kind), "agent");
    }
};

}  // namespace FeatureAITest
