// Pictures of the AI provider settings, each compared with its committed picture (ZELK_UPDATE_GOLDENS=1
// writes them anew): the page with one configured provider and its masked key, the endpoint editor with
// the plain-HTTP approval card, a failed connection test, and the custom autonomy rules. They are taken on
// an X server with pinned fonts: the tests run only with ZELK_PICTURE_PLATFORM=xcb (the
// AIModelsUI.ProviderSettingsPicturesUnderXvfb test sets it under xvfb-run).

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "AIModelsUI/Views/ProviderSettingsEndpointEditor.hpp"
#include "AIModelsUI/Views/ProviderSettingsRow.hpp"
#include "AIModelsUI/Views/ProviderSettingsRules.hpp"
#include "AIModelsUI/Views/ProviderSettingsSections.hpp"
#include "AIModelsUI/Views/ProviderSettingsView.hpp"
#include "AIModelsUI/tests/support/ProviderSettingsFakes.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/tests/PictureTestApp.hpp"

namespace {

using namespace ProviderSettingsTesting;

using DiduzUITest::picturePlatform;

// Each call installs the same accessibility source, with reduced motion on, so a view that honours
// the setting does not depend on how far an animation has run when it is grabbed.
QApplication& pictureApp() {
    auto& app = DiduzUITest::pictureApp("zelk-provider-settings-pictures");
    DiduzUI::ZELK::Accessibility::setSource([] {
        DiduzUI::ZELK::AccessibilitySettings s;
        s.reduceMotion = true;
        return s;
    });
    return app;
}

// Eight rounds, because handling one event can post further ones. Deferred deletions are sent
// explicitly, since processEvents leaves them queued and a replaced widget could otherwise still
// be in the picture.
void settleEvents() {
    for (int i = 0; i < 8; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
    }
}

// comparePicture gives nothing when the widget matches and a description of the problem otherwise.
// The name "page" stands for provider-settings-page.png in the fixtures folder.
void check(QWidget* widget, const std::string& name) {
    settleEvents();
    const auto problem =
        DiduzUITest::comparePicture(*widget, std::filesystem::path(ZELK_TEST_FIXTURES) / ("provider-settings-" + name + ".png"));
    EXPECT_FALSE(problem) << *problem;
}

// The page over fake services with one configured provider, reloaded.
struct Pictures : ::testing::Test {
    // Made with the fixture, before open(), so a test can set a fake's behaviour first. Members
    // are destroyed in reverse order: the view goes before the bench whose model it was given.
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    std::unique_ptr<Bench> bench;
    std::unique_ptr<AIModelsUI::ProviderSettingsView> view;

    // The key and the installed count go into the services before the bench and the view are built
    // on them. Tests call this after REQUIRE_DISPLAY, so a skipped test builds no page.
    void open(int width = 900, int height = 900) {
        pictureApp();
        services->keys.setSecret("sk-proj-0123456789abcdefWXYZ", "provider.openAI");
        services->installed = 1;
        bench = std::make_unique<Bench>(services);
        view = std::make_unique<AIModelsUI::ProviderSettingsView>(bench->model);
        view->resize(width, height);
        view->show();
        settle();
    }
    // The bench goes first: its finished work changes widgets, and the events those changes post
    // are run afterwards.
    void settle() {
        bench->settle();
        settleEvents();
    }
    AIModelsUI::ProviderRow* openAIRow() const {
        for (auto* r : view->cloudRows())
            if (r->status().identity.kind == HalyxCore::ProviderKind::openAI) return r;
        return nullptr;
    }
};

// A macro and not a function, since GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would go on.
#define REQUIRE_DISPLAY() \
    if (!picturePlatform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)"

}  // namespace

TEST_F(Pictures, PageWithAConfiguredProvider) {
    REQUIRE_DISPLAY();
    open();
    auto* row = openAIRow();
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    settle();
    check(view.get(), "page");
}

TEST_F(Pictures, EndpointEditorAsksToApprovePlainHTTP) {
    REQUIRE_DISPLAY();
    open();
    view->editEndpoint(AIModelsUI::EndpointDraft{});
    auto* editor = view->endpointEditor();
    ASSERT_NE(editor, nullptr);
    editor->nameField()->setText(QStringLiteral("Lab server"));
    editor->baseURLField()->setText(QStringLiteral("http://192.168.1.20:8080/v1"));
    editor->defaultModelField()->setText(QStringLiteral("qwen2.5-7b-instruct"));
    editor->keyField()->setText(QStringLiteral("sk-lab-0123456789abcdef"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    // The host comes without its port 8080. It is asserted before the picture, so a missing card
    // is reported as such and not as a difference in pixels.
    ASSERT_EQ(editor->approvalHost(), "192.168.1.20");
    check(editor, "endpoint-approval");
}

TEST_F(Pictures, AFailedConnectionTest) {
    REQUIRE_DISPLAY();
    // A fixed answer, its duration included, keeps the text of the card the same in every run.
    services->onTest = [](const ProviderIdentity& identity) {
        ConnectionDiagnostic d;
        d.identity = identity;
        d.outcome = ConnectionDiagnostic::Outcome::invalidKey;
        d.message = "Incorrect API key provided: sk-proj-…WXYZ. You can find your API key in your account settings.";
        d.httpStatus = 401;
        d.duration = 0.412;
        return d;
    };
    open(900, 560);
    auto* row = openAIRow();
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    QTest::mouseClick(row->testButton(), Qt::LeftButton);
    settle();
    check(row, "failed-test");
}

TEST_F(Pictures, CustomAutonomyRules) {
    REQUIRE_DISPLAY();
    open();
    auto& model = *bench->model;
    model.addCustomRule();
    // A copy taken after addCustomRule, so back() is the new rule and its id stays readable while
    // the setters below change the model's own list.
    const auto rules = model.host().customRules;
    model.setRuleMatch(rules.back().id, DiduzAIHost::CustomAutonomyRule::Match::risk);
    model.setRuleRisk(rules.back().id, DiduzAgent::AgentToolRisk::writesFiles);
    model.setRuleAction(rules.back().id, DiduzAgent::AutonomyPolicy::Action::deny);
    settle();
    auto* block = view->privacy()->rules();
    block->setFixedWidth(868);
    check(block, "rules");
}

// Not a golden: the whole page written out for a person to look at (ZELK_PAGE_PICTURE names the file).
TEST_F(Pictures, WholePageForAPerson) {
    REQUIRE_DISPLAY();
    const char* out = std::getenv("ZELK_PAGE_PICTURE");
    if (!out) GTEST_SKIP();
    open(900, 3600);
    const QPixmap page = view->grab();
    // A page 3600 pixels high gives parts starting at 0, 1100, 2200 and 3300; the part's number
    // and ".png" are appended to the given name.
    for (int part = 0; part * 1100 < page.height(); ++part)
        page.copy(0, part * 1100, page.width(), 1100).save(QString::fromUtf8(out) + QString::number(part) + ".png");
}
