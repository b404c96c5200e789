// The AI sidebar end to end, as a user drives it, under Qt's offscreen platform: a workbook window with
// the numbers 1 to 4 in A2:A5, registered with a command centre like the application's; the AI root built
// as the application builds it (test mode), its model a custom OpenAI-compatible endpoint on a loopback
// server that answers with scripted tool calls. Ask (Ctrl+L) opens the sidebar; the request is typed and
// sent with Ctrl+Return; the workbook data the request carries is shared with Send; the approval card
// previews the write and Approve lets it through; B2:B5 hold the squares and the report shows; Undo Run
// puts the cells back. A second run asks a chat question of the local model: the helper's tiny test model
// installed in the runtime's store, answered through the real helper program. A third streams a cloud
// answer that the endpoint holds open half-way, in panes 320 and 480 pixels wide. A fourth puts the
// assistant pane, the sidebar and the model manager over one AI root with two installed models. Offscreen by default;
// on an X server with the pinned fonts under ZELK_PICTURE_PLATFORM=xcb (ZELK_PICTURES_OUT=folder leaves
// the streaming pictures there for a person to look at).

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "AIModelsUI/Feature.hpp"
#include "AIModelsUI/Views/ModelManagerView.hpp"
#include "LocalModelRuntime/tests/support/TinyInstall.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzIntelligence/Intelligence.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzAI/ModelDirectory.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "DiduzAIHost/AppleFoundationChatProvider.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/tests/PictureTestApp.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Views/SidebarView.hpp"
#include "HalyxCore/tests/support/FakeHTTPServer.hpp"
#include "Shell/HostSession.hpp"

namespace {

using namespace DiduzCore;
namespace AI = FeatureAI;

// A chat-completions stream whose answer is one tool call.
std::string toolCall(const std::string& id, const std::string& name, const std::string& arguments) {
    nlohmann::json call = {{"index", 0}, {"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
    return HalyxTest::sseBody({nlohmann::json({{"id", "r"}, {"choices", {{{"delta", {{"tool_calls", {call}}}}}}}}).dump(),
                               R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":50,"completion_tokens":9}})",
                               "[DONE]"});
}

// The endpoint's model in the model directory's cache, as an earlier listing would have left it.
void cacheListing(const DiduzAIHost::AIEnvironment& env, const HalyxCore::ModelRef& model, std::vector<HalyxCore::Capability> capabilities) {
    HalyxCore::ModelInfo info;
    info.ref = model;
    info.displayName = "Loopback " + model.modelID;
    info.contextLength = 32768;
    info.capabilities = {capabilities.begin(), capabilities.end()};
    nlohmann::json file = nlohmann::json::object();
    auto& entry = file[DiduzAI::ProviderIdentity(model).id()];
    entry["fetchedAt"] = "2030-01-01T00:00:00Z";
    entry["models"].push_back(DiduzAI::toJSON(DiduzAI::ModelDescriptor{info, std::nullopt, std::nullopt}));
    std::filesystem::create_directories(env.supportDirectory);
    std::ofstream(env.supportDirectory / DiduzAI::ModelDirectory::cacheFileName) << file.dump();
}

// Offscreen, or on the X server with the pinned fonts when the pictures are taken.
QApplication& testApp() { return DiduzUITest::picturePlatform() ? DiduzUITest::pictureApp("zelk-ai-sidebar-e2e") : DiduzUITest::app(); }

struct Window {
    Platform::MainQueue queue;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle;

    Window() {
        DiduzEngine::bootstrap();
        DiduzUI::SessionServices services;
        services.mainQueue = &queue;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"Data"}), true, "en_US", services);
        session->perform("Fixture", DiduzUI::MutationOrigin::interface, [](CalcEngine& e) {
            e.set(0, 0, 0, CellInput::value(Value::text("n")));
            for (int r = 1; r <= 4; ++r) e.set(0, r, 0, CellInput::value(Value::num(r)));
        });
        session->recalculateAndWait(false);
        auto host = std::make_shared<ZelkVedur::HostSession>(session);
        handle = center->registerSession(host, DiduzHost::DocumentHooks::detached("Numbers", host));
    }
    // The cell's input as the user would type it ("" for an empty cell).
    std::string at(int row, int column) { return session->engine().inputText(0, row, column); }

    // Runs the main queue and Qt's events until done() holds (then brings the view up to date) or 20 s pass.
    bool pump(AI::Views::AISidebarView& view, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            queue.runFor(std::chrono::milliseconds(2));
            QApplication::processEvents();
            if (done()) {
                view.refreshNow();
                QApplication::processEvents();
                return true;
            }
        }
        return false;
    }
};

// The window's AI side over `ai`: the feature registered, the sidebar shown with its model list loaded.
// It closes the window's AI side when it goes, passed or failed, while the AI root still lives.
struct Sidebar {
    Window& w;
    std::shared_ptr<AI::AISidebarModel> model;
    AI::Views::AISidebarView view;

    static std::shared_ptr<AI::AISidebarModel> registered(Window& w, DiduzAIHost::AIServices& ai) {
        AI::Views::installViews();
        AI::AIFeature::registerFeature(w.workspace, AI::servicesBackend([&ai]() -> DiduzAIHost::AIServices& { return ai; }));
        return AI::AIFeature::model(*w.session);
    }
    Sidebar(Window& window, DiduzAIHost::AIServices& ai) : w(window), model(registered(window, ai)), view(model, false) {
        view.resize(360, 900);
        view.show();
        pump([&] { return !model->isLoadingModels.get(); });
    }
    ~Sidebar() { AI::AIFeature::close(*w.session); }
    bool pump(const std::function<bool()>& done) { return w.pump(view, done); }
};

// AI services of the window whose chosen model is `modelID` of a loopback endpoint `endpointID` at
// `baseURL`, as an earlier listing would have cached it (it calls tools natively), with cloud models allowed.
std::shared_ptr<DiduzAIHost::AIServices> loopbackServices(Window& w, const std::string& baseURL, const std::string& modelID,
                                                          const std::string& endpointID) {
    auto env = DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
    env.center = w.center;
    env.mainQueue = &w.queue;
    const HalyxCore::ModelRef model(HalyxCore::ProviderKind::custom, modelID, endpointID);
    cacheListing(env, model, {HalyxCore::Capability::text, HalyxCore::Capability::tools});
    auto ai = DiduzAIHost::AIServices::make(std::move(env));
    HalyxCore::EndpointProfile endpoint;
    endpoint.id = endpointID;
    endpoint.name = "Loopback";
    endpoint.baseURL = baseURL + "/v1";
    ai->settings->upsertEndpoint(endpoint);
    ai->settings->setDefaultModel(model);
    ai->host->update([](DiduzAIHost::AIHostSettings& s) { s.privacyMode = DiduzAgent::AgentPrivacyMode::cloudWithDisclosure; });
    return ai;
}

// A few turns of the queue and the event loop, for the layout and deferred scrolls to settle.
void settle(Sidebar& side) {
    int turns = 0;
    side.pump([&] { return ++turns > 50; });
}

// Whether the card is wholly in the conversation's viewport (its top at least, when taller than it).
bool inSight(QScrollArea& area, QWidget& card) {
    const int top = card.mapTo(area.widget(), QPoint(0, 0)).y() - area.verticalScrollBar()->value();
    const int height = area.viewport()->height();
    return top >= 0 && (top + card.height() <= height || card.height() > height);
}

std::string scrollStory(QScrollArea& area, QWidget& card) {
    return "scrolled to " + std::to_string(area.verticalScrollBar()->value()) + " of " + std::to_string(area.verticalScrollBar()->maximum()) +
           ", viewport " + std::to_string(area.viewport()->height()) + " high, card at " +
           std::to_string(card.mapTo(area.widget(), QPoint(0, 0)).y()) + ", " + std::to_string(card.height()) + " high";
}

}  // namespace

TEST(AISidebarEndToEnd, AnAgentWritesTheSquaresAfterApprovalAndUndoPutsThemBack) {
    testApp();
    Window w;
    std::atomic<int> turns{0};
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest& request, HalyxTest::Reply& reply) {
        if (request.method == "GET") {
            reply.respond(200, R"({"object":"list","data":[{"id":"m1","object":"model"}]})", {{"Content-Type", "application/json"}});
            return;
        }
        const int n = turns++;
        const std::string body = n == 0 ? toolCall("c1", "range_write", R"({"range":"B2:B5","values":[[1],[4],[9],[16]]})")
                                        : toolCall("c2", "finish", R"({"summary":"B2:B5 hold the squares of A2:A5."})");
        reply.respond(200, body, {{"Content-Type", "text/event-stream"}});
    });

    auto ai = loopbackServices(w, server.baseURL(), "m1", "E1");

    Sidebar side(w, *ai);
    const auto& sidebar = side.model;
    auto& view = side.view;
    auto pump = [&](const std::function<bool()>& done) { return side.pump(done); };
    view.resize(360, 420);  // short: the conversation scrolls once the run's cards come

    // Ask Zelk AI… (Ctrl+L) shows the sidebar and gives the composer the keyboard.
    w.session->select(DiduzCore::RangeRef::fromA1("A2:A5").value(), DiduzCore::CellRef::fromA1("A2").value(), 0);
    AI::AIFeature::perform("ai.ask", w.session.get());
    EXPECT_EQ(w.session->inspectorPane.get(), std::optional<std::string>("ai"));
    pump([] { return true; });
    auto* prompt = view.composer()->prompt();
    QTest::keyClicks(prompt, "Put the squares of A2:A5 into B2:B5");
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(pump([&] { return !sidebar->runs().empty(); })) << "the run starts";
    const auto run = sidebar->runs().back();

    auto story = [&] {
        std::string rows;
        for (const auto& row : run->timeline.get()) rows += row.title + ": " + row.detail + "\n";
        for (const auto& item : sidebar->items.get())
            if (const auto* n = item.as<AI::ConversationItem::Notice>()) rows += "notice: " + n->text + "\n";
        return rows;
    };
    // The first request carries the workbook's context: it goes out only after Send.
    ASSERT_TRUE(pump([&] { return run->disclosure.get().has_value() || !run->approvals.get().empty(); })) << story();
    if (run->disclosure.get()) {
        // The card that waits for Send is in sight, though the run's activity grows below it.
        settle(side);
        auto* card = view.findChild<AI::Views::DisclosureCard*>();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(inSight(*view.conversation(), *card)) << scrollStory(*view.conversation(), *card);
        auto* send = view.findChild<QPushButton*>("ai-disclosure-send");
        ASSERT_NE(send, nullptr);
        QTest::mouseClick(send, Qt::LeftButton);
    }
    ASSERT_TRUE(pump([&] { return !run->approvals.get().empty(); })) << "the write asks first";
    auto* block = view.findChild<AI::Views::RunBlockView*>();
    ASSERT_TRUE(block && block->approvalCards().size() == 1);
    auto* card = block->approvalCards()[0];
    EXPECT_NE(card->findChild<QWidget*>("ai-change-preview"), nullptr) << "the preview lists the cells";
    EXPECT_EQ(w.at(1, 1), "") << "nothing is written before the approval";
    QTest::mouseClick(card->findChild<QPushButton*>("ai-approve"), Qt::LeftButton);

    // Later turns carry new workbook data (the cells just written): each is shared with Send as well.
    const bool ended = pump([&] {
        if (run->disclosure.get())
            if (auto* again = view.findChild<QPushButton*>("ai-disclosure-send")) again->click();
        return run->report.get().has_value() && block->reportCard();
    });
    ASSERT_TRUE(ended) << "the run ends with its report\n" << story();
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(w.at(r, 1), std::to_string(r * r)) << "B" << r + 1;
    auto* undo = block->reportCard()->undoButton();
    ASSERT_NE(undo, nullptr);
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return run->undone.get(); })) << run->undoMessage.get().value_or("");
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(w.at(r, 1), "") << "B" << r + 1 << " is as before";
}

// A request typed with a credential in it: the run's pane and its activity show it masked (the model
// gets it as typed). The agent counts a text with the text statistics tool, which every run offers.
TEST(AISidebarEndToEnd, ATypedCredentialIsMaskedAndTheAgentCountsAText) {
    testApp();
    Window w;
    std::atomic<int> turns{0};
    std::mutex lock;
    std::vector<std::string> bodies;
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest& request, HalyxTest::Reply& reply) {
        if (request.method == "GET") {
            reply.respond(200, R"({"object":"list","data":[{"id":"m1","object":"model"}]})", {{"Content-Type", "application/json"}});
            return;
        }
        {
            std::lock_guard guard(lock);
            bodies.push_back(request.body);
        }
        const int n = turns++;
        const std::string body = n == 0 ? toolCall("c0", "tools_search", R"({"query":"count words"})")
                                 : n == 1
                                     ? toolCall("c1", "text_stats", R"({"text":"one two three"})")
                                     : toolCall("c2", "finish", R"({"summary":"A2:A5 hold 4 numbers."})");
        reply.respond(200, body, {{"Content-Type", "text/event-stream"}});
    });
    auto ai = loopbackServices(w, server.baseURL(), "m1", "E1");

    Sidebar side(w, *ai);
    AI::AIFeature::perform("ai.ask", w.session.get());
    side.pump([] { return true; });
    auto* prompt = side.view.composer()->prompt();
    QTest::keyClicks(prompt, "How many numbers are in A2:A5? The feed's token: abcdef123456");
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(side.pump([&] { return !side.model->runs().empty(); })) << "the run starts";
    const auto run = side.model->runs().back();
    const bool ended = side.pump([&] {
        if (run->disclosure.get())
            if (auto* send = side.view.findChild<QPushButton*>("ai-disclosure-send")) send->click();
        return run->report.get().has_value();
    });
    std::string rows;
    for (const auto& row : run->timeline.get()) rows += row.type + " | " + row.title + ": " + row.detail + "\n";
    ASSERT_TRUE(ended) << rows;

    EXPECT_EQ(run->goal, "How many numbers are in A2:A5? The feed's token: \u2022\u2022\u2022");
    EXPECT_EQ(rows.find("abcdef123456"), std::string::npos) << rows;
    EXPECT_NE(rows.find("token: \u2022\u2022\u2022"), std::string::npos) << rows;
    EXPECT_NE(rows.find("3 words, 13 characters"), std::string::npos) << rows;
    std::string labels;
    for (auto* label : side.view.findChildren<QLabel*>()) labels += label->text().toStdString() + "\n";
    EXPECT_EQ(labels.find("abcdef123456"), std::string::npos) << labels;
    std::lock_guard guard(lock);
    ASSERT_GE(bodies.size(), 2u);
    // The text tool is not loaded at the start; the search loads it for the next turn.
    EXPECT_EQ(bodies.front().find(R"("name":"text_stats")"), std::string::npos)
        << bodies.front().substr(0, 2000);
    EXPECT_NE(bodies[1].find(R"("name":"text_stats")"), std::string::npos) << bodies[1].substr(0, 2000);
    EXPECT_NE(bodies.front().find("token: abcdef123456"), std::string::npos) << "the model is given the request as typed";
}

TEST(AISidebarEndToEnd, TheLocalModelAnswersAChatQuestion) {
    testApp();
    Window w;
    auto env = DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
    env.center = w.center;
    env.mainQueue = &w.queue;
    env.runner.executable = ZELK_MLX_RUNNER_EXE;
    auto ai = DiduzAIHost::AIServices::make(std::move(env));
    LocalModelRuntimeTest::installTiny(ai->local->store(), "tiny");
    // The on-device model is the smallest installed local model, and chat-only: its answer streams into
    // the conversation rather than starting an agent run.
    ai->settings->setDefaultModel(DiduzAIHost::AppleFoundationChatProvider::ref());
    ai->host->update([](DiduzAIHost::AIHostSettings& s) { s.privacyMode = DiduzAgent::AgentPrivacyMode::localOnly; });

    Sidebar side(w, *ai);
    const auto& sidebar = side.model;
    auto& view = side.view;

    AI::AIFeature::perform("ai.ask", w.session.get());
    w.pump(view, [] { return true; });
    auto* prompt = view.composer()->prompt();
    QTest::keyClicks(prompt, "What does SUM do?");
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);

    // A chat-only model answers in the conversation; nothing asks to share data or to write.
    std::shared_ptr<AI::ChatAnswer> answer;
    auto story = [&] {
        std::string text;
        for (const auto& item : sidebar->items.get())
            if (const auto* n = item.as<AI::ConversationItem::Notice>()) text += "notice: " + n->text + "\n";
        for (const auto& run : sidebar->runs())
            for (const auto& row : run->timeline.get()) text += "run: " + row.title + ": " + row.detail + "\n";
        if (answer) text += "answer so far: " + answer->text.get() + "\n";
        return text;
    };
    ASSERT_TRUE(w.pump(view, [&] {
        for (const auto& item : sidebar->items.get())
            if (const auto* a = item.as<AI::ConversationItem::Assistant>()) answer = a->answer;
        return answer && !answer->isStreaming.get();
    })) << "the local model answers\n" << story();
    EXPECT_EQ(answer->error.get(), std::nullopt);
    EXPECT_TRUE(answer->isLocalModel);
    EXPECT_FALSE(answer->text.get().empty()) << "the answer has text";
    EXPECT_TRUE(sidebar->runs().empty()) << "a chat question starts no agent run";
    EXPECT_EQ(ai->local->client().loadedModel()->modelID, "tiny") << "the helper loaded the model it was asked for";
    EXPECT_EQ(w.at(1, 1), "") << "the workbook is unchanged";
}

namespace {

// Every label and button of the conversation lies within its viewport: nothing is cut at the right edge
// and nothing can be scrolled to sideways. Widgets inside a scroll area of their own (a wide table) are
// that area's business. The offenders, or "".
std::string cutAtTheEdge(QScrollArea& area) {
    std::string cut;
    const int width = area.viewport()->width();
    if (area.horizontalScrollBar()->maximum() > 0 || area.widget()->width() > width)
        cut += "the column is " + std::to_string(area.widget()->width()) + " wide in a viewport of " + std::to_string(width) + "\n";
    for (auto* w : area.widget()->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(area.widget()) || (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w))) continue;
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != area.widget(); p = p->parentWidget())
            inner = inner || qobject_cast<QAbstractScrollArea*>(p);
        if (inner) continue;
        const int left = w->mapTo(area.widget(), QPoint(0, 0)).x();
        if (left < 0 || left + w->width() > width) {
            const auto* label = qobject_cast<QLabel*>(w);
            cut += w->metaObject()->className() + std::string(" “") + (label ? label->text().left(40).toStdString() : w->objectName().toStdString()) +
                   "” spans " + std::to_string(left) + " to " + std::to_string(left + w->width()) + "\n";
        }
    }
    return cut;
}

// The blank height a column taller than its viewport has below its last entry and margin: scrolled to
// the end, that much of the viewport would show nothing.
int blankBelow(QScrollArea& area) {
    QWidget* column = area.widget();
    if (column->height() <= area.viewport()->height()) return 0;
    int bottom = 0;
    for (auto* item : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (item->isVisibleTo(column)) bottom = std::max(bottom, item->geometry().bottom() + 1);
    return std::max(0, column->height() - bottom - column->layout()->contentsMargins().bottom());
}

}  // namespace

// A cloud model's answer streams into its run's card: the text shows while the stream is still open
// (after the workbook data was shared with Send), Stop turns back to Send when the answer ends without a
// keystroke, and the answer (a long unbroken token among its words) fits a pane 320 and 480 pixels wide.
TEST(AISidebarEndToEnd, ACloudAnswerStreamsLiveAndFitsThePane) {
    testApp();
    Window w;
    std::atomic<bool> release{false};
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest& request, HalyxTest::Reply& reply) {
        if (request.method == "GET") {
            reply.respond(200, R"({"object":"list","data":[{"id":"m2","object":"model"}]})", {{"Content-Type", "application/json"}});
            return;
        }
        auto delta = [](const std::string& text) {
            return "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", text}}}}}}}).dump() + "\n\n";
        };
        reply.head(200, {{"Content-Type", "text/event-stream"}});
        reply.write(delta("SUM adds its arguments: =SUM(A2:A5) gives the total of the four cells. "));
        reply.write(delta("A long name such as " + std::string(90, 'X') + " still wraps. "));
        // The rest of the answer waits until the test has seen the first part on screen.
        for (int i = 0; i < 2000 && !release && !reply.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply.write(delta("That is all."));
        reply.write(R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":40,"completion_tokens":30}})"
                    "\n\ndata: [DONE]\n\n");
    });

    auto ai = loopbackServices(w, server.baseURL(), "m2", "E2");

    Sidebar side(w, *ai);
    const auto& sidebar = side.model;
    auto& view = side.view;
    auto pump = [&](const std::function<bool()>& done) { return side.pump(done); };
    auto story = [&] {
        std::string text;
        for (const auto& item : sidebar->items.get()) {
            if (const auto* n = item.as<AI::ConversationItem::Notice>()) text += "notice: " + n->text + "\n";
            if (const auto* a = item.as<AI::ConversationItem::Assistant>())
                text += "answer: " + a->answer->text.get() + (a->answer->isStreaming.get() ? " (streaming)" : "") + "\n";
        }
        for (const auto& run : sidebar->runs()) {
            for (const auto& row : run->timeline.get()) text += "run: " + row.title + ": " + row.detail + "\n";
            text += "live text: " + run->liveText.get() + "\n";
        }
        return text + std::to_string(server.requests().size()) + " requests reached the endpoint";
    };
    const char* pictures = std::getenv("ZELK_PICTURES_OUT");  // where to leave the pictures for a person to look at

    for (const int width : {320, 480}) {
        SCOPED_TRACE("a pane " + std::to_string(width) + " pixels wide");
        release = false;
        view.resize(width, 640);
        AI::AIFeature::perform("ai.ask", w.session.get());
        pump([] { return true; });
        auto* prompt = view.composer()->prompt();
        QTest::keyClicks(prompt, "What does SUM do?");
        QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);

        ASSERT_TRUE(pump([&] { return sidebar->runs().size() == (width == 320 ? 1u : 2u); })) << "the run starts";
        const auto run = sidebar->runs().back();
        ASSERT_TRUE(pump([&] { return run->disclosure.get().has_value(); })) << "the workbook data is shared with Send\n" << story();
        settle(side);
        auto* block = qobject_cast<AI::Views::RunBlockView*>(view.conversation()->itemWidget(sidebar->items.get().back().id));
        ASSERT_NE(block, nullptr);
        QTest::mouseClick(block->findChild<QPushButton*>("ai-disclosure-send"), Qt::LeftButton);
        ASSERT_TRUE(pump([&] { return run->isRunning() && run->answerText().find("still wraps") != std::string::npos; }))
            << "the first part of the answer arrives while the stream is open\n" << story();
        settle(side);
        EXPECT_TRUE(block->answer()->isVisibleTo(&view) && !block->answer()->shownBlocks().empty()) << "the live text is on screen";
        EXPECT_EQ(view.composer()->sendOrStop()->objectName(), QStringLiteral("ai-stop"));
        EXPECT_TRUE(inSight(*view.conversation(), *block->answer())) << scrollStory(*view.conversation(), *block->answer());
        EXPECT_EQ(cutAtTheEdge(*view.conversation()), "");
        EXPECT_EQ(blankBelow(*view.conversation()), 0) << "the newest entry ends the scrolled column";
        if (pictures) view.grab().save(QString::fromStdString(std::string(pictures) + "/streaming-" + std::to_string(width) + ".png"));

        release = true;
        ASSERT_TRUE(pump([&] { return run->report.get().has_value(); })) << "the answer ends\n" << story();
        settle(side);
        EXPECT_NE(run->answerText().find("That is all."), std::string::npos) << story();
        EXPECT_EQ(view.composer()->sendOrStop()->objectName(), QStringLiteral("ai-send")) << "Stop turns back to Send by itself";
        EXPECT_EQ(cutAtTheEdge(*view.conversation()), "");
        EXPECT_EQ(blankBelow(*view.conversation()), 0);
        if (pictures) view.grab().save(QString::fromStdString(std::string(pictures) + "/answered-" + std::to_string(width) + ".png"));
    }
}

namespace {

// The model helpers this process runs now (children of ours named after the helper's program).
std::vector<int> helperChildren() {
    std::vector<int> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: comm may hold spaces, so read from its closing parenthesis.
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid() && state != "Z" && line.substr(open + 1, close - open - 1).starts_with("zelk-mlx-runne"))
            pids.push_back(std::stoi(name));
    }
    return pids;
}

}  // namespace

// The assistant pane, the sidebar and the model manager are views of one local runtime: they list the
// same installed models, and the pane's answer and the sidebar's answer come from one helper process.
TEST(AISidebarEndToEnd, ThePaneTheSidebarAndTheModelManagerShareOneRuntime) {
    testApp();
    Window w;
    auto env = DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
    env.center = w.center;
    env.mainQueue = &w.queue;
    env.runner.executable = ZELK_MLX_RUNNER_EXE;
    auto ai = DiduzAIHost::AIServices::make(std::move(env));
    LocalModelRuntimeTest::installTiny(ai->local->store(), "tiny-one", 7);
    LocalModelRuntimeTest::installTiny(ai->local->store(), "tiny-two", 11);
    const std::set<std::string> installed = {"tiny-one", "tiny-two"};
    ai->host->update([](DiduzAIHost::AIHostSettings& s) { s.privacyMode = DiduzAgent::AgentPrivacyMode::localOnly; });
    // The sidebar asks the on-device model, which the pane uses too: the smallest installed local model.
    ai->settings->setDefaultModel(DiduzAIHost::AppleFoundationChatProvider::ref());

    // As the application starts: the sidebar, the model manager and the pane over the same root (the pane
    // asks the on-device model's backend, as the application's pane factory does).
    Sidebar side(w, *ai);
    const auto& sidebar = side.model;
    AIModelsUI::installViews();
    AIModelsUI::AIModelsFeature::registerFeature(w.workspace, [&ai] { return ai; });
    DiduzIntelligence::Intelligence pane(ai->onDeviceBackend, "en_US", DiduzCore::FunctionRegistry::standard());
    QWidget host;
    host.resize(1100, 900);
    auto managerPane = AIModelsUI::AIModelsFeature::makePane(*w.session);
    auto* manager = dynamic_cast<AIModelsUI::ModelManagerView*>(static_cast<DiduzUI::WidgetPaneView*>(managerPane.get())->adopt(&host));
    ASSERT_NE(manager, nullptr);
    host.show();
    auto pump = [&](const std::function<bool()>& done) { return side.pump(done); };
    ASSERT_TRUE(pump([&] { return manager->model()->isIdle() && !sidebar->isLoadingModels.get(); }));

    std::set<std::string> inManager, inSidebar;
    for (const auto& e : manager->model()->installed())
        if (e.isInstalled()) inManager.insert(e.card.id);
    for (const auto& c : sidebar->choices.get().local)
        if (c.descriptor.info.ref.provider == HalyxCore::ProviderKind::mlx) inSidebar.insert(c.descriptor.info.ref.modelID);
    EXPECT_EQ(inManager, installed);
    EXPECT_EQ(inSidebar, installed);
    const auto availability = pane.availability();
    EXPECT_TRUE(availability.isAvailable()) << (availability.reason() ? availability.reason()->explanation() : "");

    // The pane answers through the helper...
    auto stream = pane.explainStatistics({{"n", "mean"}, {"4", "2.5"}}, "descriptive");
    std::string explained;
    EXPECT_NO_THROW(explained = stream->last());
    EXPECT_FALSE(explained.empty());
    const auto first = helperChildren();
    ASSERT_EQ(first.size(), 1u) << "the pane's answer came from a helper of this process";

    // ...and the sidebar's question of the on-device model reaches the same one.
    sidebar->submit("What does SUM do?");
    std::shared_ptr<AI::ChatAnswer> answer;
    ASSERT_TRUE(pump([&] {
        for (const auto& item : sidebar->items.get())
            if (const auto* a = item.as<AI::ConversationItem::Assistant>()) answer = a->answer;
        return answer && !answer->isStreaming.get();
    })) << [&] {
        std::string text = "selected: " + (sidebar->selectedModel.get() ? sidebar->selectedModel.get()->id() : std::string("none")) + "\n";
        for (const auto& item : sidebar->items.get())
            if (const auto* n = item.as<AI::ConversationItem::Notice>()) text += "notice: " + n->text + "\n";
        for (const auto& run : sidebar->runs())
            for (const auto& row : run->timeline.get()) text += "run: " + row.title + ": " + row.detail + "\n";
        return text;
    }();
    EXPECT_EQ(answer->error.get(), std::nullopt);
    EXPECT_EQ(helperChildren(), first) << "one helper process serves the whole application";
    EXPECT_EQ(ai->local->client().state().pid, first.front());
}
