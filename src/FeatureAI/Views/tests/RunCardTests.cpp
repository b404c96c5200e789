// The run cards under Qt's offscreen platform, each over a record and recorded actions: approvals with
// their preview, modify sheet and code review; disclosure, question, timeline and report cards; and the
// texts they build.

#include <set>
#include <utility>
#include <variant>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureAI/RunState.hpp"
#include "FeatureAI/Views/MarkdownViews.hpp"
#include "FeatureAI/Views/RunCards.hpp"
#include "FeatureAI/Views/RunTexts.hpp"
#include "FeatureAI/Views/tests/BusElements.hpp"
#include "FeatureAI/tests/Events.hpp"

using namespace FeatureAI;
using namespace FeatureAI::Views;
using DiduzAgent::AgentApprovalDecision;
using DiduzCommands::ChangeSet;
using DiduzCommands::JSONValue;
using DiduzUITest::app;
using namespace FeatureAIViewsTest;

namespace {

// Leaves every field that is not set here at its default and marks the change as one of content.
// The states are passed as formula text and value, in that order.
ChangeSet::CellChange cellChange(std::string sheet, std::string cell, ChangeSet::CellState before, ChangeSet::CellState after) {
    ChangeSet::CellChange c;
    c.sheet = std::move(sheet);
    c.cell = std::move(cell);
    c.before = std::move(before);
    c.after = std::move(after);
    c.contentChanged = true;
    return c;
}

// The request most tests start from: approvable for the run, with markup in its title and a
// preview of `cells` blank cells filled with squares. With 4 these are B2 to B5, going to 0, 1, 4
// and 9. The total equals the listed cells, until a test raises it to stand for a cut list.
DiduzAgent::AgentApprovalRequest writeRequest(int cells = 4) {
    DiduzAgent::AgentApprovalRequest r;
    r.id = "ap-1";
    r.commandID = "range.write";
    r.commandTitle = "Write <b>values</b>";
    r.input = JSONValue::parse(R"({"range": "B2:B5", "values": [[4], [9]]})");
    r.reasons = {"it changes cells", "policy"};
    r.canApproveForRun = true;
    ChangeSet preview;
    for (int i = 0; i < cells; ++i)
        preview.cells.push_back(cellChange("Sheet1", "B" + std::to_string(i + 2), {"", JSONValue()}, {std::to_string(i * i), JSONValue(i * i)}));
    preview.cellCount = cells;
    r.preview = preview;
    return r;
}

// Searches all descendants by object name. The result is null if the name is missing or belongs to
// a widget that is not a W.
template <class W = QWidget>
W* named(QWidget* root, const char* name) {
    return root->findChild<W*>(QString::fromUtf8(name));
}

// Takes in every label under the root, hidden ones too, with the text as set and not as rendered.
std::vector<QString> labelTexts(QWidget* root) {
    std::vector<QString> out;
    for (auto* l : root->findChildren<QLabel*>()) out.push_back(l->text());
    return out;
}

// Looks for a part of one label's text. A sentence split over two labels is not found, and a hit
// does not prove that the label is visible.
bool shows(QWidget* root, const QString& text) {
    for (const auto& t : labelTexts(root))
        if (t.contains(text)) return true;
    return false;
}

}  // namespace

TEST(ApprovalCard, DecisionsPreviewAndModelTextAsPlainText) {
    app();
    std::vector<AgentApprovalDecision> decided;
    int shown = 0;
    ApprovalCard card(writeRequest(), {[&](const AgentApprovalDecision& d) { decided.push_back(d); }, [&] { ++shown; }});
    card.resize(300, 600);
    card.show();
    // The card reports each click and neither closes nor locks itself, so both decisions arrive,
    // in the order of the clicks.
    QTest::mouseClick(named<QPushButton>(&card, "ai-approve"), Qt::LeftButton);
    QTest::mouseClick(named<QPushButton>(&card, "ai-reject"), Qt::LeftButton);
    ASSERT_EQ(decided.size(), 2u);
    EXPECT_EQ(decided[0], AgentApprovalDecision::approve());
    EXPECT_EQ(decided[1], AgentApprovalDecision::reject());
    // The reasons are joined with a semicolon into one sentence.
    EXPECT_TRUE(shows(&card, "Why you are asked: it changes cells; policy"));
    // The command title came from the agent: plain text, markup shown as typed.
    for (auto* l : card.findChildren<QLabel*>()) {
        if (l->text().contains("Write")) {
            // QLabel guesses the format by default and would draw the title's tag as bold type;
            // the format has to be set to plain text for the tag to stay readable.
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Approval request: Write <b>values</b>"));

    // No target cells and no approval for the run: those buttons are missing, never disabled.
    auto request = writeRequest();
    request.canApproveForRun = false;
    // Without a preview there are no cells to point at, and the card says so in words instead of
    // leaving the place empty.
    request.preview.reset();
    ApprovalCard bare(request, {[](const AgentApprovalDecision&) {}, {}});
    std::vector<QString> titles;
    for (auto* b : bare.findChildren<QPushButton*>()) titles.push_back(b->text());
    // Counting titles tells a missing button from a disabled one: a disabled button would still be
    // in the list.
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Approve for this run")), 0);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Show on grid")), 0);
    EXPECT_TRUE(shows(&bare, "This command cannot be previewed."));
}

// Five buttons on one line need 60 + 120 + 90 + 60 + 50 and four gaps of 6, which is 404: a width
// of 500 holds them, 260 does not. At 130 Modify and Reject still fit side by side (116); at 100
// they do not, and the button of 120 is wider than the card. With 0 for the two optional buttons
// the other three fit into 300. The function works on numbers alone, so no application is started.
TEST(ApprovalCard, ButtonArrangements) {
    struct Case {
        int width, forRun, grid;
        int expected;
    };
    // approve 60, modify 60, reject 50; spacing 6.
    for (const auto& c : std::vector<Case>{{500, 120, 90, 1}, {260, 120, 90, 2}, {130, 120, 90, 3}, {100, 120, 90, 4}, {300, 0, 0, 1}})
        EXPECT_EQ(ApprovalCard::arrangement(c.width, 60, c.forRun, c.grid, 60, 50), c.expected) << c.width;
}

TEST(ModifyInputSheet, OnlyAJsonObjectIsSent) {
    app();
    // Valid JSON of the wrong kind (array, number, null, string) is refused just like an empty
    // text and an object that breaks off.
    for (const char* bad : {"[1, 2]", "42", "null", "", "{\"range\": ", "\"text\""}) {
        ModifyInputSheet sheet(writeRequest());
        sheet.editor()->setPlainText(QString::fromUtf8(bad));
        sheet.previewAgain();
        EXPECT_EQ(sheet.problem(), "This is not a JSON object.") << bad;
        // A refused text leaves no result behind, so there is nothing that could be sent as the
        // changed input.
        EXPECT_FALSE(sheet.result()) << bad;
    }
    // Nesting past the parser's cap is refused, not recursed into.
    ModifyInputSheet deep(writeRequest());
    deep.editor()->setPlainText(QString(100000, QLatin1Char('[')));
    deep.previewAgain();
    // Only the presence of a problem is checked here, not its wording.
    EXPECT_TRUE(deep.problem());

    std::vector<AgentApprovalDecision> decided;
    QWidget window;
    // The window is the card's parent and deletes it; the card must not be put on the stack as
    // well. openModifySheet() returns while the sheet is open, which lets the test type into it.
    auto* card = new ApprovalCard(writeRequest(), {[&](const AgentApprovalDecision& d) { decided.push_back(d); }, {}}, &window);
    window.show();
    auto* sheet = card->openModifySheet();
    EXPECT_TRUE(sheet->editor()->toPlainText().contains("\"range\": \"B2:B5\""));  // pretty, sorted keys
    // An empty object is still an object, so it passes and is sent as the new input in a modify
    // decision. Accepting the sheet is what makes the card report it.
    sheet->editor()->setPlainText("{}");
    sheet->previewAgain();
    QApplication::processEvents();
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided[0], AgentApprovalDecision::modify(JSONValue::object()));

    // Cancel sends nothing and the card stays.
    auto* again = card->openModifySheet();
    again->reject();
    QApplication::processEvents();
    // Still the one decision from the sheet before: rejecting this one added nothing.
    EXPECT_EQ(decided.size(), 1u);
}

TEST(ChangePreview, RowsFooterAndTexts) {
    app();
    bool all = false;
    // Nine cells are one more than the eight rows shown at first, so the toggle appears. The total
    // of 500 is larger than the list, which brings the line that says the list is limited.
    auto request = writeRequest(9);
    request.preview->cellCount = 500;
    // The flag belongs to the caller and the view writes to it when toggled, so whether the list
    // is open can outlive the view. It has to live at least as long as the view does.
    ChangePreviewView view(*request.preview, &all);
    EXPECT_EQ(view.visibleRows(), 8);
    ASSERT_NE(view.toggle(), nullptr);
    EXPECT_EQ(view.toggle()->text(), QStringLiteral("Show all 9 listed cells"));
    EXPECT_TRUE(shows(&view, "500 cells in total; the list is limited."));
    view.toggle()->click();
    EXPECT_TRUE(all);
    EXPECT_EQ(view.visibleRows(), 9);
    EXPECT_EQ(view.toggle()->text(), QStringLiteral("Show fewer"));

    // A cell state is a formula and a value. display() prefers the formula, then the value, then a
    // dash for a blank cell. computed() answers only where there is a formula: 4 for the second
    // last, the error's code for the last, nothing for the plain text.
    ChangeSet::CellState blank{"", JSONValue()};
    ChangeSet::CellState text{"", JSONValue(std::string("x"))};
    ChangeSet::CellState formula{"=A1*2", JSONValue(4)};
    ChangeSet::CellState error{"=1/0", JSONValue::object({{"error", JSONValue(std::string("#DIV/0!"))}})};
    EXPECT_EQ(ChangePreview::display(blank), "—");
    EXPECT_EQ(ChangePreview::display(text), "x");
    EXPECT_EQ(ChangePreview::display(formula), "=A1*2");
    EXPECT_EQ(ChangePreview::computed(formula), "4");
    EXPECT_EQ(ChangePreview::computed(error), "#DIV/0!");
    EXPECT_EQ(ChangePreview::computed(text), std::nullopt);
    ChangeSet::ObjectChange chart{"added", "Sheet1", 0, "c1", "chart", "Sales"};
    EXPECT_EQ(ChangePreview::objectLine(chart), "Added chart “Sales” on Sheet1");
    // Unlike display(), this line writes values as JSON: a text keeps its quotes, and an empty
    // value reads null instead of a dash.
    ChangeSet::DependentChange dep{"Sheet1", 0, "C2", JSONValue(std::string("a")), JSONValue()};
    EXPECT_EQ(ChangePreview::dependentLine(dep), "Sheet1!C2: \"a\" → null");
}

// The preview's counts fill one fixed text each, for one as for more ("1 new error cells").
TEST(ChangePreview, CountsFillTheirFixedTexts) {
    app();
    const struct {
        std::int64_t count;
        const char* dependents;
        const char* newErrors;
    } cases[] = {
        {1, "1 dependent cells would change", "1 new error cells"},
        {2, "2 dependent cells would change", "2 new error cells"},
    };
    for (const auto& c : cases) {
        bool all = false;
        ChangeSet preview;
        preview.recalculation.dependentsChanged = c.count;
        // New errors are the difference of the two counts. With 3 before and 4 after the line says
        // 1, so the errors that were already there are not blamed on the change.
        preview.recalculation.errorsBefore = 3;
        preview.recalculation.errorsAfter = 3 + c.count;
        ChangePreviewView view(preview, &all);
        // The texts are compared whole, not in part, so a number with further digits or a changed
        // ending would not match.
        const auto texts = labelTexts(&view);
        for (const char* t : {c.dependents, c.newErrors})
            EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromUtf8(t)), texts.end()) << t;
    }
}

// In a narrow sidebar a long value keeps its start and its end: the middle gives way to an ellipsis on a
// value's second line and on a dependent's one line, and a screen reader still hears the whole text.
TEST(ChangePreview, LongValuesKeepBothEndsInANarrowCard) {
    app();
    bool all = false;
    ChangeSet preview;
    // Neither this formula nor the run of 300 letters below has a space inside, so wrapping
    // between words cannot make them fit and the middle has to be cut.
    std::string formula = "=SUMPRODUCT(";
    for (int i = 0; i < 12; ++i) formula += "(Data!A" + std::to_string(i + 1) + ":A900>0)*";
    formula += "Data!ZZ1:ZZ900)";
    const std::string text = "first " + std::string(300, 'x') + " last";
    // One long text on each side of a change: the formula is the new content of B2, the long value
    // the old content of B3. The dependent below carries the long value a third time, in its
    // single line.
    preview.cells.push_back(cellChange("Sheet1", "B2", {"", JSONValue()}, {formula, JSONValue(7)}));
    preview.cells.push_back(cellChange("Sheet1", "B3", {text, JSONValue(text)}, {"", JSONValue()}));
    preview.cellCount = 2;
    preview.recalculation.dependentsChanged = 1;
    preview.recalculation.sample.push_back({"Sheet1", 0, "C2", JSONValue(text), JSONValue(std::string("done"))});
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* view = new ChangePreviewView(preview, &all, &host);
    layout->addWidget(view);
    host.resize(260, 600);
    host.show();
    // What is cut depends on the width each label gets, so the layout must have run at 260 points
    // before a text is read.
    QApplication::processEvents();

    struct Case {
        std::string full, start, end;
        int lines;
    };
    // Each case gives the full text, the start and end that must remain, and the most lines
    // allowed: two for a value, one for the dependent.
    const Case cases[] = {{formula, "=SUMPRODUCT(", "ZZ1:ZZ900)", 2},
                          {text, "first", "last", 2},
                          {"Sheet1!C2: \"" + text + "\" → \"done\"", "Sheet1!C2:", "→ \"done\"", 1}};
    // The label is found by its accessible name, since that holds the full text while text() holds
    // the shortened one. Finding it already proves that a screen reader is given everything.
    for (const auto& c : cases) {
        QLabel* label = nullptr;
        for (auto* l : view->findChildren<QLabel*>())
            if (l->accessibleName() == QString::fromStdString(c.full)) label = l;
        ASSERT_NE(label, nullptr) << c.full;
        const QString shown = label->text();
        const QStringList lines = shown.split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), c.lines) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QString::fromStdString(c.start))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(c.end))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        // Measured with the label's own font: a line wider than the label would be clipped at its
        // edge in spite of the ellipsis.
        for (const QString& line : lines) EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
        // The label must also be tall enough for all its lines, or the second, which carries the
        // end of the value, would be cut off.
        EXPECT_GE(label->height(), label->fontMetrics().lineSpacing() * static_cast<int>(lines.size())) << shown.toStdString();
    }
    // A short value is shown whole, on one line.
    bool shortShown = false;
    // This is the computed value of the formula in B2, in a label of its own. Either spacing after
    // the equals sign will do.
    for (auto* l : view->findChildren<QLabel*>()) shortShown |= l->text() == QStringLiteral("=7") || l->text() == QStringLiteral("= 7");
    EXPECT_TRUE(shortShown);
}

TEST(CodeReview, ReviewOfTheRequest) {
    DiduzAgent::AgentApprovalRequest r;
    // No preview output yet: the mode is taken from the request's input, and the review says that
    // there is no analysis instead of reporting a result.
    r.input = JSONValue::parse(R"({"mode": "unrestricted"})");
    auto review = CodeReview::review(r);
    EXPECT_EQ(review.mode, "unrestricted");
    EXPECT_EQ(CodeReview::analysisLine(r, review).first, "No static analysis is available for this code.");

    // Right and wrong types are mixed on purpose. The mode 3 and the import 1 are passed over, and
    // a capability counts only if it is the JSON value true, so the string for figures and the
    // number for processes do not.
    r.previewOutput = JSONValue::parse(R"({"mode": 3, "codeHash": "abc", "analysis": {"syntaxOK": false,
        "syntaxError": {"message": "bad indent", "line": 2}, "imports": ["os", 1, "json"],
        "capabilities": {"network": true, "files": true, "figures": "true", "processes": 1},
        "evidence": ["a", {"z": 1, "b": 2}, "c", "d", "e", "f"]}})");
    review = CodeReview::review(r);
    EXPECT_EQ(review.mode, "unrestricted");  // a number falls back to the input's mode
    EXPECT_EQ(review.syntaxOK, false);
    EXPECT_EQ(review.syntaxError, "bad indent");
    EXPECT_EQ(review.imports, (std::vector<std::string>{"os", "json"}));
    // Files come before network although the JSON names network first, so the order does not
    // follow the text of the output.
    EXPECT_EQ(review.capabilities, (std::vector<std::string>{"reads or writes files", "uses the network"}));
    // Six pieces of evidence came in and five are kept; the last one, f, is dropped. A piece that
    // is not a string is shown as compact JSON with its keys sorted.
    ASSERT_EQ(review.evidence.size(), 5u);
    EXPECT_EQ(review.evidence[1], R"({"b":2,"z":1})");
    EXPECT_EQ(CodeReview::analysisLine(r, review).first, "Static analysis: this code reads or writes files, uses the network.");

    // Drawn in a narrow card: the badges wrap, and a screen reader hears the whole review in sentences.
    app();
    QWidget card;
    auto* view = codeReviewView(r, &card);
    view->setFixedWidth(150);
    EXPECT_EQ(view->accessibleName().toStdString(),
              "Unrestricted mode. Syntax error. Never automatic. bad indent. Imports: os, json. Static analysis: this code "
              "reads or writes files, uses the network. a. {\"b\":2,\"z\":1}. c. d. e. SHA-256 abc");
    // One element, its parts not offered apart.
    const auto* reviewElement = busElementOf(busElements(&card), view);
    ASSERT_NE(reviewElement, nullptr);
    EXPECT_EQ(reviewElement->name, view->accessibleName());
    EXPECT_EQ(reviewElement->children, 0);
    card.show();
    // Lays the view out at its fixed 150 points before the badges' places are read. A badge that
    // did not wrap would reach past the right edge.
    view->adjustSize();
    for (auto* badge : view->findChildren<AIBadge*>())
        EXPECT_LE(badge->geometry().right(), view->width()) << badge->text().toStdString() << " is cut off";

    // A long digest keeps both of its ends on its one line.
    r.previewOutput = JSONValue::parse(R"({"codeHash": "8c102f0b03d26e6614c6842a2852413e41ce357f782485c5b127e92eb23e782b"})");
    // This output has a digest and nothing else. The view joins a card that is already on screen,
    // and Qt leaves such a late child hidden, hence the show() of its own below.
    auto* digestView = codeReviewView(r, &card);
    digestView->setFixedWidth(150);
    digestView->show();
    QApplication::processEvents();
    QLabel* digest = nullptr;
    for (auto* l : digestView->findChildren<QLabel*>())
        if (l->accessibleName().startsWith(QStringLiteral("SHA-256 "))) digest = l;
    ASSERT_NE(digest, nullptr);
    // The accessible name, by which the label was found, begins with the same words; here the
    // drawn text is checked, which must keep the first and last digits around the ellipsis.
    EXPECT_TRUE(digest->text().startsWith(QStringLiteral("SHA-256 8c"))) << digest->text().toStdString();
    EXPECT_TRUE(digest->text().endsWith(QStringLiteral("782b"))) << digest->text().toStdString();
    EXPECT_TRUE(digest->text().contains(QChar(0x2026)));

    r.previewOutput = JSONValue::parse(R"({"analysis": "odd"})");
    EXPECT_EQ(CodeReview::analysisLine(r, CodeReview::review(r)).first, "Static analysis: nothing beyond computing was detected.");
}

TEST(QuestionCard, OptionsTypedAnswersAndSkip) {
    app();
    std::vector<std::optional<std::string>> answers;
    DiduzAgent::AgentQuestion q;
    q.question = "Which <i>sheet</i>?";
    // The spaces around the second option are there to show that an option is handed back exactly
    // as the agent wrote it, while a typed answer is trimmed.
    q.options = {"Sheet1", " Sheet2 ", "Both"};
    QuestionCard card(q, [&](const std::optional<std::string>& a) { answers.push_back(a); });
    const auto buttons = card.findChildren<QPushButton*>();
    auto button = [&](const QString& t) {
        for (auto* b : buttons)
            if (b->text() == t) return b;
        // Both returns of a lambda must have the same type, so the null pointer is cast to the
        // type of the buttons.
        return static_cast<QPushButton*>(nullptr);
    };
    button(" Sheet2 ")->click();
    EXPECT_FALSE(card.answerButton()->isEnabled());
    // Spaces and tabs alone count as no answer. Return in the field must then do nothing either,
    // although it does not go through the disabled button.
    card.field()->setText(" \t ");
    EXPECT_FALSE(card.answerButton()->isEnabled());
    QTest::keyClick(card.field(), Qt::Key_Return);
    card.field()->setText("  the first one ");
    EXPECT_TRUE(card.answerButton()->isEnabled());
    QTest::keyClick(card.field(), Qt::Key_Return);
    button("Skip")->click();
    // Exactly three entries, in order: the option untouched, the typed text without its outer
    // spaces, and no value for Skip. An answer sent by the blank Return would show up here as a
    // fourth.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{" Sheet2 ", "the first one", std::nullopt}));
    EXPECT_TRUE(shows(&card, "Which <i>sheet</i>?"));
    EXPECT_EQ(card.field()->accessibleName(), QStringLiteral("Your answer")) << "the field is named for a screen reader";
}

// In the narrowest sidebar the answer field takes a line of its own above Answer and Skip, wide enough to
// show what is typed; where there is room the three stand on one line.
TEST(QuestionCard, TheAnswerFieldStaysUsableInANarrowCard) {
    app();
    DiduzAgent::AgentQuestion q;
    q.question = "Which column should hold the squares?";
    q.options = {"B", "C"};
    for (const int width : {216, 420}) {
        QuestionCard card(q, [](const std::optional<std::string>&) {});
        // heightForWidth() is not positive when a widget has no such height to offer; 200 is then
        // a start that the second resize corrects.
        card.resize(width, card.heightForWidth(width) > 0 ? card.heightForWidth(width) : 200);
        card.show();
        QApplication::processEvents();
        // Once the card has been shown, its layout is asked for the height it needs at this width,
        // so the checks judge the arrangement and not a card that is too short.
        card.resize(width, card.layout()->totalHeightForWidth(width));
        QApplication::processEvents();
        QPushButton* skip = nullptr;
        for (auto* b : card.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Skip")) skip = b;
        ASSERT_NE(skip, nullptr);
        // The field may sit inside other widgets, so its corner is mapped to the card before
        // places are compared.
        const QRect field(card.field()->mapTo(&card, QPoint(0, 0)), card.field()->size());
        EXPECT_GE(field.width(), 120) << width;
        for (QWidget* w : {static_cast<QWidget*>(card.field()), static_cast<QWidget*>(card.answerButton()), static_cast<QWidget*>(skip)}) {
            const QRect place(w->mapTo(&card, QPoint(0, 0)), w->size());
            EXPECT_TRUE(card.rect().contains(place)) << width;
            // A widget may be narrower than it would like only if it still has 120 points; a small
            // button must get its full width.
            EXPECT_GE(w->width(), std::min(w->sizeHint().width(), 120)) << width;
        }
        // The button shares the field's line if its top lies above the field's bottom edge. That
        // must hold at 420 and must not hold at 216.
        const bool oneLine = card.answerButton()->mapTo(&card, QPoint(0, 0)).y() < field.bottom();
        EXPECT_EQ(oneLine, width == 420) << width;
    }
}

// Every kind of activity row is drawn with its symbol beside its title, in the row's tone: one row of each
// kind the timeline knows, and the kinds whose symbol follows what happened.
TEST(ActivityView, EveryRowKindDrawsItsSymbol) {
    app();
    using Kind = DiduzAgent::AgentTimelineEvent::Kind;
    namespace TK = DiduzAgent::TimelineKinds;
    std::vector<Kind> kinds;
    // Adds one default-made value of each alternative of the variant. A kind added to the variant
    // later is covered without a change here, provided that it can be made without arguments.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (kinds.push_back(std::variant_alternative_t<I, Kind>{}), ...);
    }
    (std::make_index_sequence<std::variant_size_v<Kind>>{});
    DiduzAgent::ToolCallInfo command;
    command.tool = "write_cells";
    command.commandID = "range.write";
    DiduzAgent::VerificationResult failed;
    failed.errorsAfter = 2;
    DiduzAgent::ToolCallOutcome bad;
    bad.ok = false;
    // These repeat kinds from above with other contents: a call with a command, an approved
    // disclosure, a check that found errors, a failed call, a rejected approval and a completed
    // run. Their symbols depend on those contents.
    kinds.push_back(TK::ToolCallStarted{command});
    kinds.push_back(TK::DisclosureResolved{{}, true});
    kinds.push_back(TK::Verification{failed});
    kinds.push_back(TK::ToolCallFinished{bad});
    kinds.push_back(TK::ApprovalResolved{"ap-1", "c", "rejected", false, "no"});
    kinds.push_back(FeatureAITest::finished(DiduzAgent::DiduzAgentRunStatus::completed()));

    std::set<std::string> titles;
    for (const auto& kind : kinds) {
        const auto row = TimelinePresenter::row(FeatureAITest::event(1, kind));
        if (!row) continue;  // the model's own text has no row
        SCOPED_TRACE(row->title + " / " + row->symbol);
        titles.insert(row->title);
        TimelineRowView view(*row, true);
        // The symbol is drawn as a picture, so its label is the first one without a text.
        const QLabel* glyph = nullptr;
        for (const auto* l : view.findChildren<QLabel*>())
            if (l->text().isEmpty()) {
                glyph = l;
                break;
            }
        ASSERT_NE(glyph, nullptr);
        const QImage picture = glyph->pixmap().toImage();
        EXPECT_FALSE(picture.isNull()) << "no symbol drawn";
        // Counts the pixels that are clearly painted. Alpha runs from 0 to 255, and the limit of
        // 96 leaves out faint edges, so a picture that exists but is empty fails the check.
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) inked += qAlpha(picture.pixel(x, y)) > 96;
        EXPECT_GE(inked, 6) << "the symbol is blank";
    }
    EXPECT_TRUE(titles.contains("Reading the workbook"));
    EXPECT_TRUE(titles.contains("Finished"));
    // Distinct titles are counted over the extra kinds too. The margin of two leaves room for
    // kinds that have no row or share a title with another.
    EXPECT_GE(titles.size(), std::variant_size_v<Kind> - 2);
}

TEST(ActivityView, CountsTechnicalRowsAndRawEvents) {
    app();
    bool technical = false;
    ActivityView view(false, false, [&](bool on) { technical = on; });
    // Makes a row with a title and a raw event; technicalOnly marks the rows that are left out
    // until technical details are switched on.
    auto row = [](int id, bool technicalOnly) {
        TimelineRow r;
        r.id = id;
        r.title = "Step " + std::to_string(id);
        r.technicalOnly = technicalOnly;
        r.technical = "{\"id\": " + std::to_string(id) + "}";
        return r;
    };
    ActivityView::State state;
    state.timeline = {row(1, false), row(2, true)};
    view.setState(state);
    // Two rows, one of them technical only, make one step, and the word stays in the singular.
    EXPECT_EQ(view.summary(), QStringLiteral("Activity — 1 step"));
    EXPECT_EQ(view.accessibleValue(), QStringLiteral("1 step"));
    state.timeline = {row(1, false), row(2, true), row(3, false), row(4, true), row(5, false)};
    view.setState(state);
    EXPECT_FALSE(view.expanded());
    EXPECT_EQ(view.summary(), QStringLiteral("Activity — 3 steps"));
    EXPECT_EQ(view.accessibleValue(), QStringLiteral("3 steps"));
    // With details on, the summary still counts the 3 ordinary steps, while the accessible value
    // counts all 5 rows now listed.
    state.showsTechnical = true;
    view.setState(state);
    EXPECT_EQ(view.summary(), QStringLiteral("Activity — 3 steps"));
    EXPECT_EQ(view.accessibleValue(), QStringLiteral("5 steps"));
    // rowViews() hands out pointers to const; the cast lets the test open the raw event as a click
    // would.
    auto* first = const_cast<TimelineRowView*>(view.rowViews()[0]);
    first->togglePayload();
    // Switching the details off and on again changes which rows are listed. The row is fetched
    // anew afterwards, since the earlier pointer need not be the widget now shown.
    state.showsTechnical = false;
    view.setState(state);
    state.showsTechnical = true;
    view.setState(state);
    EXPECT_TRUE(view.rowViews()[0]->showsPayload());  // the open raw event survives
    // A phase takes the place of the count in the summary for as long as it is set.
    state.phase = "Writing B2:B5";
    view.setState(state);
    EXPECT_EQ(view.summary(), QStringLiteral("Writing B2:B5"));
    view.toggle();
    EXPECT_TRUE(view.expanded());
    view.findChild<QCheckBox*>()->click();
    EXPECT_FALSE(technical);  // the switch was on: clicking turns it off

    // With the second argument true the list is open from the start and there is no button to fold
    // it, even for an empty state.
    ActivityView forced(false, true, {});
    forced.setState({});
    EXPECT_TRUE(forced.expanded());
    EXPECT_EQ(forced.findChild<QPushButton*>("ai-activity-toggle"), nullptr);
}

// The verification line counts each thing in its own number, in its one fixed text.
TEST(ReportCard, VerificationLineCountsInItsFixedText) {
    app();
    const struct {
        std::int64_t before, after, rechecked;
        std::size_t mismatches;
        const char* text;
    } cases[] = {
        {0, 0, 1, 0, "Validation passed: 1 formulas re-evaluated, no new error cells."},
        {0, 0, 4, 0, "Validation passed: 4 formulas re-evaluated, no new error cells."},
        {2, 3, 0, 0, "Validation found problems: 1 new error cells, 0 formula mismatches."},
        {2, 3, 0, 1, "Validation found problems: 1 new error cells, 1 formula mismatches."},
        {0, 2, 0, 1, "Validation found problems: 2 new error cells, 1 formula mismatches."},
        {0, 2, 0, 3, "Validation found problems: 2 new error cells, 3 formula mismatches."},
        {3, 1, 0, 1, "Validation found problems: 0 new error cells, 1 formula mismatches."},
    };
    for (const auto& c : cases) {
        DiduzAgent::AgentRunReport report;
        report.status = DiduzAgent::DiduzAgentRunStatus::completed();
        DiduzAgent::VerificationResult check;
        check.errorsBefore = c.before;
        check.errorsAfter = c.after;
        check.formulasRechecked = c.rechecked;
        // Only the number of mismatches matters to this line, so empty entries will do.
        check.mismatches.resize(c.mismatches);
        report.verification = check;
        ReportCard card(report, {}, [] {}, [] {});
        EXPECT_TRUE(shows(&card, c.text)) << c.text;
    }
}

TEST(ReportCard, TitlesUndoAndUsage) {
    app();
    using S = DiduzAgent::DiduzAgentRunStatus;
    EXPECT_EQ(reportTitle(S::completed()), "Done");
    EXPECT_EQ(reportTitle(S::cancelled()), "Stopped");
    EXPECT_EQ(reportTitle(S::failed("x")), "Failed");
    // The name of the budget kind goes into the title unchanged.
    EXPECT_EQ(reportTitle(S::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::wallClock)), "Stopped at the wallClock budget");

    DiduzAgent::AgentRunReport report;
    report.status = S::completed();
    EXPECT_FALSE(ReportCard::tint(report));
    DiduzAgent::RunChange change;
    change.commandID = "range.write";
    change.summary = "Wrote 4 cells";
    // The ranges are given with Sheet2 first and come out with Sheet1 first: the location line
    // sorts them and puts the command before them.
    change.ranges = {{"Sheet2", "B1"}, {"Sheet1", "A1:C3"}};
    EXPECT_EQ(changeLocation(change), "range.write · Sheet1!A1:C3 · Sheet2!B1");
    report.changes = {change};
    // The card prints this total and does not work it out from the ranges, since A1:C3 alone would
    // already be nine cells.
    report.totalCellsChanged = 4;
    DiduzAgent::VerificationResult check;
    check.errorsBefore = 2;
    check.errorsAfter = 5;
    check.mismatches.resize(1);
    report.verification = check;
    int undos = 0;
    ReportCard card(report, {}, [&] { ++undos; }, [] {});
    ASSERT_NE(card.undoButton(), nullptr);
    card.undoButton()->click();
    EXPECT_EQ(undos, 1);
    // A completed run has nothing to go on with, so there is no resume button, although a callback
    // for it was passed.
    EXPECT_EQ(card.resumeButton(), nullptr);
    // 5 errors after less 2 before make the 3 new ones.
    EXPECT_TRUE(shows(&card, "Validation found problems: 3 new error cells, 1 formula mismatches."));
    EXPECT_TRUE(shows(&card, "1 change(s), 4 cell(s) — from the change history"));

    // While the undo is running its button stays in place but cannot be pressed. Once the run is
    // undone the button is gone and the message is shown.
    ReportState undoing;
    undoing.isUndoing = true;
    EXPECT_FALSE(ReportCard(report, undoing, [] {}, [] {}).undoButton()->isEnabled());
    ReportState undone;
    undone.undone = true;
    undone.undoMessage = "Run undone";
    ReportCard after(report, undone, [] {}, [] {});
    EXPECT_EQ(after.undoButton(), nullptr);
    EXPECT_TRUE(shows(&after, "Run undone"));

    DiduzAgent::BudgetSnapshot budget;
    // Missing numbers are put into words in the long text, so that they are not read as zero; the
    // short text is simply left empty.
    EXPECT_EQ(UsageLine::text(budget, false), "token counts not reported · cost not known");
    EXPECT_EQ(UsageLine::shortText(budget), "");
    // The long text groups the digits, 12,400, while the short one rounds from thousands up to
    // 12.4K but keeps 1,234 in full. A cost of 0.004 is written with four decimals, and an
    // incomplete cost gets the note on unpriced requests.
    budget.outputTokens = 12400;
    budget.inputTokens = 1234;
    budget.knownCostUSD = 0.004;
    budget.costIsComplete = false;
    EXPECT_EQ(UsageLine::text(budget, false), "1,234 in · 12,400 out tokens · about $0.0040 (estimate) + unpriced requests");
    // On a device the cost part is replaced as a whole, even though an estimate is set.
    EXPECT_EQ(UsageLine::text(budget, true), "1,234 in · 12,400 out tokens · on device, no cost");
    EXPECT_EQ(UsageLine::shortText(budget), "1,234 in · 12.4K out");
    EXPECT_EQ(AIFormat::context(128000), "128K context");
    EXPECT_EQ(AIFormat::context(std::nullopt), "Context unknown");
}

TEST(DisclosureCard, FactsAndDecisions) {
    app();
    DiduzAgent::DisclosureProposal p;
    p.workbookCharacters = 120;
    p.disclosure.cellCount = 8;
    // Seven items, one more than the card lists: six are named and the rest is summed up as one
    // more. The first has a range, the second only a detail, and the others nothing but their
    // sheet.
    for (int i = 0; i < 7; ++i) {
        DiduzAI::DataDisclosure::Item item;
        item.kind = i == 0 ? DiduzAI::DataDisclosure::ItemKind::range : DiduzAI::DataDisclosure::ItemKind::other;
        item.sheet = "Sheet1";
        if (i == 0) item.range = "A2:A5";
        if (i == 1) item.detail = "headers";
        p.disclosure.items.push_back(item);
    }
    EXPECT_EQ(disclosureItemText(p.disclosure.items[0]), "Sheet1!A2:A5");
    EXPECT_EQ(disclosureItemText(p.disclosure.items[1]), "Sheet1 — headers");
    // A write's result names its range with the sheet, which the item names too.
    DiduzAI::DataDisclosure::Item written;
    written.kind = DiduzAI::DataDisclosure::ItemKind::range;
    written.sheet = "sales";
    written.range = "sales!F1:F4";
    // The sheet is not put in front a second time, which would read sales!sales!F1:F4.
    EXPECT_EQ(disclosureItemText(written), "sales!F1:F4");
    std::vector<bool> answers;
    DisclosureCard card(p, [&](bool a) { answers.push_back(a); });
    // The count of new characters was not set in the proposal and is shown as 0.
    EXPECT_TRUE(shows(&card, "8 cells, 120 characters of workbook data (0 new since the last request)."));
    EXPECT_TRUE(shows(&card, "and 1 more"));
    named<QPushButton>(&card, "ai-disclosure-send")->click();
    EXPECT_EQ(answers, std::vector<bool>{true});
}

// The code an agent asks to run scrolls sideways in the card, by the wheel and the arrow keys, with no
// scroll bar drawn or offered to a screen reader.
TEST(ApprovalCard, CodeToRunScrollsWithoutAScrollBar) {
    app();
    auto request = writeRequest();
    // The 200 letters make a line much wider than the card of 300 points and give it nowhere to
    // wrap; the second line is short.
    request.code = "print('" + std::string(200, 'x') + "')\nprint(2)";
    ApprovalCard card(request, {[](const AgentApprovalDecision&) {}, {}});
    card.resize(300, 700);
    card.show();
    // The scroll range is known only after the window has been laid out, and the checks below need
    // a range above zero.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    auto* code = card.findChild<CodeBlockView*>();
    ASSERT_NE(code, nullptr);
    auto* scroll = code->findChild<QScrollArea*>("ai-code-scroll");
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(scroll->viewport()->height(), scroll->height()) << "no room is kept for a bar";
    // Qt's scroll area can still own a bar that is not shown, so the walk may meet one as long as
    // its state says invisible.
    for (const auto& e : busElements(code))
        EXPECT_FALSE(e.role == QAccessible::ScrollBar && !e.state.invisible);

    // The wheel turned over the code reaches the area's viewport, as a wheel the code's label leaves: turned
    // sideways or down, it moves the code along.
    int before = bar->value();
    for (const QPoint delta : {QPoint(-120, 0), QPoint(0, -120)}) {
        QWheelEvent wheel(QPointF(10, 10), scroll->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), delta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        EXPECT_GT(bar->value(), before) << "the wheel turned by " << delta.x() << ", " << delta.y() << " scrolls sideways";
        // The second turn is compared with where the first one ended, so each direction has to
        // move the code by itself.
        before = bar->value();
    }
    const int afterWheel = bar->value();
    // The key is sent to the scroll area itself, not to the label with the code.
    QTest::keyClick(scroll, Qt::Key_Right);
    EXPECT_GT(bar->value(), afterWheel) << "and so does the arrow key";
}

// The sharing review's sheet: the destination's mark at 28 points beside the title, and its section header
// read as a heading.
TEST(DisclosureSheet, HeaderMarkAndSectionHeading) {
    app();
    DiduzAgent::DisclosureProposal p;
    p.turn = 2;
    p.content = "{}";
    p.disclosure.destination = DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::anthropic);
    DisclosureSheet sheet(p);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* mark = sheet.findChild<ProviderMark*>("ai-disclosure-mark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->size(), QSize(28, 28));
    QLabel* title = nullptr;
    for (auto* l : sheet.findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("What will be shared with"))) title = l;
    ASSERT_NE(title, nullptr);
    // Both edges are mapped to the sheet, because the mark and the title may lie in different
    // parents.
    const int markRight = mark->mapTo(&sheet, QPoint(mark->width(), 0)).x();
    const int titleLeft = title->mapTo(&sheet, QPoint(0, 0)).x();
    EXPECT_LT(markRight, titleLeft) << "the mark comes first";
    // The gap of 8 points may be up to 2 wider, for rounding and margins.
    EXPECT_LE(titleLeft - markRight, 8 + 2) << "the title follows it, 8 points on";
    // heightForWidth() at the sheet's full width is the height the title would have with all that
    // room. If the title had wrapped in its narrower place beside the mark, it would be taller
    // than that.
    EXPECT_EQ(title->height(), title->heightForWidth(sheet.width())) << "on one line, as wide as the sheet lets it be";
    // The list is kept in a variable because busElementNamed() returns a pointer into it.
    const auto bus = busElements(&sheet);
    EXPECT_NE(busElementNamed(bus, QAccessible::Heading, QStringLiteral("Exact content of the request")),
              nullptr);
}

// In the 360-point sidebar a step's detail wraps: each row is as tall as the lines it shows (two, six
// with technical details on), the last cut with an ellipsis, never a label held shorter than its lines.
TEST(ActivityView, ARowIsAsTallAsItsWrappedLines) {
    app();
    QWidget sidebar;
    auto* v = new QVBoxLayout(&sidebar);
    auto* view = new ActivityView(true, true, {}, &sidebar);
    v->addWidget(view);
    v->addStretch(1);
    ActivityView::State state;
    for (int i = 1; i <= 3; ++i) {
        TimelineRow r;
        r.id = i;
        r.symbol = "checkmark.circle";
        // The title is long enough to wrap too, so a row has to add up the heights of two labels
        // that both depend on the width.
        r.title = "Read the invoices of the north office for the spring quarter, step " + std::to_string(i);
        // The run of 60 letters has no space to break at, which makes wrapping harder than
        // ordinary words do.
        r.detail = "Sheet1!A2:A40 holds the invoices of the north office for the spring quarter, paid in full by bank "
                   "transfer on their due dates, and Sheet2!" + std::string(60, 'B') + " their totals";
        state.timeline.push_back(r);
    }
    view->setState(state);
    sidebar.resize(336, 900);  // the sidebar's 360 points less the conversation's padding
    sidebar.show();
    // The same view is switched from plain to technical, so its rows must grow after they have
    // been laid out once.
    for (const bool technical : {false, true}) {
        SCOPED_TRACE(technical ? "technical" : "plain");
        state.showsTechnical = technical;
        view->setState(state);
        QApplication::processEvents();
        int previousBottom = -1;
        for (const auto* row : view->rowViews()) {
            auto* detail = row->findChild<QLabel*>("ai-timeline-detail");
            ASSERT_TRUE(detail);
            const int line = detail->fontMetrics().lineSpacing();
            // The height divided by the line spacing is the number of lines shown. The checks
            // below allow no remainder, so no line is cut through the middle.
            const int shown = detail->height() / line;
            EXPECT_EQ(detail->height(), detail->heightForWidth(detail->width()));
            EXPECT_EQ(detail->height() % line, 0);
            if (technical) {
                EXPECT_GT(shown, 2) << "the whole detail, up to six lines";
                EXPECT_LE(shown, 6);
            } else {
                EXPECT_EQ(shown, 2);
            }
            for (const auto* label : row->findChildren<QLabel*>()) {
                // The label without a text is the symbol, which has no lines to measure.
                if (label->text().isEmpty()) continue;
                // The detail may be cut after its last line, so it is measured above; every other
                // label must have room for its whole text.
                if (label != detail) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
                }
                // The label's lower edge is mapped to the row and must leave at least 3 points
                // below it, so the row really holds its labels and does not let them run over.
                EXPECT_LE(label->mapTo(row, QPoint(0, label->height())).y() + 3, row->height()) << label->text().toStdString();
            }
            // A row begins no higher than the bottom of the one before, so rows that grew do not
            // lie over each other. The first is compared with -1 and passes from the top edge on.
            EXPECT_GE(row->y(), previousBottom);
            previousBottom = row->geometry().bottom();
        }
    }
}
