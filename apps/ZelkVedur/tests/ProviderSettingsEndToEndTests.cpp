// The AI provider settings end to end, as a user drives them, under Qt's offscreen platform: the AI root
// built as the application builds it (test mode), its HTTP transport sending OpenAI's address to a
// loopback server that plays the provider (it knows one key). AI › AI Providers… opens the page; a wrong
// key is saved and the connection test says it was rejected; the right key replaces it, the test
// connects and the provider's models are discovered; one of them becomes the default model; an endpoint
// over plain HTTP to a public address is refused by the editor; the privacy mode is switched to Local
// Only, and the AI sidebar then refuses to send the question to the cloud model. No key is ever shown.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "AIModelsUI/Views/ProviderSettingsEndpointEditor.hpp"
#include "AIModelsUI/Views/ProviderSettingsRow.hpp"
#include "AIModelsUI/Views/ProviderSettingsSections.hpp"
#include "AIModelsUI/Views/ProviderSettingsView.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Views/SidebarView.hpp"
#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/FakeHTTPServer.hpp"
#include "Shell/HostSession.hpp"

namespace {

using namespace DiduzCore;
namespace AI = FeatureAI;
using AIModelsUI::ProviderRow;
using AIModelsUI::ProviderSettingsView;

constexpr const char* goodKey = "sk-proj-good0123456789abcdef";
constexpr const char* wrongKey = "sk-proj-wrong9876543210zyxwv";

// Sends the provider's address to the loopback server; everything else goes out unchanged.
class LoopbackProvider final : public HalyxCore::HTTPTransport {
  public:
    explicit LoopbackProvider(std::string base) : base_(std::move(base)) {}
    std::pair<std::string, HalyxCore::HTTPResponse> send(const HalyxCore::HTTPRequest& request,
                                                         std::optional<Platform::CancellationToken> token) override {
        return curl_.send(rerouted(request), token);
    }
    HalyxCore::StreamedResponse stream(const HalyxCore::HTTPRequest& request,
                                       std::optional<Platform::CancellationToken> token) override {
        return curl_.stream(rerouted(request), token);
    }

  private:
    HalyxCore::HTTPRequest rerouted(HalyxCore::HTTPRequest r) const {
        static constexpr std::string_view provider = "https://api.openai.com";
        if (r.url.starts_with(provider)) r.url = base_ + r.url.substr(provider.size());
        return r;
    }
    std::string base_;
    HalyxCore::CurlTransport curl_;
};

struct Desk {
    Platform::MainQueue& queue = Platform::MainQueue::main();
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle;

    Desk() {
        DiduzEngine::bootstrap();
        DiduzUI::SessionServices services;
        services.mainQueue = &queue;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"Data"}), true, "en_US", services);
        auto host = std::make_shared<ZelkVedur::HostSession>(session);
        handle = center->registerSession(host, DiduzHost::DocumentHooks::detached("Numbers", host));
    }
    // Runs the main queue and Qt's events until done() holds or 20 s pass.
    bool pump(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            queue.runFor(std::chrono::milliseconds(2));
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (done()) return true;
        }
        return false;
    }
};

bool pageShows(QWidget* root, const QString& fragment) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text().contains(fragment)) return true;
    return false;
}

// Nothing a user can see or select on the page holds the key.
void expectNoKeyShown(QWidget* page, const char* key) {
    const QString k = QString::fromUtf8(key).mid(8);
    for (auto* l : page->findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains(k)) << l->text().toStdString();
    for (auto* e : page->findChildren<QLineEdit*>()) EXPECT_FALSE(e->text().contains(k));
    for (auto* w : page->findChildren<QWidget*>()) {
        EXPECT_FALSE(w->accessibleName().contains(k));
        EXPECT_FALSE(w->accessibleDescription().contains(k));
        EXPECT_FALSE(w->toolTip().contains(k));
    }
}

}  // namespace

TEST(ProviderSettingsEndToEnd, AKeyATestADefaultModelAndLocalOnly) {
    DiduzUITest::app();
    Desk desk;
    std::atomic<int> chats{0};
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest& request, HalyxTest::Reply& reply) {
        const auto auth = request.header("Authorization").value_or("");
        if (auth != std::string("Bearer ") + goodKey) {
            reply.respond(401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})",
                          {{"Content-Type", "application/json"}});
            return;
        }
        if (request.method == "GET" && request.target.starts_with("/v1/models")) {
            reply.respond(200, R"({"object":"list","data":[{"id":"gpt-4o-mini","object":"model","owned_by":"openai"}]})",
                          {{"Content-Type", "application/json"}});
            return;
        }
        ++chats;
        reply.respond(500, "{}", {{"Content-Type", "application/json"}});
    });

    auto env = DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
    env.center = desk.center;
    env.mainQueue = &desk.queue;
    env.transport = std::make_shared<LoopbackProvider>(server.baseURL());
    auto ai = DiduzAIHost::AIServices::make(std::move(env));
    ai->host->update([](DiduzAIHost::AIHostSettings& s) { s.privacyMode = DiduzAgent::AgentPrivacyMode::cloudWithDisclosure; });

    AI::Views::installViews();
    AI::AIFeature::registerFeature(desk.workspace, AI::servicesBackend([&ai]() -> DiduzAIHost::AIServices& { return *ai; }));
    // The application's hook: AI › AI Providers… shows the settings window on the provider page.
    std::unique_ptr<ProviderSettingsView> page;
    AI::AIFeature::openProviderSettings() = [&] {
        if (!page) page = std::make_unique<ProviderSettingsView>(*ai);
        page->resize(900, 1200);
        page->show();
    };
    struct Closing {
        Desk& desk;
        std::unique_ptr<ProviderSettingsView>& page;
        ~Closing() {
            page.reset();
            AI::AIFeature::close(*desk.session);
            AI::AIFeature::openProviderSettings() = nullptr;
        }
    } closing{desk, page};

    ASSERT_TRUE(AI::AIFeature::validate("ai.providers", desk.session.get()).enabled);
    AI::AIFeature::perform("ai.providers", desk.session.get());
    ASSERT_TRUE(page) << "AI › AI Providers… opens the page";
    auto& model = *page->model();
    ASSERT_TRUE(desk.pump([&] { return model.routerDecision().has_value(); })) << "the page loads";
    auto openAI = [&]() -> ProviderRow* {
        for (auto* r : page->cloudRows())
            if (r->status().identity.kind == HalyxCore::ProviderKind::openAI) return r;
        return nullptr;
    };
    ASSERT_NE(openAI(), nullptr);
    QTest::mouseClick(openAI()->headerButton(), Qt::LeftButton);

    // A wrong key: stored, masked, and rejected by the provider.
    QTest::keyClicks(openAI()->keyField(), wrongKey);
    QTest::keyClick(openAI()->keyField(), Qt::Key_Return);
    // The key store is written off the main thread.
    ASSERT_TRUE(desk.pump([&] { return openAI()->status().hasCredential; }));
    QTest::mouseClick(openAI()->testButton(), Qt::LeftButton);
    ASSERT_TRUE(desk.pump([&] { return model.diagnostics().contains("openAI"); }));
    EXPECT_EQ(model.diagnostics().at("openAI").outcome, DiduzAI::ConnectionDiagnostic::Outcome::invalidKey);
    EXPECT_TRUE(pageShows(openAI(), QStringLiteral("Key rejected")));
    expectNoKeyShown(page.get(), wrongKey);

    // The right key replaces it; the test connects and the models are discovered.
    for (auto* b : openAI()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Replace Key…")) QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(openAI()->keyField()->isVisibleTo(openAI()));
    QTest::keyClicks(openAI()->keyField(), goodKey);
    QTest::mouseClick(openAI()->saveKeyButton(), Qt::LeftButton);
    ASSERT_TRUE(desk.pump([&] { return model.savingKeys().empty() && !openAI()->keyField()->isVisibleTo(openAI()); }));
    EXPECT_FALSE(model.diagnostics().contains("openAI")) << "a new key drops the old test";
    QTest::mouseClick(openAI()->testButton(), Qt::LeftButton);
    ASSERT_TRUE(desk.pump([&] { return model.diagnostics().contains("openAI"); }));
    EXPECT_EQ(model.diagnostics().at("openAI").outcome, DiduzAI::ConnectionDiagnostic::Outcome::ok);
    EXPECT_TRUE(pageShows(openAI(), QStringLiteral("Connected")));
    QTest::mouseClick(openAI()->discoverButton(), Qt::LeftButton);
    ASSERT_TRUE(desk.pump([&] { return model.listings().contains("openAI") && model.choices() && !model.choices()->cloud.empty(); }));
    expectNoKeyShown(page.get(), goodKey);

    // The discovered model becomes the default model.
    QComboBox* picker = page->router()->defaultModelPicker();
    int entry = -1;
    for (int i = 0; i < picker->count(); ++i)
        if (picker->itemData(i).toString().endsWith(QStringLiteral("|gpt-4o-mini"))) entry = i;
    ASSERT_GE(entry, 0) << "the cloud model is offered";
    picker->setCurrentIndex(entry);
    Q_EMIT picker->activated(entry);
    ASSERT_TRUE(ai->settings->current().defaultModel);
    EXPECT_EQ(ai->settings->current().defaultModel->modelID, "gpt-4o-mini");

    // An endpoint over plain HTTP to a public address: the editor shows the refusal, nothing is stored.
    QTest::mouseClick(page->addEndpointButton(), Qt::LeftButton);
    auto* editor = page->endpointEditor();
    ASSERT_NE(editor, nullptr);
    editor->nameField()->setText(QStringLiteral("Public box"));
    editor->baseURLField()->setText(QStringLiteral("http://203.0.113.9/v1"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->error().empty());
    EXPECT_TRUE(pageShows(editor, QString::fromStdString(editor->error())));
    EXPECT_TRUE(ai->settings->current().endpoints.empty());
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    desk.pump([] { return true; });

    // Local Only on the page; the sidebar then keeps the question on this computer.
    auto sidebar = AI::AIFeature::model(*desk.session);
    AI::Views::AISidebarView view(sidebar, false);
    view.resize(360, 900);
    view.show();
    desk.pump([&] { return !sidebar->isLoadingModels.get(); });
    QComboBox* privacy = page->privacy()->privacyPicker();
    const int localOnly = privacy->findText(QStringLiteral("Local Only"));
    ASSERT_GE(localOnly, 0);
    privacy->setCurrentIndex(localOnly);
    Q_EMIT privacy->activated(localOnly);
    EXPECT_EQ(ai->host->current().privacyMode, DiduzAgent::AgentPrivacyMode::localOnly);
    ASSERT_TRUE(desk.pump([&] { return sidebar->privacyMode.get() == DiduzAgent::AgentPrivacyMode::localOnly; }))
        << "the sidebar hears the change";

    AI::AIFeature::perform("ai.ask", desk.session.get());
    desk.pump([] { return true; });
    auto* prompt = view.composer()->prompt();
    QTest::keyClicks(prompt, "What does SUM do?");
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    std::string refusal;
    ASSERT_TRUE(desk.pump([&] {
        for (const auto& item : sidebar->items.get())
            if (const auto* n = item.as<AI::ConversationItem::Notice>()) refusal = n->text;
        return !refusal.empty();
    })) << "the sidebar answers the question with a notice";
    EXPECT_EQ(refusal,
              "Local Only is on, and “gpt-4o-mini” is a cloud model. Nothing was sent. Choose an on-device "
              "model, or "
              "allow cloud models for this workbook.");
    EXPECT_EQ(chats.load(), 0) << "nothing was sent to the cloud model";
    // The sidebar shows the notice with its two ways out.
    ASSERT_TRUE(desk.pump([&] { return pageShows(&view, QString::fromStdString(refusal)); }));
    std::vector<QString> buttons;
    for (auto* b : view.findChildren<QPushButton*>())
        if (b->isVisibleTo(&view) && (b->text() == QStringLiteral("Choose a model…") ||
                                      b->text() == QStringLiteral("Allow cloud models…")))
            buttons.push_back(b->text());
    EXPECT_EQ(buttons.size(), 2u);
}
