// The assistant's words for engine values, its Markdown blocks with their safe links, the task table,
// the text lookup, and the registration of the pane and its actions.

#include <gtest/gtest.h>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/tests/support/ScriptedBackend.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureIntelligence/AssistantTexts.hpp"
#include "FeatureIntelligence/IntelligenceFeature.hpp"
#include "FeatureIntelligence/Localization.hpp"
#include "FeatureIntelligence/MarkdownText.hpp"
#include "TestSupport/TempDir.hpp"

#include <fstream>

using namespace FeatureIntelligence;
namespace DI = DiduzIntelligence;
using DI::IntelligenceError;
using DI::UnavailableReason;
using Block = MarkdownText::Block;

namespace {

// Title and message are looked up separately from the same error, so each case checks both.
TEST(AssistantTexts, ErrorCardsAndAvailability) {
    struct Case {
        IntelligenceError error;
        const char* title;
        const char* message;
    };
    // Only an explanation that is exactly empty gets the short refusal sentence; a single space is
    // passed on and leaves two spaces after the colon. An empty detail in the invalid and
    // unavailable cases leaves empty brackets.
    const Case cases[] = {
        {IntelligenceError::guardrailViolation(), "Blocked by the safety system",
         "The on-device model's safety system blocked this request. Nothing was generated."},
        {IntelligenceError::refusal(""), "The model declined", "The on-device model declined to answer this request."},
        {IntelligenceError::refusal(" "), "The model declined", "The on-device model declined to answer:  "},
        {IntelligenceError::invalidResponse(""), "The request failed",
         "The on-device model returned an answer that could not be used ()."},
        {IntelligenceError::cancelled(), "The request failed", "Stopped."},
        {IntelligenceError::unavailable(UnavailableReason::other("")), "On-device intelligence is unavailable",
         "The on-device model is unavailable ()."},
        {IntelligenceError::unavailable(UnavailableReason::Kind::modelNotReady), "On-device intelligence is unavailable",
         "No local model is installed and ready yet."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssistantTexts::errorTitle(c.error), c.title) << c.error.code();
        EXPECT_EQ(AssistantTexts::panelMessage(c.error), c.message) << c.error.code();
    }
    // A device that cannot run the model gets no guidance at all. Only some guidance points to the
    // model manager, and a model that is not ready is such a case.
    EXPECT_FALSE(AssistantTexts::guidance(UnavailableReason::Kind::deviceNotEligible));
    EXPECT_TRUE(AssistantTexts::guidanceNamesModelManager(UnavailableReason::Kind::modelNotReady));
    EXPECT_FALSE(AssistantTexts::guidanceNamesModelManager(UnavailableReason::Kind::osTooOld));
}

// Works on hand-made profiles, validations and steps, so no workbook or model is needed.
TEST(AssistantTexts, ProfileColumnsBadgesAndPlanColumns) {
    using Column = DI::TableProfile::Column;
    // Has both dates and a numeric range, to show that the dates win.
    Column dates;
    dates.earliest = "2026-01-01";
    dates.latest = "2026-12-31";
    dates.min = 1;
    dates.max = 2;
    Column numbers;
    numbers.min = 0.5;
    numbers.max = 1234.5678;
    Column texts;
    // Only the first of the top values is shown, with its count, so "South" does not appear.
    texts.topValues = {{"North", 2}, {"South", 1}};
    EXPECT_EQ(AssistantTexts::rangeText(dates), "2026-01-01 \u2192 2026-12-31");
    EXPECT_EQ(AssistantTexts::rangeText(numbers), "0.5 \u2013 1234.57");
    EXPECT_EQ(AssistantTexts::rangeText(texts), "North (2)");
    EXPECT_EQ(AssistantTexts::rangeText(Column{}), "\u2014");
    EXPECT_EQ(AssistantTexts::typeName("integer"), "Whole number");
    // Names are matched with their case, so "Number" is unknown and falls back to "Empty". An
    // unknown severity falls back to "Info" in the same way.
    EXPECT_EQ(AssistantTexts::typeName("Number"), "Empty");
    EXPECT_EQ(AssistantTexts::severityName("warning"), "Warning");
    EXPECT_EQ(AssistantTexts::severityName("fatal"), "Info");

    // A validation that nobody has filled in does not count as valid, so its badge is bad.
    DI::FormulaValidation v;
    EXPECT_EQ(AssistantTexts::formulaBadge(v).tone, Tone::bad);
    v.status = DI::FormulaValidation::Status::valid;
    EXPECT_EQ(AssistantTexts::formulaBadge(v), (BadgeSpec{"Valid", "checkmark.seal.fill", Tone::good}));
    // The error sits inside an array and is still found: the formula is valid, but the badge says
    // that it returns an error.
    v.value = DiduzCore::Value::array(DiduzCore::ArrayValue::fromRow({DiduzCore::Value::error(DiduzCore::CellError::div0)}));
    EXPECT_EQ(AssistantTexts::formulaBadge(v).text, "Valid \u00B7 returns an error");
    // An array without elements holds no error, so the badge stays good.
    v.value = DiduzCore::Value::array(DiduzCore::ArrayValue());
    EXPECT_EQ(AssistantTexts::formulaBadge(v).tone, Tone::good);

    DI::PlanStep step;
    step.columns = {"A", "B"};
    step.newColumns = {"C"};
    EXPECT_EQ(AssistantTexts::columnLine(step), "A, B \u2192 C");
    // With no source columns the arrow and the space before it remain.
    step.columns.clear();
    EXPECT_EQ(AssistantTexts::columnLine(step), " \u2192 C");
    EXPECT_EQ(AssistantTexts::chartSymbol(DI::ChartKind::histogram), "chart.bar");
    EXPECT_EQ(AssistantTexts::chartTitle(DI::ChartKind::histogram), "Histogram");
    EXPECT_EQ(AssistantTexts::operationTitle(DI::PlanOperation::fillMissing), "Fill missing values");
}

// These four helpers keep the expected blocks short. Only headings carry a level, and only tables
// carry rows.
Block heading(int level, std::string text) { return {Block::Kind::heading, level, std::move(text), {}}; }
Block para(std::string text) { return {Block::Kind::paragraph, 0, std::move(text), {}}; }
Block bullet(std::string text) { return {Block::Kind::bullet, 0, std::move(text), {}}; }
Block table(std::vector<std::vector<std::string>> rows) { return {Block::Kind::table, 0, {}, std::move(rows)}; }

// The table compares whole block lists, so a block too many fails as much as a wrong text.
TEST(MarkdownText, Blocks) {
    struct Case {
        const char* text;
        std::vector<Block> blocks;
    };
    // A heading needs no space after its signs and may have seven of them, while a bullet does
    // need the space: "-d" is plain text, and "1. e" is no list item, so both join into one
    // paragraph. In tables the separator row is dropped, an escaped bar becomes part of the cell,
    // code marks are removed but bold marks stay, and a short row keeps its own length. A line
    // with a lone bar adds no row.
    const Case cases[] = {
        {"", {}},
        {"\n  \n", {}},
        {"one\ntwo\n\nthree", {para("one two"), para("three")}},
        {"#Title\n### Small\n####### deep\n###", {heading(1, "Title"), heading(3, "Small"), heading(7, "deep"), heading(3, "")}},
        {"- a\n* b\n\u2022 c\n-d\n1. e", {bullet("a"), bullet("b"), bullet("c"), para("-d 1. e")}},
        {"| H | `I` |\n|---|:-:|\n| 1 | a\\|b |\n| **x** |", {table({{"H", "I"}, {"1", "a|b"}, {"**x**"}})}},
        {"text\n| a |\nafter", {para("text"), table({{"a"}}), para("after")}},
        {"| | |\n|", {table({{"", ""}})}},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownText::parse(c.text), c.blocks) << c.text;
    // The outer bars are optional, and a lone bar gives no cells, not one empty cell.
    EXPECT_EQ(MarkdownText::splitRow("a | b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(MarkdownText::splitRow("|"), std::vector<std::string>{});
}

TEST(MarkdownText, OnlyWebLinksStayLinks) {
    // Puts angle brackets around the runs that are links, so one string comparison shows both the
    // text and which part can be clicked.
    const auto show = [](std::string_view text) {
        std::string out;
        for (const auto& r : MarkdownText::inlineRuns(text)) out += r.link ? "<" + r.text + ">" : r.text;
        return out;
    };
    // A link's address is written out after its label, and the address is the part that is the
    // link. A reader sees where it leads.
    EXPECT_EQ(show("see [the docs](https://zelk.example/d) now"), "see the docs (<https://zelk.example/d>) now");
    EXPECT_EQ(show("<https://zelk.example>"), "<https://zelk.example>");
    // Mail, script and relative targets and a web address without a host lose their link and keep
    // only the label. The brackets inside the script target must not leave a stray one behind.
    EXPECT_EQ(show("[mail](mailto:a@b.c) [js](javascript:alert(1)) [rel](/x) [nohost](https://)"), "mail js rel nohost");
    // Links inside bold text are still found, both of them, and the bold marks are gone.
    EXPECT_EQ(show("**[bold](http://a.b) [bold](http://a.b)**"), "bold (<http://a.b>) bold (<http://a.b>)");
    // The scheme is compared without regard to case.
    EXPECT_TRUE(MarkdownText::isSafeLink("HTTPS://Example.com"));
    EXPECT_FALSE(MarkdownText::isSafeLink("file:///etc/passwd"));
}

// Bundle and forced language are shared by the whole program, so the test puts both back before it
// ends.
TEST(IntelligenceLocalization, ForcedLanguageAndMissingKeys) {
    TestSupport::TempDir dir;
    // The bundle holds only a German table with one entry. Every other lookup must fall back to
    // the key, which is the English text.
    std::filesystem::create_directories(dir.path / "de.lproj");
    std::ofstream(dir.path / "de.lproj" / "Localizable.json") << R"({"Copied.": "Kopiert."})";
    IntelligenceLocalization::setBundle(DiduzUI::Bundle::open(dir.path));
    EXPECT_EQ(T("Copied."), "Copied.");
    IntelligenceLocalization::forceLanguage("de");
    EXPECT_EQ(T("Copied."), "Kopiert.");
    EXPECT_EQ(T("No such key"), "No such key");
    // A forced language without a table is no error; the key is returned again.
    IntelligenceLocalization::forceLanguage("xx");
    EXPECT_EQ(T("Copied."), "Copied.");
    IntelligenceLocalization::forceLanguage(std::nullopt);
    IntelligenceLocalization::setBundle(nullptr);
    // Placeholders are filled in order, also with no bundle set: 3 and 2 for the numbers and the
    // text for the last one.
    EXPECT_EQ(T("%d rows × %d columns in %@", {3LL, 2LL, std::string("A1:B3")}), "3 rows × 2 columns in A1:B3");
}

// The order of the table matters too: "document" is expected last. A new task changes the count
// here.
TEST(AssistantTask, TableOfTasks) {
    EXPECT_EQ(allTasks().size(), 9u);
    EXPECT_EQ(id(allTasks().back()), "document");
    EXPECT_EQ(taskFromID("plan"), AssistantTask::plan);
    EXPECT_EQ(title(AssistantTask::document), "Document This Sheet");
    EXPECT_TRUE(needsRequest(AssistantTask::python));
    EXPECT_FALSE(needsRequest(AssistantTask::review));
    EXPECT_EQ(requestPlaceholder(AssistantTask::explain), "");
}

TEST(IntelligenceFeature, RegistersThePaneAndActionsAndOneModelPerWindow) {
    DiduzEngine::bootstrap();
    // Counts the calls of the factory and so the engines made, one for each window whose model is
    // asked for.
    int engines = 0;
    auto backend = std::make_shared<DI::Testing::ScriptedBackend>();
    IntelligenceFeature::setIntelligenceFactory([&] {
        ++engines;
        return std::make_shared<DI::Intelligence>(backend, "en_US", DiduzCore::FunctionRegistry::standard());
    });
    // Two sessions stand for two windows. The feature is registered only in the first; the second
    // still gets a model when asked.
    DiduzUITest::SessionFixture a, b;
    IntelligenceFeature::registerFeature(a.workspace, {});
    IntelligenceFeature::registerFeature(a.workspace, {});  // again: replaced, not doubled
    ASSERT_EQ(a.workspace.allPanes().size(), 1u);
    const auto& pane = a.workspace.allPanes().front();
    EXPECT_EQ(pane.id, "assistant");
    EXPECT_EQ(pane.plainTitle, "Zelk Intelligence");
    EXPECT_EQ(pane.order, 900);
    const auto tools = a.workspace.actions(DiduzUI::WorkspaceAction::Group::tools);
    const auto analyze = a.workspace.actions(DiduzUI::WorkspaceAction::Group::analyze);
    ASSERT_EQ(tools.size(), 2u);
    ASSERT_EQ(analyze.size(), 2u);
    EXPECT_EQ(tools[0].title, "Explain This Formula");
    EXPECT_EQ(tools[1].title, "Suggest a Formula…");
    EXPECT_EQ(analyze[0].title, "Describe This Data");
    EXPECT_EQ(analyze[1].title, "Document This Sheet");
    EXPECT_FALSE(tools[0].shortcut);

    // Runs the "Suggest a Formula…" action. It opens the pane and asks for the focus, as the task
    // needs a typed request first.
    tools[1].perform(*a.session);
    EXPECT_EQ(a.session->inspectorPane.get(), "assistant");
    const auto model = IntelligenceFeature::model(*a.session);
    EXPECT_EQ(model->task.get(), AssistantTask::suggest);
    EXPECT_TRUE(model->focusRequest.get());
    // Asking again for the same session gives the same model, a different session gives another
    // one. After all these lookups the factory has been called just twice.
    EXPECT_EQ(IntelligenceFeature::model(*a.session), model);
    EXPECT_NE(IntelligenceFeature::model(*b.session), model);
    EXPECT_EQ(engines, 2);
    // The shared pointer returned here is gone at the end of the statement, and the weak one keeps
    // nothing alive. Whether the model survives then depends only on the feature and the window.
    std::weak_ptr<AssistantModel> released = IntelligenceFeature::model(*b.session);
    b.session.reset();
    EXPECT_TRUE(released.expired()) << "a closed window releases its model";
    // Closing one window leaves the other's model in place, and no new one is made for it.
    EXPECT_EQ(IntelligenceFeature::model(*a.session), model);
    // The factory refers to variables of this test, so it must be removed before they go out of
    // scope.
    IntelligenceFeature::setIntelligenceFactory({});
}

}  // namespace
