// The assistant pane read by a client of the accessibility bus (AT-SPI) as a screen reader reads it: its
// title, the headers of model output and engine facts and the Markdown headings are headings named by
// everything they say; every card is a group with a name of its own whose parts stay reachable inside it;
// the availability banner offers nothing to press; the Python code box shows no scroll bar. Run under Xvfb
// with a session bus of its own, where the accessibility bus is started.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QVBoxLayout>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/tests/support/ScriptedBackend.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "DiduzUI/Views/tests/AccessibilityBusCaller.hpp"
#include "FeatureIntelligence/Views/AssistantPanel.hpp"
#include "FeatureIntelligence/Views/Cards.hpp"

namespace fs = std::filesystem;
using namespace FeatureIntelligence;
using namespace FeatureIntelligence::Views;
namespace DI = DiduzIntelligence;
using DI::Testing::ScriptedBackend;
using DI::Testing::Step;

namespace {

constexpr auto kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

using DiduzUITest::busPath;
using DiduzUITest::spinUntil;

using Element = DiduzUITest::BusElement;

// The bus client, with the walk a screen reader makes.
struct Caller : DiduzUITest::BusCaller {
    // The elements under `path`, shown or not, depth first, in the order a screen reader walks them.
    std::vector<Element> walkAll(const QString& path) {
        std::vector<Element> out;
        for (const QString& child : children(path)) {
            out.push_back({child, role(child), name(child), {}, showing(child)});
            for (auto& e : walkAll(child)) out.push_back(std::move(e));
        }
        return out;
    }
};

std::string described(const std::vector<Element>& all) {
    std::string out;
    for (const auto& e : all)
        if (!e.name.isEmpty()) out += "[" + e.role.toStdString() + "] " + e.name.toStdString() + " | ";
    return out;
}

class AssistantBus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !fs::exists(kBusLauncher)) return;
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        launcher_ = std::make_unique<QProcess>();
        launcher_->start(kBusLauncher, {"--launch-immediately"});
        if (!launcher_->waitForStarted(20'000)) return;
        static int argc = 1;
        static char name[] = "FeatureIntelligenceViews_AssistantBusTests";
        static char* argv[] = {name, nullptr};
        // The window system's platform: only it brings the accessibility bridge.
        qputenv("QT_QPA_PLATFORM", "xcb");
        qt_ = std::make_unique<QApplication>(argc, argv);
        QAccessible::isActive();
        spinUntil([] { return QDBusConnection(QStringLiteral("a11y")).isConnected(); });
        DiduzEngine::bootstrap();
    }
    static void TearDownTestSuite() {
        qt_.reset();
        if (launcher_) {
            launcher_->terminate();
            launcher_->waitForFinished(10'000);
        }
        launcher_.reset();
    }
    void SetUp() override {
        if (!qt_)
            GTEST_SKIP() << "no session bus, no accessibility bus launcher (at-spi2-core) or no display";
        if (!QDBusConnection(QStringLiteral("a11y")).isConnected())
            GTEST_SKIP() << "the accessibility bus did not come up";
    }

    // Shows `w` as a window of its own and waits until the bus lists it.
    static void showOnTheBus(QWidget& w, Caller& caller) {
        w.resize(420, 1000);
        w.show();
        ASSERT_TRUE(spinUntil([&] { return !caller.children(busPath(&w)).isEmpty(); })) << "not on the bus";
    }

    static std::unique_ptr<QProcess> launcher_;
    static std::unique_ptr<QApplication> qt_;
};
std::unique_ptr<QProcess> AssistantBus::launcher_;
std::unique_ptr<QApplication> AssistantBus::qt_;

// A window's assistant pane over a small sheet, its engine answering from a script.
struct Pane : DiduzUITest::SessionFixture {
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<AssistantModel> model;
    std::unique_ptr<AssistantPanel> panel;

    Pane() : SessionFixture({"Data"}) {
        put("A1", "Region");
        put("B1", "Sales");
        for (int i = 0; i < 4; ++i) put("B" + std::to_string(i + 2), std::to_string(10 * (i + 1)));
        put("B7", "=SUM(B2:B5)");
        session->recalculateAndWait(false);
        model = std::make_shared<AssistantModel>(
            std::make_shared<DI::Intelligence>(backend, "en_US", DiduzCore::FunctionRegistry::standard()));
        panel = std::make_unique<AssistantPanel>(model, *session);
    }
    bool until(const std::function<bool()>& done) {
        return spinUntil(done, [this] {
            main.processPending();
            panel->sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
};

// The pane's title, the header of the answer with its badge, the Markdown headings of the answer and the
// header of the evaluation steps with its badge: each one heading, named by all it says, and none of them
// read a second time as a plain text.
TEST_F(AssistantBus, TheTitleHeadersAndMarkdownHeadingsAreHeadings) {
    Pane p;
    Caller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(*p.panel, caller);
    ASSERT_TRUE(p.until([&] { return p.model->availability.get().has_value(); }));
    p.session->select(p.range("B7"), p.cell("B7"));
    p.panel->taskPicker()->setCurrentIndex(0);
    ASSERT_TRUE(p.until([&] { return p.model->formula.get().has_value(); }));
    p.backend->script(Step::answer("# Title\n## Sub\nText."));
    p.model->run(*p.session);
    ASSERT_TRUE(p.until([&] { return p.model->phase.get() == AssistantPhase::finished(); }));
    QCoreApplication::processEvents();

    const auto all = caller.walkAll(busPath(p.panel.get()));
    for (const QString& heading :
         {QStringLiteral("Zelk Intelligence"), QStringLiteral("Task"),
          QStringLiteral("Explain This Formula, On-device AI"), QStringLiteral("Title"),
          QStringLiteral("Sub"), QStringLiteral("Evaluation steps, Computed \u00B7 not AI")}) {
        const auto named = std::count_if(all.begin(), all.end(), [&](const Element& e) {
            return e.role == "heading" && e.name == heading;
        });
        EXPECT_EQ(named, 1) << heading.toStdString() << " in " << described(all);
    }
    for (const QString& text :
         {QStringLiteral("Zelk Intelligence"), QStringLiteral("Explain This Formula"),
          QStringLiteral("Title"), QStringLiteral("Sub"), QStringLiteral("Evaluation steps")}) {
        const bool plain = std::any_of(all.begin(), all.end(), [&](const Element& e) {
            return (e.role == "label" || e.role == "filler") && e.name == text;
        });
        EXPECT_FALSE(plain) << text.toStdString() << " is also read as a plain text: " << described(all);
    }
    EXPECT_TRUE(std::none_of(all.begin(), all.end(),
                             [](const Element& e) { return e.role == "heading" && e.name == "Text."; }));
}

// Every card is a group named by its title and key facts (a card read as one says all it shows), and what
// it holds is still reached inside it; the banner holds nothing to press.
TEST_F(AssistantBus, EveryCardIsANamedGroupWhosePartsStayReachable) {
    Pane p;
    Caller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    showOnTheBus(*p.panel, caller);
    // An answer with a number the engine did not compute brings the number check's card.
    ASSERT_TRUE(p.until([&] { return p.model->availability.get().has_value(); }));
    p.session->select(p.range("B7"), p.cell("B7"));
    p.panel->taskPicker()->setCurrentIndex(0);
    ASSERT_TRUE(p.until([&] { return p.model->formula.get().has_value(); }));
    p.backend->script(Step::answer("The sum is 100, not 250."));
    p.model->run(*p.session);
    ASSERT_TRUE(p.until([&] { return p.model->phase.get() == AssistantPhase::finished(); }));

    QWidget page;
    auto* column = new QVBoxLayout(&page);
    DI::FormulaSuggestion formula;
    formula.id = 0;
    formula.rawText = "=1+1";
    formula.validation.status = DI::FormulaValidation::Status::valid;
    formula.validation.formula = "=1+1";
    formula.validation.preview = "2";
    column->addWidget(formulaSuggestionCard(formula, "D2", std::nullopt, {}, {}, &page));
    column->addWidget(chartSuggestionCard(
        {4, DI::ChartKind::column, "Sales by region", "Region", {"Sales"}, "Compares regions."}, &page));
    column->addWidget(planView({{1, DI::PlanOperation::rename, {"A"}, {"B"}, "", {"B exists."}}}, {}, &page));
    column->addWidget(pythonSuggestionView({"print('" + std::string(400, 'a') + "')",
                                            "",
                                            DI::PythonSuggestion::SyntaxCheck::skipped("No Python found."),
                                            {}},
                                           {}, {}, &page));
    column->addWidget(reviewView({"", {{"F1", 2, "Why.", "Fix."}}, {}, 1, 1},
                                 {{"F1", "Error value", "error", "Data!B2", "", "", ""}}, &page));
    column->addWidget(errorCard(DI::IntelligenceError::rateLimited(), &page));
    column->addWidget(availabilityBanner(
        DI::IntelligenceAvailability::unavailable(DI::UnavailableReason::Kind::modelNotReady), std::nullopt,
        &page));
    column->addWidget(
        availabilityBanner(DI::IntelligenceAvailability::available("Tiny 1B"), std::nullopt, &page));
    showOnTheBus(page, caller);

    const struct {
        QWidget* root;
        const char* id;
        QString name;
        QString inside;  // the name of one of its parts
    } cards[] = {
        {&page, "suggestion-card-0", "Valid, =1+1, Engine result in D2, 2", "Insert in D2"},
        {&page, "chart-card-4",
         "Column chart, Sales by region, X Region, Y Sales, Compares regions., Columns verified",
         "Columns verified"},
        {&page, "plan-step-1", "1, Rename column, A \u2192 B, B exists.", "B exists."},
        {&page, "python-card", "Suggested Python code, Syntax not checked, Not run, No Python found.",
         "Open in Python Studio"},
        {&page, "review-item-2", "2, Error value \u00B7 Data!B2, Why., Fix.", "Why."},
        {&page, "assistant-error-rateLimited",
         "The request failed, The on-device model is busy. Try again in a moment., Nothing was changed in "
         "the workbook.",
         "Nothing was changed in the workbook."},
        {&page, "assistant-availability-modelNotReady", "",
         "The rest of Zelk Vedur is not affected. Facts computed by the engine are still shown below."},
        {&page, "assistant-availability-available", "On-device model available, Tiny 1B", "Tiny 1B"},
        {p.panel.get(), "assistant-numbers-unverified",
         "Unverified numbers, 250, These numbers were written by the model and do not match any value "
         "computed by the engine.",
         "250"},
    };
    for (const auto& c : cards) {
        auto* card = c.root->findChild<QWidget*>(c.id);
        ASSERT_TRUE(card) << c.id;
        const QString path = busPath(card);
        EXPECT_EQ(caller.role(path), "panel") << c.id;
        const QString name = caller.name(path);
        if (c.name.isEmpty())
            EXPECT_FALSE(name.isEmpty()) << c.id;
        else
            EXPECT_EQ(name, c.name) << c.id;
        const auto parts = caller.walkAll(path);
        EXPECT_TRUE(
            std::any_of(parts.begin(), parts.end(), [&](const Element& e) { return e.name == c.inside; }))
            << c.id << " holds " << described(parts);
    }
    const auto banner =
        caller.walkAll(busPath(page.findChild<QWidget*>("assistant-availability-modelNotReady")));
    EXPECT_TRUE(std::none_of(banner.begin(), banner.end(), [](const Element& e) {
        return e.role == "push button";
    })) << described(banner);
    // The available banner's privacy line is one element read by what it says, as the footer of an answer is.
    const struct {
        QWidget* root;
        const char* id;
        QString name;
    } lines[] = {
        {&page, "assistant-on-device-badge",
         QStringLiteral("Runs on this computer \u00B7 nothing leaves the device")},
        {p.panel.get(), "assistant-generated-footer",
         QStringLiteral("Generated on device \u2014 verify before relying on it")},
    };
    for (const auto& l : lines) {
        auto* line = l.root->findChild<QWidget*>(l.id);
        ASSERT_TRUE(line) << l.id;
        EXPECT_EQ(caller.name(busPath(line)), l.name) << l.id;
    }
    // The code box scrolls sideways without a scroll bar a screen reader would meet.
    const auto code = caller.walkAll(busPath(page.findChild<QWidget*>("python-code")));
    EXPECT_TRUE(std::none_of(code.begin(), code.end(), [](const Element& e) {
        return e.role == "scroll bar" && e.showing;
    })) << described(code);
}

}  // namespace
