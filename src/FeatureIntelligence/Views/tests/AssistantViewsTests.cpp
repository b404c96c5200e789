// The assistant's widgets under Qt's offscreen platform: the cards with their states and actions, the
// banner, text that a model wrote shown as plain text, the Markdown view's links, and the panel through a
// run against a scripted backend (progress, answer, number check, error card, stop, insert).

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <thread>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/tests/support/ScriptedBackend.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/SelectableText.hpp"
#include "DiduzUI/Views/WheelPolicy.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureIntelligence/IntelligenceFeature.hpp"
#include "FeatureIntelligence/Views/AssistantPanel.hpp"
#include "FeatureIntelligence/Views/Cards.hpp"
#include "FeatureIntelligence/Views/Components.hpp"

using namespace FeatureIntelligence;
using namespace FeatureIntelligence::Views;
namespace DI = DiduzIntelligence;
using DI::Testing::ScriptedBackend;
using DI::Testing::Step;
using DiduzUITest::app;

namespace {

template <class W = QWidget>
W* find(QWidget* root, const char* name) {
    // Not one that was hidden on purpose (a part just built is shown on the next event-loop turn).
    for (auto* w : root->findChildren<W*>(QString::fromUtf8(name)))
        if (!w->isHidden() || !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return w;
    return nullptr;
}

std::vector<QString> texts(QWidget* root) {
    std::vector<QString> out;
    for (auto* l : root->findChildren<QLabel*>()) out.push_back(l->text());
    for (auto* t : root->findChildren<QTextEdit*>()) out.push_back(t->toPlainText());
    return out;
}

// The first word of a wrapping label, between spaces or break points, that is wider than the label's
// text can be (in its font, a bold label's in bold): it is drawn past the label's edge, cut off.
std::string wordPastEdge(const QLabel& l) {
    QString text = l.text();
    if (l.textFormat() == Qt::RichText || Qt::mightBeRichText(text)) {
        QTextDocument d;
        d.setHtml(text);
        text = d.toPlainText();
    }
    QFont f = l.font();
    if (l.text().contains("<b>")) f.setBold(true);
    const QFontMetrics fm(f);
    const int room = l.contentsRect().width();
    // The words are the runs between the places where the text layout may break a line.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (qsizetype from = 0; from < text.size();) {
        breaks.setPosition(from);
        qsizetype to = breaks.toNextBoundary();
        if (to <= from) to = text.size();
        const QString word = DiduzUI::withoutBreakPoints(text.mid(from, to - from)).trimmed();
        from = to;
        if (fm.horizontalAdvance(word) > room + 1)
            return "\"" + word.toStdString() + "\" needs " + std::to_string(fm.horizontalAdvance(word)) + " px, has " +
                   std::to_string(room);
    }
    return "";
}

// What a mini table's columns need to show their longest words whole with 3 px of padding at each
// side of a cell and a pixel for the text layout: every visible cell's words in its own font, by column.
int longestWordsNeed(const MiniTable& table) {
    std::map<int, int> longest;  // by the column's left edge
    for (auto* l : table.findChildren<QLabel*>()) {
        if (!l->isVisible()) continue;
        const QFontMetrics fm(l->font());
        int& column = longest[l->x()];
        for (const QString& word : DiduzUI::withoutBreakPoints(l->text()).split(' ', Qt::SkipEmptyParts))
            column = std::max(column, fm.horizontalAdvance(word));
    }
    int need = 0;
    for (const auto& [x, word] : longest) need += word + 2 * 3 + 1;
    return need;
}

// The words of a label that are drawn broken, each as it is cut ("Miss|ing").
std::vector<std::string> brokenWords(const QLabel& l) {
    std::vector<std::string> out;
    for (QString word : l.text().split(' ', Qt::SkipEmptyParts))
        if (word.contains(QChar(DiduzUI::breakPoint)))
            out.push_back(word.replace(QChar(DiduzUI::breakPoint), '|').toStdString());
    return out;
}

bool shows(QWidget* root, const QString& text) {
    const auto all = texts(root);
    return std::find(all.begin(), all.end(), text) != all.end();
}

DI::FormulaSuggestion suggestion(bool valid) {
    DI::FormulaSuggestion s;
    s.id = 3;
    s.rawText = "=SUMM(B2:B5)";
    s.explanation = "<a href=\"javascript:x\">Adds</a> the <b>sales</b>.";
    s.validation.status = valid ? DI::FormulaValidation::Status::valid : DI::FormulaValidation::Status::invalid;
    if (valid) {
        s.validation.formula = "=SUM(B2:B5)";
        s.validation.preview = "100";
    } else {
        s.validation.failedStage = DI::FormulaValidation::Stage::functions;
        s.validation.reason = "SUMM is not a function.";
    }
    return s;
}

TEST(AssistantCards, FormulaCardStatesAndActions) {
    app();
    int inserts = 0, copies = 0;
    std::unique_ptr<QWidget> invalid(formulaSuggestionCard(suggestion(false), "B7", std::nullopt, [&] { ++inserts; }, [&] { ++copies; }));
    auto* insert = find<QPushButton>(invalid.get(), "suggestion-insert-3");
    ASSERT_TRUE(insert);
    EXPECT_FALSE(insert->isEnabled());
    EXPECT_EQ(insert->toolTip(), "Only formulas that pass validation can be inserted.");
    EXPECT_TRUE(shows(invalid.get(), "Function problem"));
    EXPECT_TRUE(shows(invalid.get(), "SUMM is not a function."));
    EXPECT_TRUE(shows(invalid.get(), "=SUMM(B2:B5)"));
    EXPECT_FALSE(find(invalid.get(), "suggestion-preview-3"));
    QTest::mouseClick(find<QPushButton>(invalid.get(), "suggestion-copy-3"), Qt::LeftButton);
    EXPECT_EQ(copies, 1);

    std::unique_ptr<QWidget> valid(formulaSuggestionCard(suggestion(true), "B7", std::string("100.00"), [&] { ++inserts; }, {}));
    insert = find<QPushButton>(valid.get(), "suggestion-insert-3");
    EXPECT_TRUE(insert->isEnabled());
    EXPECT_EQ(insert->text(), "Insert in B7");
    EXPECT_EQ(find<QLabel>(valid.get(), "suggestion-result")->text(), "100.00") << "the card's preview wins";
    EXPECT_TRUE(shows(valid.get(), "=SUM(B2:B5)"));
    QTest::mouseClick(insert, Qt::LeftButton);
    EXPECT_EQ(inserts, 1);
    // A model's markup is shown as it was written, never rendered.
    for (auto* l : valid->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shows(valid.get(), QString::fromStdString(suggestion(true).explanation)));
}

TEST(AssistantCards, PythonReviewPlanAndChart) {
    app();
    DI::PythonSuggestion p{"x = 1\nprint(x" + std::string(300, ' ') + ")", "", DI::PythonSuggestion::SyntaxCheck::failed("line 2: '(' was never closed"),
                           {"plot", "show"}};
    int opened = 0;
    std::unique_ptr<QWidget> py(pythonSuggestionView(p, [&] { ++opened; }, {}));
    EXPECT_TRUE(shows(py.get(), "line 2: '(' was never closed"));
    EXPECT_TRUE(shows(py.get(), "Not part of the zelk API: plot, show"));
    auto* open = find<QPushButton>(py.get(), "python-open");
    EXPECT_TRUE(open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    const auto badges = py->findChildren<StatusBadge*>();
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->spec().text, "Syntax error");
    EXPECT_EQ(badges[1]->spec().text, "Not run");

    DI::ErrorReview review{"", {{"F2", 2, "", ""}, {"F9", 1, "Why.", "Fix."}}, {"a", "b", "c"}, 12, 20};
    const std::vector<DI::AuditFindingSummary> findings{{"F2", "Error value", "error", "Data!B2", "", "", ""},
                                                        {"F2", "Second", "info", "X", "", "", ""}};
    std::unique_ptr<QWidget> rv(reviewView(review, findings));
    EXPECT_TRUE(shows(rv.get(), "Error value \u00B7 Data!B2"));
    EXPECT_TRUE(shows(rv.get(), "F9"));
    EXPECT_TRUE(find(rv.get(), "review-item-2"));
    EXPECT_TRUE(shows(rv.get(), "3 item(s) were discarded because they did not match an auditor finding."));
    EXPECT_TRUE(shows(rv.get(), "The model was given the first 12 of 20 findings."));

    int copied = 0;
    std::unique_ptr<QWidget> plan(planView({{1, DI::PlanOperation::rename, {"A", "B"}, {"C"}, "", {"one", "two"}},
                                            {2, DI::PlanOperation::sort, {}, {}, "", {}}},
                                           [&] { ++copied; }));
    EXPECT_TRUE(static_cast<PanelCard*>(find(plan.get(), "plan-step-1"))->tint());
    EXPECT_FALSE(static_cast<PanelCard*>(find(plan.get(), "plan-step-2"))->tint());
    EXPECT_TRUE(shows(plan.get(), "A, B \u2192 C"));
    QTest::mouseClick(find<QPushButton>(plan.get(), "plan-copy"), Qt::LeftButton);
    EXPECT_EQ(copied, 1);

    std::unique_ptr<QWidget> chart(chartSuggestionCard({4, DI::ChartKind::stackedColumn, "", std::nullopt, {"Q1", "Q2", "Q3"}, ""}));
    EXPECT_TRUE(shows(chart.get(), "Stacked column chart"));
    EXPECT_TRUE(shows(chart.get(), "Q1, Q2, Q3"));
    EXPECT_FALSE(shows(chart.get(), "X"));
}

// A line wider than the code box scrolls sideways, by a sideways wheel and by the arrow keys, with no
// scroll bar drawn; the box is as tall as the script's lines.
TEST(AssistantCards, ThePythonCodeBoxScrollsSidewaysWithoutAScrollBar) {
    app();
    DI::PythonSuggestion p{"import zelk\nx = '" + std::string(400, 'a') + "'\nprint(x)",
                           "",
                           DI::PythonSuggestion::SyntaxCheck::passed("python3"),
                           {}};
    // The card in a pane of a window that scrolls up and down, as the assistant's does.
    QWidget window;
    auto* windowColumn = new QVBoxLayout(&window);
    auto& pane = *new QScrollArea(&window);
    windowColumn->addWidget(&pane);
    pane.setWidgetResizable(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(pythonSuggestionView(p, {}, {}, page));
    column->addSpacing(1000);
    pane.setWidget(page);
    window.resize(320, 400);
    window.show();
    ASSERT_TRUE(DiduzUITest::settled());
    auto* code = page->findChild<QScrollArea*>("python-code");
    ASSERT_TRUE(code);
    QScrollBar* sideways = code->horizontalScrollBar();
    QScrollBar* down = pane.verticalScrollBar();
    ASSERT_GT(down->maximum(), 0);
    EXPECT_GT(sideways->maximum(), 0) << "the long line is wider than the box";
    EXPECT_FALSE(sideways->isVisible());
    EXPECT_EQ(code->height(), code->widget()->sizeHint().height()) << "no room kept for a bar";

    // The window's wheel rules are in force, as in the application. The text under the pointer leaves the
    // wheel to the box; a turn the box leaves goes on to the pane.
    DiduzUI::installWheelPolicy(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();  // a wheel needs no focus
    const auto turn = [&](QPoint delta) {
        const QPointF at(20, 10);
        QWheelEvent wheel(at, code->viewport()->mapToGlobal(at), QPoint(), delta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(code->viewport(), &wheel);
        return wheel.isAccepted();
    };
    EXPECT_TRUE(turn(QPoint(-120, 0)));
    EXPECT_GT(sideways->value(), 0) << "a sideways wheel scrolls the code";
    EXPECT_EQ(down->value(), 0) << "and not the pane";
    sideways->setValue(0);
    // Turned down, the wheel moves the code along to its end and only then the pane; turned up, back.
    int before = 0;
    while (sideways->value() < sideways->maximum()) {
        EXPECT_TRUE(turn(QPoint(0, -120)));
        ASSERT_GT(sideways->value(), before) << "the wheel turned down scrolls the code sideways";
        before = sideways->value();
        EXPECT_EQ(down->value(), 0) << "the pane stays while the code moves";
    }
    EXPECT_FALSE(turn(QPoint(0, -120))) << "at the code's end the wheel is left to the pane";
    EXPECT_EQ(sideways->value(), sideways->maximum());
    EXPECT_TRUE(turn(QPoint(0, 120)));
    EXPECT_LT(sideways->value(), sideways->maximum()) << "turned up, the wheel brings the code back";

    sideways->setValue(0);
    code->setFocus();
    QTest::keyClick(code, Qt::Key_Right);
    EXPECT_GT(sideways->value(), 0) << "the arrow key scrolls the code";
}

TEST(AssistantCards, BannerStates) {
    app();
    using DI::IntelligenceAvailability;
    using DI::UnavailableReason;
    std::unique_ptr<QWidget> checking(availabilityBanner(
        std::nullopt, DI::AnswerLanguage{DI::AnswerLanguage::Kind::englishFallback, "fr"}));
    EXPECT_EQ(checking->objectName(), "assistant-availability-checking");
    std::unique_ptr<QWidget> fallback(
        availabilityBanner(IntelligenceAvailability::available("Tiny 1B"),
                           DI::AnswerLanguage{DI::AnswerLanguage::Kind::englishFallback, "fr"}));
    EXPECT_TRUE(find(fallback.get(), "assistant-language-note"));
    EXPECT_TRUE(shows(fallback.get(), "Tiny 1B"));
    std::unique_ptr<QWidget> none(availabilityBanner(
        IntelligenceAvailability::unavailable(UnavailableReason::Kind::modelNotReady), std::nullopt));
    EXPECT_EQ(none->objectName(), "assistant-availability-modelNotReady");
    EXPECT_TRUE(shows(none.get(), "Install a local model in the Model Manager."));
    std::unique_ptr<QWidget> device(availabilityBanner(
        IntelligenceAvailability::unavailable(UnavailableReason::Kind::deviceNotEligible), std::nullopt));
    EXPECT_EQ(device->findChildren<QLabel*>().size(), 4) << "the title row's symbol and text, the explanation, the closing note";
    // The banner informs and offers nothing to press, whatever the reason (its guidance may name the Model
    // Manager, which the menus open).
    for (auto kind :
         {UnavailableReason::Kind::other, UnavailableReason::Kind::osTooOld,
          UnavailableReason::Kind::deviceNotEligible, UnavailableReason::Kind::appleIntelligenceNotEnabled,
          UnavailableReason::Kind::modelNotReady, UnavailableReason::Kind::frameworkMissing}) {
        std::unique_ptr<QWidget> banner(
            availabilityBanner(IntelligenceAvailability::unavailable(kind), std::nullopt));
        EXPECT_TRUE(banner->findChildren<QAbstractButton*>().isEmpty()) << banner->objectName().toStdString();
    }
    EXPECT_TRUE(fallback->findChildren<QAbstractButton*>().isEmpty());
}

TEST(AssistantCards, MarkdownEscapesTextAndOpensOnlyWebLinks) {
    app();
    std::vector<QString> opened;
    auto saved = MarkdownView::linkOpener();
    MarkdownView::linkOpener() = [&](const QString& url) { opened.push_back(url); };
    MarkdownView view("See [docs](https://zelk.example/d) and <b>[x](javascript:alert(1))</b>\n\n| a | b |\n|---|---|\n| 1 | 2 |");
    const auto labels = view.findChildren<QLabel*>();
    ASSERT_FALSE(labels.empty());
    QLabel* paragraph = labels.front();
    EXPECT_EQ(paragraph->text(), "See docs (<a href=\"https://zelk.example/d\">https://zelk.example/d</a>) and &lt;b&gt;x&lt;/b&gt;");
    Q_EMIT paragraph->linkActivated("javascript:alert(1)");
    Q_EMIT paragraph->linkActivated("https://zelk.example/d");
    EXPECT_EQ(opened, std::vector<QString>{"https://zelk.example/d"});
    auto* table = view.findChild<MiniTable*>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->cellText(1, 1), "2");
    MarkdownView::linkOpener() = saved;
    MiniTable ragged({{"a"}, {"b", "c", "d"}, {"e", "f"}}, 0);
    EXPECT_EQ(ragged.columnCount(), 3);
    EXPECT_EQ(ragged.cellText(0, 2), "");
}

// A long run is drawn with break points so that it wraps in a narrow pane, but what the user copies, by
// key, by the context menu or by selecting (for a middle-click paste), is the answer as written.
// A screen reader hears an answer's words as written: the break points drawn into a long run are no part
// of a block's name, whether the block has been laid out at a width yet or not, and at every width after.
TEST(AssistantCards, AnAnswersBlocksAreNamedWithoutBreakPoints) {
    app();
    const QString call = "zelk.active_sheet_with_a_long_name_that_cannot_wrap()";
    MarkdownView view(("Call " + call + " first.").toStdString());
    auto* paragraph = view.findChild<QLabel*>();
    ASSERT_TRUE(paragraph);
    const auto name = [&] {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(paragraph);
        return element ? element->text(QAccessible::Name) : QString();
    };
    EXPECT_FALSE(name().contains(QChar(0x200B))) << "before layout: " << name().toStdString();
    for (int width : {200, 120, 480}) {
        view.resize(width, 400);
        view.show();
        QApplication::processEvents();
        EXPECT_FALSE(name().contains(QChar(0x200B))) << "at " << width << ": " << name().toStdString();
        EXPECT_TRUE(name().contains(call)) << name().toStdString();
    }
}

TEST(AssistantCards, CopiedAnswerTextHasNoBreakPoints) {
    app();
    const QString address = "https://zelk.example/reports/2026/e3b0c44298fc1c149afbf4c8996fb924.html";
    MarkdownView view(("Read " + address + " first.").toStdString());
    view.resize(200, 400);
    view.show();
    auto* paragraph = view.findChild<QLabel*>();
    ASSERT_TRUE(paragraph);
    EXPECT_TRUE(paragraph->text().contains(QChar(0x200B))) << "drawn with its break points";
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString written = "Read " + address + " first.";
    paragraph->setFocus();

    clipboard->clear();
    QTest::keyClick(paragraph, Qt::Key_A, Qt::ControlModifier);
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), written);
    }
    QTest::keyClick(paragraph, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), written);

    clipboard->clear();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), paragraph->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(paragraph, &menuEvent);
    auto menus = paragraph->findChildren<QMenu*>();
    ASSERT_FALSE(menus.empty());
    std::map<QString, QAction*> actions;
    for (QAction* a : menus.back()->actions()) actions[a->objectName()] = a;
    ASSERT_TRUE(actions.count("edit-copy") && actions.count("select-all"));
    paragraph->setSelection(0, 0);
    actions["select-all"]->trigger();
    EXPECT_TRUE(paragraph->hasSelectedText());
    actions["edit-copy"]->trigger();
    EXPECT_EQ(clipboard->text(), written);
    menus.back()->close();
}

// A drag from one block of an answer into another, down or up, selects across them, as the pointer goes
// (the label pressed keeps the pointer, as during a drag on the desktop): Copy copies the end of the first,
// the blocks between (a table whole, its cells apart by tabs) and the start of the last; a new press starts
// a new selection.
TEST(AssistantCards, ADragAcrossBlocksSelectsAndCopiesThemAll) {
    app();
    struct Case {
        const char* what;
        std::string markdown;
        bool upwards;
        QString copied;
    } cases[] = {
        {"two paragraphs, down", "Alpha first paragraph here.\n\nOmega second paragraph there.", false,
         "Alpha first paragraph here.\n\nOmega second paragraph there."},
        {"two paragraphs, up", "Alpha first paragraph here.\n\nOmega second paragraph there.", true,
         "Alpha first paragraph here.\n\nOmega second paragraph there."},
        {"a heading, bullets and a table between", "## Sales\n- North\n- South\n\n| Region | Sales |\n|---|---|\n| North | 10 |\n\nTotal **30**.", false,
         "Sales\n\nNorth\nSouth\n\nRegion\tSales\nNorth\t10\n\nTotal 30."},
    };
    for (const auto& c : cases) {
        MarkdownView view(c.markdown);
        view.resize(320, 500);
        view.show();
        ASSERT_TRUE(DiduzUITest::settled()) << c.what;
        std::vector<QLabel*> blocks;
        for (auto* l : view.findChildren<QLabel*>())
            if ((l->textInteractionFlags() & Qt::TextSelectableByMouse) && !qobject_cast<MiniTable*>(l->parentWidget())) blocks.push_back(l);
        ASSERT_GE(blocks.size(), 2u) << c.what;
        QLabel* first = blocks.front();
        QLabel* last = blocks.back();
        QLabel* pressed = c.upwards ? last : first;
        QLabel* reached = c.upwards ? first : last;
        const QPoint start = c.upwards ? QPoint(last->width() - 1, last->height() - 2) : QPoint(1, first->height() / 2);
        const QPoint end = c.upwards ? QPoint(1, 2) : QPoint(reached->width() - 1, reached->height() - 2);
        QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, start);
        // The moves go to the label pressed, as the desktop sends them while the button is held.
        const auto inPressed = [&](const QPoint& p) { return pressed->mapFromGlobal(reached->mapToGlobal(p)); };
        for (const QPoint at : {inPressed(QPoint(reached->width() / 2, reached->height() / 2)), inPressed(end)}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(pressed->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(pressed, &move);
        }
        QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, inPressed(end));
        EXPECT_EQ(view.selectedText().toStdString(), c.copied.toStdString()) << c.what;
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(pressed, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.copied.toStdString()) << c.what;

        // A click in one block alone leaves the others unselected.
        QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(1, first->height() / 2));
        EXPECT_TRUE(view.selectedText().isEmpty()) << c.what << ": " << view.selectedText().toStdString();
    }
}

// Holds the stream open after its first snapshot until the run is stopped.
class HoldingBackend : public ScriptedBackend {
  public:
    void stream(const std::string&, const std::string&, const DI::GenerationOptions&, const SnapshotSink& sink,
                const CancelCheck& cancelled) override {
        if (!first.empty()) sink(first);
        while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw DI::IntelligenceError::cancelled();
    }
    std::string first;
};

struct PanelFixture : DiduzUITest::SessionFixture {
    bool ready = (app(), DiduzEngine::bootstrap(), true);
    std::shared_ptr<ScriptedBackend> backend;
    std::shared_ptr<AssistantModel> model;
    std::unique_ptr<AssistantPanel> panel;

    explicit PanelFixture(std::shared_ptr<ScriptedBackend> b = std::make_shared<ScriptedBackend>())
        : SessionFixture({"Data"}), backend(std::move(b)) {
        put("A1", "Region");
        put("B1", "Sales");
        for (int i = 0; i < 4; ++i) put("B" + std::to_string(i + 2), std::to_string(10 * (i + 1)));
        put("B7", "=SUM(B2:B5)");
        session->recalculateAndWait(false);
        model = std::make_shared<AssistantModel>(
            std::make_shared<DI::Intelligence>(backend, "en_US", DiduzCore::FunctionRegistry::standard()));
        panel = std::make_unique<AssistantPanel>(model, *session);
        panel->resize(360, 900);
        panel->show();
    }
    bool until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            main.processPending();
            QApplication::processEvents();
            panel->sync();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST(AssistantPanel, ARunFromPickerToAnswer) {
    PanelFixture f;
    EXPECT_TRUE(find(f.panel.get(), "assistant-availability-checking"));
    EXPECT_FALSE(find(f.panel.get(), "assistant-blocker")) << "no blocker line before availability is known";
    ASSERT_TRUE(f.until([&] { return f.model->availability.get().has_value(); }));
    EXPECT_TRUE(find(f.panel.get(), "assistant-availability-available"));

    f.session->select(f.range("B7"), f.cell("B7"));
    f.panel->taskPicker()->setCurrentIndex(0);
    ASSERT_TRUE(f.until([&] { return f.model->formula.get().has_value(); }));
    EXPECT_EQ(f.panel->scopeText(), "Formula in B7 on Data");
    EXPECT_TRUE(find(f.panel->computedArea(), "assistant-computed-steps"));
    EXPECT_TRUE(f.panel->runButton()->isEnabled());
    EXPECT_FALSE(f.panel->requestField()->isVisible());

    f.backend->script(DI::Testing::Step{{"The sum", "The sum is 100, not 250."}, std::nullopt});
    QTest::mouseClick(f.panel->runButton(), Qt::LeftButton);
    ASSERT_TRUE(f.until([&] { return f.model->phase.get() == AssistantPhase::finished(); }));
    EXPECT_TRUE(find(f.panel->outputArea(), "assistant-answer"));
    EXPECT_TRUE(find(f.panel->outputArea(), "assistant-copy-answer"));
    EXPECT_TRUE(find(f.panel->outputArea(), "assistant-generated-footer"));
    auto* unverified = find<QLabel>(f.panel->outputArea(), "assistant-unverified-list");
    ASSERT_TRUE(unverified);
    EXPECT_EQ(unverified->text(), "250");

    // The disclosure shows what is shared.
    f.panel->disclosure()->click();
    EXPECT_TRUE(f.model->wantsContextPreview.get());
    auto* context = find<QPlainTextEdit>(f.panel.get(), "assistant-context-text");
    ASSERT_TRUE(context);
    EXPECT_NE(context->toPlainText().indexOf("SUM(B2:B5)"), -1);
}

// At the pane's narrowest width, an answer whose lines have no space to break at (a long number run, a
// web address, a long word) wraps inside the pane, the number check's card shows its sentence whole, and the
// run button shortens its text with an ellipsis.
TEST(AssistantPanel, AnAnswerWithoutSpacesAndTheNumberCheckWrapInsideTheNarrowPane) {
    PanelFixture f;
    f.panel->resize(240, 900);
    ASSERT_TRUE(f.until([&] { return f.model->availability.get().has_value(); }));
    f.session->select(f.range("B7"), f.cell("B7"));
    f.panel->taskPicker()->setCurrentIndex(0);
    ASSERT_TRUE(f.until([&] { return f.model->formula.get().has_value(); }));
    // A model may also write signs wider than letters with nothing to break at: replacement characters
    // for bytes that were not text, a rule of box-drawing signs.
    const std::string answer = "The sum is 100, not 25012345678901234567890123456789012345678901234567890.\n\n"
                               "See https://zelk.example/reports/quarterly/sales/by-region/with-a-very-long-path-and-no-spaces\n\n"
                               "- Supercalifragilisticexpialidocioustotalsacrossalltheregionsandmonths\n\n" +
                               QString(40, QChar(0xFFFD)).toStdString() + "\n\n**" + QString(30, QChar(0x2550)).toStdString() + "**";
    f.backend->script(DI::Testing::Step{{answer}, std::nullopt});
    QTest::mouseClick(f.panel->runButton(), Qt::LeftButton);
    ASSERT_TRUE(f.until([&] { return f.model->phase.get() == AssistantPhase::finished(); }));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    QWidget* const viewport = f.panel->viewport();
    const int paneRight = viewport->width();
    auto* answerView = find(f.panel->outputArea(), "assistant-answer");
    auto* card = find(f.panel->outputArea(), "assistant-numbers-unverified");
    ASSERT_TRUE(answerView);
    ASSERT_TRUE(card);
    for (QWidget* part : {answerView, card}) {
        const QRect inPane(part->mapTo(viewport, QPoint(0, 0)), part->size());
        EXPECT_LE(inPane.right(), paneRight) << part->objectName().toStdString() << " passes the pane's edge";
        for (auto* l : part->findChildren<QLabel*>()) {
            if (!l->isVisible()) continue;
            const QRect r(l->mapTo(viewport, QPoint(0, 0)), l->size());
            EXPECT_LE(r.right(), paneRight) << l->text().toStdString();
            if (l->wordWrap()) {
                EXPECT_GE(l->height(), l->heightForWidth(l->width())) << "cut short: " << l->text().toStdString();
                EXPECT_EQ(wordPastEdge(*l), "");
            }
        }
    }
    // The run button shortens its text rather than pass the pane's edge.
    const QRect run(f.panel->runButton()->mapTo(viewport, QPoint(0, 0)), f.panel->runButton()->size());
    EXPECT_LE(run.right(), paneRight);
    EXPECT_LE(f.panel->runButton()->minimumSizeHint().width(), run.width()) << "squeezed below its least width, its text is cut";
    // The card's sentence takes more than one line at this width, and is shown on all of them.
    QLabel* sentence = nullptr;
    for (auto* l : card->findChildren<QLabel*>())
        if (l->text().startsWith("These numbers were written")) sentence = l;
    ASSERT_TRUE(sentence);
    EXPECT_GT(sentence->height(), 2 * sentence->fontMetrics().height());
}

// The tables of facts the pane draws for a sales list as a user opens it (its total and average rows
// included), at the inspector's narrowest and default widths with the pane scrolling: the data profile,
// and the auditor's findings once the user runs it. Where a table's longest words fit, every word is
// whole; where they cannot, a word breaks into two pieces at most. The default width fits the profile's
// words, its titles and its names alike.
TEST(AssistantPanel, TheTablesOfFactsKeepTheirWordsAtTheInspectorsWidths) {
    PanelFixture f;
    const char* sales[][5] = {
        {"Region", "Product", "Units", "Price", "Revenue"},
        {"North", "Widget", "5", "2.5", "12.5"},
        {"South", "Gadget", "12", "4.75", "57"},
        {"East", "Gizmo", "19", "10", "190"},
        {"West", "Widget", "26", "2.5", "65"},
        {"North", "Gadget", "10", "4.75", "47.5"},
        {"South", "Gadget, large", "17", "10", "170"},
        {"East", "Widget", "24", "2.5", "60"},
        {"West", "Gadget", "8", "4.75", "38"},
        {"North", "Gizmo", "15", "10", "150"},
        {"South", "Widget", "22", "2.5", "55"},
        {"East", "Gadget", "6", "4.75", "28.5"},
        {"West", "Gizmo", "13", "10", "130"},
        {"North", "Widget", "20", "2.5", "50"},
        {"South", "Gadget", "27", "4.75", "128.25"},
        {"East", "Gizmo", "11", "10", "110"},
        {"West", "Widget", "18", "2.5", "45"},
        {"North", "Gadget", "25", "4.75", "118.75"},
        {"South", "Gizmo", "9", "10", "90"},
        {"Total", "", "=SUM(C2:C19)", "", "=SUM(E2:E19)"},
        {"Average", "", "=AVERAGE(C2:C19)", "=ROUND(AVERAGE(D2:D19),2)", "=IFERROR(E20/C20,0)"}};
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 5; ++c) f.put(std::string(1, char('A' + c)) + std::to_string(r + 1), sales[r][c]);
    // Beside the list, two formulas for the auditor to find.
    f.put("G2", "=C2*1.2");
    f.put("G3", "=1/0");
    f.session->recalculateAndWait(false);
    ASSERT_TRUE(f.until([&] { return f.model->availability.get().has_value(); }));
    const auto pick = [&](AssistantTask task) {
        f.panel->taskPicker()->setCurrentIndex(
            static_cast<int>(std::ranges::find(allTasks(), task) - allTasks().begin()));
    };
    struct Case {
        AssistantTask task;
        const char* cell;
        const char* table;
    };
    for (const Case& c : {Case{AssistantTask::describe, "A2", "assistant-computed-profile"},
                          Case{AssistantTask::review, "A1", "assistant-computed-findings"}}) {
        f.session->select(f.range(c.cell), f.cell(c.cell));
        pick(c.task);
        if (c.task == AssistantTask::review) {
            ASSERT_TRUE(f.until([&] { return find<QPushButton>(f.panel.get(), "assistant-run-auditor"); }));
            find<QPushButton>(f.panel.get(), "assistant-run-auditor")->click();
            ASSERT_TRUE(f.until([&] {
                return f.model->findings.get() && !f.model->findings.get()->empty() &&
                       !f.model->isAuditing.get();
            }));
        } else {
            ASSERT_TRUE(f.until([&] { return f.model->profile.get() && !f.model->isReadingContext.get(); }));
        }
        for (const int width : {240, 288}) {
            f.panel->resize(width, 400);
            ASSERT_TRUE(DiduzUITest::settled([&] {
                f.main.processPending();
                f.panel->sync();
            }));
            ASSERT_GT(f.panel->verticalScrollBar()->maximum(), 0) << "the pane scrolls, as in a window";
            auto* section = find(f.panel->computedArea(), c.table);
            ASSERT_TRUE(section) << c.table;
            auto* table = section->findChild<MiniTable*>();
            ASSERT_TRUE(table) << c.table;
            const QRect inPane(table->mapTo(f.panel->viewport(), QPoint(0, 0)), table->size());
            EXPECT_LE(inPane.right(), f.panel->viewport()->width()) << c.table << " at " << width;
            const bool fit = longestWordsNeed(*table) <= table->width();
            if (c.task == AssistantTask::describe && width == 288) {
                EXPECT_TRUE(fit) << "the profile's longest words fit the default inspector";
            }
            for (auto* l : table->findChildren<QLabel*>()) {
                if (!l->isVisible()) continue;
                EXPECT_EQ(wordPastEdge(*l), "") << c.table << " at " << width;
                EXPECT_GE(l->height(), l->heightForWidth(l->width()))
                    << "cut short: " << l->text().toStdString();
                for (const auto& word : brokenWords(*l)) {
                    EXPECT_FALSE(fit) << c.table << " at " << width << " breaks " << word;
                    EXPECT_EQ(std::ranges::count(word, '|'), 1)
                        << c.table << " at " << width << " breaks " << word;
                }
            }
        }
        f.panel->resize(360, 900);
    }
}

TEST(AssistantPanel, RunningStoppingAndFailing) {
    auto backend = std::make_shared<HoldingBackend>();
    PanelFixture f(backend);
    ASSERT_TRUE(f.until([&] { return f.model->availability.get().has_value(); }));
    f.session->select(f.range("B7"), f.cell("B7"));
    f.model->task.set(AssistantTask::explain);
    f.model->run(*f.session);
    ASSERT_TRUE(f.until([&] { return f.model->isRunning(); }));
    EXPECT_TRUE(find(f.panel->outputArea(), "assistant-progress"));
    EXPECT_TRUE(f.panel->stopButton()->isVisible());
    EXPECT_FALSE(f.panel->taskPicker()->isEnabled());
    EXPECT_FALSE(f.panel->runButton()->isEnabled());
    QTest::keyClick(f.panel.get(), Qt::Key_Period, Qt::ControlModifier);
    ASSERT_TRUE(f.until([&] { return !f.model->isRunning(); }));
    EXPECT_EQ(f.model->phase.get(), AssistantPhase::idle());
    EXPECT_FALSE(f.panel->stopButton()->isVisible());

    f.model->phase.set(AssistantPhase::failed(DI::IntelligenceError::guardrailViolation()));
    f.panel->sync();
    auto* card = find(f.panel->outputArea(), "assistant-error-guardrailViolation");
    ASSERT_TRUE(card);
    EXPECT_TRUE(shows(card, "Blocked by the safety system"));
    EXPECT_TRUE(shows(card, "Nothing was changed in the workbook."));
}

// The suggest action focuses the request field; with the pane scrolled down to a long earlier answer, the
// field is brought into view, not left focused above the visible part.
TEST(AssistantPanel, TheFocusedRequestFieldIsScrolledIntoView) {
    PanelFixture f;
    f.panel->resize(300, 420);
    ASSERT_TRUE(f.until([&] { return f.model->availability.get().has_value(); }));
    f.session->select(f.range("B7"), f.cell("B7"));
    f.model->task.set(AssistantTask::explain);
    std::string answer;
    for (int i = 0; i < 200; ++i) answer += "The formula adds the sales of the four regions. ";
    f.backend->script(DI::Testing::Step{{answer}, std::nullopt});
    f.model->run(*f.session);
    ASSERT_TRUE(f.until([&] { return f.model->phase.get() == AssistantPhase::finished(); }));
    f.session->select(f.range("B8"), f.cell("B8"));
    f.model->start(AssistantTask::suggest, *f.session);
    ASSERT_TRUE(f.until([&] { return f.panel->requestField()->isVisible(); }));
    QScrollBar* bar = f.panel->verticalScrollBar();
    ASSERT_TRUE(f.until([&] { return bar->maximum() > 0; })) << "the earlier answer is longer than the pane";
    bar->setValue(bar->maximum());
    f.panel->setFocus();

    f.model->start(AssistantTask::suggest, *f.session);
    ASSERT_TRUE(f.until([&] { return f.panel->requestField()->hasFocus(); }));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QWidget* const field = f.panel->requestField();
    const QRect inView(field->mapTo(f.panel->viewport(), QPoint(0, 0)), field->size());
    EXPECT_TRUE(f.panel->viewport()->rect().contains(inView)) << inView.y() << " of " << f.panel->viewport()->height();
}

TEST(AssistantPanel, EveryTaskOfThePickerShowsItsSymbol) {
    PanelFixture f;
    QComboBox* picker = f.panel->taskPicker();
    ASSERT_EQ(picker->count(), 9);
    for (int i = 0; i < picker->count(); ++i) EXPECT_FALSE(picker->itemIcon(i).isNull()) << picker->itemText(i).toStdString();
}

TEST(AssistantCards, ActionButtonsKeepTheirWholeLabelsInANarrowPane) {
    // "Insert in AF21" and "Open in Python Studio" used to end in an ellipsis in the pane's usual width: the
    // buttons were sized by the whole-pixel advance of their labels, short of what eliding measures, and
    // squeezed beside Copy. Copy now goes below when both do not fit, and stays beside when they do.
    app();
    DI::PythonSuggestion python;
    python.code = "import zelk\n";
    python.syntax = DI::PythonSuggestion::SyntaxCheck::skipped("no interpreter");
    struct Case {
        const char* action;
        const char* copy;
        std::unique_ptr<QWidget> card;
    };
    Case cases[] = {{"suggestion-insert-3", "suggestion-copy-3", std::unique_ptr<QWidget>(formulaSuggestionCard(suggestion(true), "XFD1048576", std::nullopt, [] {}, [] {}))},
                    {"python-open", "python-copy", std::unique_ptr<QWidget>(pythonSuggestionView(python, [] {}, [] {}))}};
    for (auto& c : cases) {
        auto* action = find<QPushButton>(c.card.get(), c.action);
        auto* copy = find<QPushButton>(c.card.get(), c.copy);
        ASSERT_TRUE(action && copy) << c.action;
        for (const int width : {230, 600}) {
            c.card->resize(width, c.card->heightForWidth(width) > 0 ? c.card->heightForWidth(width) : 400);
            c.card->show();
            QApplication::processEvents();
            // As the button draws it (no symbol here): its label elided to the room between the paddings.
            const QString drawn = QFontMetrics(action->font()).elidedText(action->text(), Qt::ElideRight, action->width() - 18);
            EXPECT_EQ(drawn.toStdString(), action->text().toStdString()) << c.action << " is cut at " << width;
            EXPECT_EQ(copy->y() > action->y(), width == 230) << c.copy << " at " << width;
            EXPECT_EQ(DiduzUITest::squeezed(*c.card), "") << width;
            c.card->hide();
        }
    }
}

TEST(AssistantCards, ALongUnbrokenResultStaysInsideItsCard) {
    // A text result such as a REPT of one letter is one word of 60 characters: the result line could not
    // wrap, so it claimed the card's whole width, cut "Engine result in C8" and squeezed the formula and the
    // warnings above and below it in the pane.
    app();
    auto s = suggestion(true);
    s.validation.formula = "=REPT(\"a\",70)";
    s.validation.preview = "\"" + std::string(60, 'a') + "…\"";
    s.validation.warnings = {"It reads empty cells: A10, A11, A12, A13…."};
    std::unique_ptr<QWidget> card(formulaSuggestionCard(s, "C8", std::nullopt, [] {}, [] {}));
    for (const int width : {260, 600}) {
        card->resize(width, card->heightForWidth(width) > 0 ? card->heightForWidth(width) : 400);
        card->show();
        QApplication::processEvents();
        EXPECT_LE(card->minimumSizeHint().width(), 260) << "the card fits the pane's usual width";
        EXPECT_EQ(DiduzUITest::squeezed(*card), "") << width;
        auto* caption = card->findChild<QWidget*>("suggestion-preview-3")->findChildren<QLabel*>().front();
        EXPECT_GE(caption->width(), caption->sizeHint().width()) << caption->text().toStdString() << " at " << width;
        auto* result = find<QLabel>(card.get(), "suggestion-result");
        EXPECT_EQ(result->accessibleName().toStdString(), *s.validation.preview) << "read without break points";
        card->hide();
    }
}

TEST(AssistantCards, FormulasAndValuesBreakInsideANarrowColumn) {
    // The steps of an explained formula sit in a table whose columns share the pane: each cell breaks as a
    // formula does and still reads as written.
    app();
    MiniTable table({{"Step", "Value"}, {"SUMPRODUCT(C2:C25,D2:D25)", "14513.8888888889"}}, 1);
    table.breakAsFormulas();
    EXPECT_EQ(table.cellText(1, 0), "SUMPRODUCT(C2:C25,D2:D25)");
    EXPECT_LE(table.minimumSizeHint().width(), 200);
}

// The data profile's four columns in the narrowest pane: with room for every cell on one line, each column
// is as wide as its widest cell; with room for every word (the cells' padding narrowed if need be), cells
// wrap at spaces only; with less, the longest words break where their column ends. At every width the rows stay a grid under one title row,
// and every cell shows whole and reads as written.
TEST(AssistantCards, TheMiniTableKeepsItsWordsInANarrowPane) {
    app();
    const std::vector<std::vector<std::string>> rows{{"Column", "Type", "Missing", "Range or top value"},
                                                     {"Region", "Text", "0", "South (5)"},
                                                     {"Floor area in square metres", "Whole number", "0", "51 – 386"},
                                                     {"Net revenue after returns and discounts", "Number", "12", "1234.75 – 3083.45"}};
    QWidget host;
    MiniTable table(rows, 1, &host);
    host.show();
    const auto titles = [&] {
        int n = 0;
        for (auto* l : table.findChildren<QLabel*>())
            if (l->isVisible() && DiduzUI::withoutBreakPoints(l->text()) == "Column") ++n;
        return n;
    };
    int wordsFit = 0;
    for (const int width : {table.sizeHint().width(), 300, 288, 264, 240, 200, 150}) {
        table.resize(width, table.heightForWidth(width));
        QApplication::processEvents();
        const auto columns = table.columnWidths(width);
        ASSERT_EQ(columns.size(), 4u);
        EXPECT_EQ(std::accumulate(columns.begin(), columns.end(), 0), width);
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(table.cellText(r, c).toStdString(), rows[r][c]);
        int bottom = 0;
        // Where the longest words fit, with the cells' padding narrowed, none breaks.
        const bool fit = longestWordsNeed(table) <= width;
        wordsFit += fit;
        for (auto* l : table.findChildren<QLabel*>()) {
            if (!l->isVisible()) continue;
            EXPECT_EQ(wordPastEdge(*l), "") << "at " << width;
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << "cut short at " << width << ": " << l->text().toStdString();
            EXPECT_LE(l->geometry().right(), table.width()) << l->text().toStdString();
            if (fit) {
                EXPECT_EQ(brokenWords(*l), std::vector<std::string>{}) << "a word is broken at " << width;
            }
            bottom = std::max(bottom, l->geometry().bottom() + 1);
        }
        EXPECT_EQ(bottom, table.heightForWidth(width)) << "the table is as high as what it shows at " << width;
        // One title row at the top; every cell under its column's title, as wide as it.
        EXPECT_EQ(titles(), 1) << "at " << width;
        std::map<int, std::vector<QRect>> byRow;
        for (auto* l : table.findChildren<QLabel*>())
            if (l->isVisible()) byRow[l->y()].push_back(l->geometry());
        ASSERT_EQ(byRow.size(), rows.size()) << "at " << width;
        for (auto& [y, cells] : byRow) std::ranges::sort(cells, {}, &QRect::x);
        const auto& header = byRow.begin()->second;
        EXPECT_EQ(byRow.begin()->first, 0);
        for (const auto& [y, cells] : byRow) {
            ASSERT_EQ(cells.size(), 4u) << "at " << width;
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_EQ(cells[c].x(), header[c].x()) << "at " << width;
                EXPECT_EQ(cells[c].width(), columns[c]) << "at " << width;
            }
        }
        if (width == table.sizeHint().width())
            for (auto* l : table.findChildren<QLabel*>())
                if (l->isVisible()) {
                    EXPECT_EQ(l->height(), l->heightForWidth(QWIDGETSIZE_MAX)) << "wraps with room: " << l->text().toStdString();
                }
    }
    EXPECT_LE(table.minimumSizeHint().width(), 150) << "the table asks for no more than it can break to";
    EXPECT_EQ(wordsFit, 4) << "the words fit down to 264 px";
}

// A word too long for any column breaks where its column ends; the other columns keep their words whole,
// titles and values alike, under one title row.
TEST(AssistantCards, AWordTooLongForThePaneLeavesTheOtherColumnsWhole) {
    app();
    const std::string tooLong(70, 'L');
    QWidget host;
    MiniTable table({{"Column", "Type", "Missing", "Range or top value"},
                     {"Miss1", "Empty", "0", "—"},
                     {tooLong, "Empty", "0", "—"}},
                    1, &host);
    host.show();
    table.resize(250, table.heightForWidth(250));
    QApplication::processEvents();
    int titles = 0, broken = 0;
    for (auto* l : table.findChildren<QLabel*>()) {
        if (!l->isVisible()) continue;
        const QString written = DiduzUI::withoutBreakPoints(l->text());
        if (written == "Column") ++titles;
        if (l->text() != written) {
            ++broken;
            EXPECT_EQ(written.toStdString(), tooLong);
        }
        EXPECT_LE(l->geometry().right(), table.width());
        EXPECT_EQ(wordPastEdge(*l), "") << written.toStdString();
    }
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(broken, 1) << "only the word too long for the pane breaks";
    EXPECT_EQ(table.cellText(2, 0).toStdString(), tooLong);
}

TEST(AssistantCards, TheRunButtonWrapsItsLabelWhenItsRowIsNarrow) {
    app();
    QWidget row;
    auto* h = new QHBoxLayout(&row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* run = new AccentButton("Ask the On-Device Model", "sparkles", false, &row);
    run->setWrapsWhenNarrow(true);
    h->addWidget(run);
    h->addStretch(1);
    for (const int width : {200, 600, 200}) {
        row.resize(width, 80);
        row.show();
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(run->isWrapped(), width == 200);
        EXPECT_LE(run->sizeHint().width(), run->width() + 1) << "the whole label is drawn at " << width;
        EXPECT_EQ(run->height() > QFontMetrics(run->font()).height() * 2, width == 200) << "two lines at " << width;
        EXPECT_EQ(run->text(), "Ask the On-Device Model");
    }
}

TEST(AssistantCards, EveryBadgeChartAndNoteSymbolIsDrawnInItsTint) {
    app();
    // Without their own strokes these fell to a plain dot in the badges, to nothing (the scatter plot, the
    // review's fix and discard marks) or to the icon theme's coloured pictures (bar charts, warnings).
    const QColor tint(0x20, 0x90, 0x40);
    for (const char* symbol : {"checkmark.seal.fill", "exclamationmark.circle.fill", "pause.circle", "questionmark.circle",
                               "info.circle", "hand.raised.fill", "wrench.adjustable", "chart.bar", "chart.bar.xaxis",
                               "chart.dots.scatter", "chart.xyaxis.line", "chart.line.uptrend.xyaxis", "chart.pie",
                               "chart.bar.doc.horizontal", "square.grid.3x3.fill"}) {
        QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        ASSERT_TRUE(paintPaneSymbol(p, QRectF(0, 0, 28, 28), symbol, tint, 1.5)) << symbol;
        p.end();
        int inked = 0, foreign = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 128) continue;
                ++inked;
                if (std::abs(c.red() - tint.red()) > 40 || std::abs(c.green() - tint.green()) > 40 || std::abs(c.blue() - tint.blue()) > 40)
                    ++foreign;
            }
        EXPECT_GT(inked, 20) << symbol;
        EXPECT_EQ(foreign, 0) << symbol << " is not drawn in the badge's or card's tint";
    }
}

TEST(AssistantPanel, SuggestTypesARequestAndInsertsTheFormula) {
    PanelFixture f;
    f.model->availability.set(DI::IntelligenceAvailability::available("Scripted"));
    f.session->select(f.range("B8"), f.cell("B8"));
    IntelligenceFeature::open(AssistantTask::suggest, *f.session);
    f.model->start(AssistantTask::suggest, *f.session);
    f.panel->sync();
    EXPECT_TRUE(f.panel->requestField()->isVisible());
    EXPECT_EQ(f.panel->scopeText(), "The formula is for cell B8 on Data.");
    EXPECT_FALSE(f.panel->runButton()->isEnabled()) << "a request is needed first";
    QTest::keyClicks(f.panel->requestField(), "total sales");
    f.panel->sync();
    EXPECT_TRUE(f.panel->runButton()->isEnabled());
    f.backend->script(Step::answer("FORMULA: =SUM(B2:B5)\nWHY: Adds the sales."));
    QTest::keyClick(f.panel->requestField(), Qt::Key_Return);
    ASSERT_TRUE(f.until([&] { return f.model->phase.get() == AssistantPhase::finished(); }));
    EXPECT_TRUE(find(f.panel->outputArea(), "assistant-valid-note"));
    auto* insert = find<QPushButton>(f.panel->outputArea(), "suggestion-insert-0");
    ASSERT_TRUE(insert);
    QTest::mouseClick(insert, Qt::LeftButton);
    EXPECT_EQ(f.input("B8"), "=SUM(B2:B5)");
    EXPECT_EQ(f.shown("B8"), "100");
}

}  // namespace
