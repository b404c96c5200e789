#pragma once

// A window's workflow editor under the offscreen platform for widget tests: a session, a support folder
// of the test's own, a model whose runs happen inline (background and main executors run their task at
// once) with the runner the test gives, and the pane shown at a size.

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAutomation/Views/Workflows/AutomationPane.hpp"
#include "TestSupport/TempDir.hpp"

namespace WorkflowViewsTest {

struct PaneFixture : ::testing::Test, DiduzUITest::SessionFixture {
    bool ready = (DiduzUITest::app(), DiduzEngine::bootstrap(), true);
    TestSupport::TempDir support{"zelk-flowviews"};
    std::shared_ptr<FeatureAutomation::AutomationModel> model;
    std::unique_ptr<FeatureAutomation::AutomationPane> pane;

    PaneFixture() { DiduzAutomation::WorkflowPaths::setSupportDirectory(support.path / "support"); }
    void open(FeatureAutomation::AutomationModel::Runner runner, int width, int height) {
        FeatureAutomation::AutomationModel::Environment env;
        env.background = [](std::function<void()> job) { job(); };
        env.main = [](std::function<void()> task) { task(); };
        env.runner = std::move(runner);
        model = FeatureAutomation::AutomationModel::make(session, env);
        pane = std::make_unique<FeatureAutomation::AutomationPane>(model);
        pane->resize(width, height);
        pane->show();
        settle();
    }
    void TearDown() override {
        pane.reset();
        DiduzAutomation::WorkflowPaths::resetSupportDirectory();
    }
    void settle() {
        for (int i = 0; i < 12; ++i) QApplication::processEvents();
    }
    // Draws the widget (a state that cannot be drawn fails) and, when the variable names a folder,
    // writes the picture there as <name>.png.
    void shoot(QWidget* w, const char* name, const char* variable) {
        settle();
        const QImage image = w->grab().toImage();
        EXPECT_FALSE(image.isNull()) << name;
        if (const char* dir = std::getenv(variable)) {
            EXPECT_TRUE(image.save(QString::fromUtf8(dir) + "/" + name + ".png")) << name;
        }
    }
};

}  // namespace WorkflowViewsTest
