// Every request kind of the assistant through a scripted backend: well-formed answers, answers that fail the
// checks and are repaired once, refusals, a context window that overflows, and a model that is missing.

#include <gtest/gtest.h>

#include <functional>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"
#include "DiduzIntelligence/Intelligence.hpp"
#include "DiduzIntelligence/PostChecks.hpp"
#include "DiduzIntelligence/PythonChecker.hpp"
#include "Platform/Text/Unicode.hpp"
#include "TestSupport/Book.hpp"
#include "support/ScriptedBackend.hpp"

namespace {

using namespace DiduzIntelligence;
using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using DiduzCore::Value;
using Testing::ScriptedBackend;
using Testing::Step;
using Kind = IntelligenceError::Kind;

// Collects snapshots until the stream ends or throws, and keeps those that came before the error.
// The error is assigned on failure but never cleared on success, so a caller that reuses the
// variable has to reset it first.
std::vector<std::string> drain(AnswerStream& s, std::optional<IntelligenceError>& error) {
    std::vector<std::string> out;
    try {
        while (auto e = s.next()) out.push_back(*e);
    } catch (const IntelligenceError& e) {
        error = e;
    }
    return out;
}

// Gives the tests a small table and a backend that answers from a script. The backend is shared by
// the assistants a test creates, so scripted steps are used up in order and recorded calls add up
// over the whole test.
class Assistant : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { DiduzEngine::bootstrap(); }
    void SetUp() override {
        book.put("A1", Value::text("Region"));
        book.put("B1", Value::text("Sales"));
        // North appears twice, with 10 and 30. Tests rely on that sum of 40 and on 40 also being
        // the largest value.
        const char* regions[] = {"North", "South", "North", "East"};
        for (int i = 0; i < 4; ++i) {
            book.put("A" + std::to_string(i + 2), Value::text(regions[i]));
            book.number("B" + std::to_string(i + 2), 10.0 * (i + 1));
        }
        // Has to come before the context and the profile are built, as both are taken from the
        // book's state at that moment.
        book.recalc();
        // Rows and columns count from zero, so (6, 1) is B7, an empty cell below the table.
        // Suggested formulas are validated for that cell, which makes =B7+1 circular.
        context = ContextBuilder::sheetContext(*book.engine, 0, RangeRef(6, 1, 6, 1), CellRef(6, 1));
        // The range covers A1:B5, the header row and four data rows.
        profile = ContextBuilder::tableProfile(*book.wb, 0, RangeRef(0, 0, 4, 1), std::nullopt);
    }
    // Builds a new assistant per call; what persists between calls lives in the backend. The
    // locale decides the language the answer is asked for.
    Intelligence assistant(std::string locale = "en_US") { return Intelligence(backend, std::move(locale), DiduzCore::FunctionRegistry::standard()); }

    TestSupport::Book book;
    SheetContext context;
    TableProfile profile;
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
};

TEST_F(Assistant, StreamsSnapshotsWithGroundedInstructions) {
    // A snapshot holds the whole text so far, not the piece that was added, which is why the three
    // entries repeat their beginnings.
    backend->script({{"The", "The formula", "The formula adds the sales."}, std::nullopt});
    auto fc = ContextBuilder::formulaContext(*book.engine, "SUM(B2:B5)", 0, CellRef(6, 1));
    ASSERT_TRUE(fc);
    auto s = assistant().explainFormula(*fc);
    std::optional<IntelligenceError> error;
    EXPECT_EQ(drain(*s, error), (std::vector<std::string>{"The", "The formula", "The formula adds the sales."}));
    EXPECT_FALSE(error);
    const auto calls = backend->calls();
    ASSERT_EQ(calls.size(), 1u);
    // Fixes the order of the instructions: the common part, then the sentence on the language,
    // then the task.
    EXPECT_TRUE(calls[0].instructions.starts_with(Intelligence::commonInstructions() + " Write your answer in English.\n\nExplain the formula"));
    EXPECT_EQ(calls[0].options, (GenerationOptions{0.0, 700, std::nullopt}));
    EXPECT_TRUE(calls[0].prompt.starts_with("<<<WORKBOOK_DATA"));
    // With an English locale there is nothing to ask, so the backend is not queried about language
    // support.
    EXPECT_EQ(backend->languageQueries, 0);
}

TEST_F(Assistant, RetriesOnceWithAReducedPromptOnlyBeforeAnythingWasDelivered) {
    // Overflow before any element: one retry at 2400 characters with the same instructions.
    backend->script(Step::failure(IntelligenceError::contextWindowExceeded()));
    // Steps are consumed one per backend call: the first attempt gets the overflow above, the
    // retry gets this answer.
    backend->script(Step::answer("Short answer."));
    std::optional<IntelligenceError> error;
    auto s = assistant().describeDataStream(profile);
    EXPECT_EQ(drain(*s, error), std::vector<std::string>{"Short answer."});
    auto calls = backend->calls();
    ASSERT_EQ(calls.size(), 2u);
    // The retry shortens the prompt alone; losing part of the instructions would drop the rules
    // the answer has to follow.
    EXPECT_EQ(calls[0].instructions, calls[1].instructions);
    // The limit counts graphemes, what a reader sees as one character, and not bytes.
    EXPECT_LE(Platform::graphemeCount(calls[1].prompt), 2400u);

    // Overflow on both attempts: two calls, then the error.
    backend->script(Step::failure(IntelligenceError::contextWindowExceeded()));
    backend->script(Step::failure(IntelligenceError::contextWindowExceeded()));
    s = assistant().describeDataStream(profile);
    drain(*s, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::contextWindowExceeded);
    // Calls add up over the test: two from the first request and two from this one. A third
    // attempt would make it five.
    EXPECT_EQ(backend->calls().size(), 4u);

    // Overflow after an element: no retry.
    error.reset();
    // This step delivers "Partial" and then fails. A retry would start the text over after the
    // caller had already shown some of it, so the error is passed on instead.
    backend->script(Step::failure(IntelligenceError::contextWindowExceeded(), {"Partial"}));
    s = assistant().describeDataStream(profile);
    EXPECT_EQ(drain(*s, error), std::vector<std::string>{"Partial"});
    EXPECT_EQ(error->kind(), Kind::contextWindowExceeded);
    // Four earlier calls plus one: the request was not repeated.
    EXPECT_EQ(backend->calls().size(), 5u);
}

TEST_F(Assistant, AMissingModelFailsAtOnceWithItsSentence) {
    backend->available = IntelligenceAvailability::unavailable({UnavailableReason::Kind::modelNotReady});
    try {
        // The exception comes from starting the request, before there is a stream to read, so a
        // caller must guard this call as well as the reading of the stream.
        assistant("fr_FR").describeDataStream(profile);
        // Reached when nothing was thrown; without it the test would pass silently.
        FAIL();
    } catch (const IntelligenceError& e) {
        EXPECT_EQ(e.kind(), Kind::unavailable);
        EXPECT_EQ(e.errorDescription(), "No local model is installed and ready yet.");
    }
    EXPECT_THROW(assistant().suggestFormulas("total", context), IntelligenceError);
    EXPECT_TRUE(backend->calls().empty());
    // Availability is checked before the language: even the French assistant did not ask the
    // backend about language support.
    EXPECT_EQ(backend->languageQueries, 0);
}

TEST_F(Assistant, AnswersInTheUsersLanguageOrFallsBackToEnglish) {
    // The region is cut off, so "fr_FR" becomes "fr".
    EXPECT_EQ(assistant("fr_FR").answerLanguage(), (AnswerLanguage{AnswerLanguage::Kind::appLanguage, "fr"}));
    backend->languageSupported = false;
    // The fallback keeps the code of the wanted language, "fr", although the answer will be in
    // English. Read the kind, not the code, to know the language of the answer.
    EXPECT_EQ(assistant("fr_FR").answerLanguage(), (AnswerLanguage{AnswerLanguage::Kind::englishFallback, "fr"}));
    EXPECT_TRUE(assistant("fr_FR").instructions("T").ends_with(" Write your answer in English.\n\nT"));
    EXPECT_EQ(assistant("").answerLanguage().code, "en");
}

TEST_F(Assistant, DocumentationWrapsEverySnapshotAndRefusesAnEmptyPurpose) {
    // Both snapshots are blank but still come out as documents, since the rest of the document
    // does not depend on the model. The refusal follows at the end of the stream.
    backend->script({{"  ", " \n"}, std::nullopt});
    std::optional<IntelligenceError> error;
    auto s = assistant().documentSheet(context, {});
    const auto docs = drain(*s, error);
    ASSERT_EQ(docs.size(), 2u);
    // The blank purpose is trimmed to nothing, which leaves the two line breaks after the heading
    // and the two before the next one side by side.
    EXPECT_NE(docs[1].find("## Purpose (inferred by the on-device model — verify)\n\n\n\n## Data block"), std::string::npos) << docs[1];
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), "The on-device model returned an answer that could not be used (empty answer).");
    // The findings never reach the prompt; they are part of the document only.
    backend->script(Step::answer("It tracks sales by region."));
    // The finding's id is a marker that is easy to search for: it must not turn up in the prompt,
    // while the finding's severity, title and cell do appear in the document.
    s = assistant().documentSheet(context, {AuditFindingSummary("SECRET-ID", "Error value", "error", "B2", "e", "x", "y")});
    const std::string doc = s->last();
    EXPECT_NE(doc.find("It tracks sales by region.\n\n"), std::string::npos);
    EXPECT_NE(doc.find("- error: Error value at B2"), std::string::npos);
    EXPECT_EQ(backend->calls().back().prompt.find("SECRET-ID"), std::string::npos);
}

// Every streamed request refuses an answer that ends blank or never came, after passing on what did come,
// and ends normally once the answer says something.
TEST_F(Assistant, EveryStreamedAnswerMustSaySomething) {
    auto fc = ContextBuilder::formulaContext(*book.engine, "SUM(B2:B5)", 0, CellRef(6, 1));
    ASSERT_TRUE(fc);
    using Start = std::function<std::unique_ptr<AnswerStream>(Intelligence&)>;
    // Gives the four streamed requests one signature so that they all run through the same cases.
    // The lambdas hold references to fc, profile and context, which outlive the loop.
    const std::vector<std::pair<std::string, Start>> requests = {
        {"explain formula", [&](Intelligence& a) { return a.explainFormula(*fc); }},
        {"explain statistics", [](Intelligence& a) { return a.explainStatistics({{"Mean", "25"}}, "Mean"); }},
        {"describe data", [&](Intelligence& a) { return a.describeDataStream(profile); }},
        {"document sheet", [&](Intelligence& a) { return a.documentSheet(context, {}); }},
    };
    struct Case {
        const char* name;
        std::vector<std::string> snapshots;
        bool refused;
    };
    // The last snapshot decides. "The" followed by a blank one is refused although text had been
    // delivered, while a blank start followed by text is fine. An answer without any element is
    // treated like a blank one.
    const std::vector<Case> cases = {
        {"blank", {"   \n"}, true},
        {"no element", {}, true},
        {"blank after text", {"The", " \n"}, true},
        {"text", {" ", "Sales grow."}, false},
    };
    for (const auto& [request, start] : requests)
        for (const auto& c : cases) {
            SCOPED_TRACE(request + " / " + c.name);
            backend->script({c.snapshots, std::nullopt});
            // Kept in a local variable so that the assistant lives until its stream has been
            // drained.
            auto a = assistant();
            auto s = start(a);
            std::optional<IntelligenceError> error;
            // Blank snapshots are passed on too; the refusal comes after them and does not replace
            // them.
            EXPECT_EQ(drain(*s, error).size(), c.snapshots.size());
            EXPECT_EQ(error.has_value(), c.refused);
            if (c.refused && error) {
                EXPECT_EQ(error->kind(), Kind::invalidResponse);
                EXPECT_EQ(error->errorDescription(),
                          "The on-device model returned an answer that could not be used (empty answer).");
            }
        }
    // Four requests times four cases make 16 calls, so a blank answer does not set off a retry.
    EXPECT_EQ(backend->calls().size(), requests.size() * cases.size());
}

TEST_F(Assistant, ParsesSuggestionAnswers) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Intelligence::parseSuggestions("FORMULA: =SUM(B2:B9)\nWHY: Adds the amounts."), (Pairs{{"=SUM(B2:B9)", "Adds the amounts."}}));
    // A reason before the first formula has nothing to belong to and is dropped. List marks,
    // backticks and the label's case are ignored. A plain line after a formula becomes its reason
    // and a later labelled one does not replace it; a formula without a reason gets an empty one.
    EXPECT_EQ(Intelligence::parseSuggestions("why: early\n1. `=A1`\nplain reason\nexplanation: second\n- formula: =B1"),
              (Pairs{{"=A1", "plain reason"}, {"=B1", ""}}));
    // The tolerance has limits: neither a two-digit list number nor asterisks between the label
    // and the formula are accepted, so both lines are ignored.
    EXPECT_EQ(Intelligence::parseSuggestions("12. =A1\nFORMULA:** =B1"), Pairs{});
}

TEST_F(Assistant, SuggestionsAreValidatedAndRepairedOnce) {
    // One valid and one invalid: no repair, the valid one first.
    backend->script(Step::answer("FORMULA: =FOO(B2:B5)\nWHY: Wrong.\nFORMULA: =SUMIF(A2:A5,\"North\",B2:B5)\nWHY: Adds North."));
    auto list = assistant().suggestFormulas("total of North", context);
    ASSERT_EQ(list.size(), 2u);
    // The valid formula came second in the answer but is listed first; it also has id 0, so ids
    // follow the sorted order.
    EXPECT_EQ(list[0].usableFormula(), "=SUMIF(A2:A5,\"North\",B2:B5)");
    // SUMIF adds the two North rows, 10 + 30 = 40.
    EXPECT_EQ(list[0].validation.preview, "40");
    EXPECT_EQ(list[0].id, 0);
    EXPECT_FALSE(list[1].validation.isValid());
    // One valid suggestion is enough to skip the repair pass.
    EXPECT_EQ(backend->calls().size(), 1u);
    EXPECT_EQ(backend->calls()[0].options, (GenerationOptions{0.0, 400, std::nullopt}));

    // All invalid: the repair pass quotes the reasons and its valid formula comes first.
    backend->script(Step::answer("FORMULA: =SEQUENCE(5000,5000)\nWHY: Big.\nFORMULA: =B7+1\nWHY: Circular."));
    // This second step answers the repair pass, which starts because both formulas above fail: one
    // asks for 25 million values, the other refers to its own cell.
    backend->script(Step::answer("FORMULA: =SUM(B2:B5)\nWHY: Fixed."));
    list = assistant().suggestFormulas("total", context);
    // One repaired formula plus the two rejected ones, which stay in the list with their reasons
    // so the user can see why they failed.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].isRepair);
    EXPECT_EQ(list[0].usableFormula(), "=SUM(B2:B5)");
    EXPECT_EQ(list[1].validation.reason, "It would generate more than a million values.");
    EXPECT_EQ(list[2].validation.reason, "It refers to B7, the cell it would be placed in (circular reference).");
    const auto repair = backend->calls().back();
    EXPECT_EQ(repair.options, (GenerationOptions{0.0, 250, std::nullopt}));
    // The rejected formulas are quoted together with the validator's sentences, so the model
    // learns what to avoid and not merely that it failed.
    EXPECT_NE(repair.prompt.find("\nRejected formulas:\n- =SEQUENCE(5000,5000) → It would generate more than a million values.\n- =B7+1 → It refers to B7"),
              std::string::npos) << repair.prompt;

    // A repair pass that fails leaves the first suggestions.
    backend->script(Step::answer("FORMULA: =NOPE(1)"));
    // An error in the repair pass is swallowed, because the first suggestions are still worth
    // showing. An error in the first pass reaches the caller, as the last case of this test shows.
    backend->script(Step::failure(IntelligenceError::refusal()));
    list = assistant().suggestFormulas("total", context);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].validation.isValid());

    // No formula at all, and a refusal of the first pass.
    backend->script(Step::answer("I cannot help with that."));
    try {
        assistant().suggestFormulas("total", context);
        FAIL();
    } catch (const IntelligenceError& e) {
        EXPECT_EQ(e.text(), "no formula in the answer");
    }
    backend->script(Step::failure(IntelligenceError::refusal("Not allowed.")));
    EXPECT_THROW(assistant().suggestFormulas("total", context), IntelligenceError);
    // Nothing the model said reached the workbook.
    EXPECT_FALSE(book.stored("B7"));
}

TEST_F(Assistant, ReviewSpeaksOnlyOfTheFindingsItWasGiven) {
    // Without findings there is nothing to explain, so an empty result comes back without a model
    // call.
    EXPECT_EQ(assistant().reviewForErrors({}, context), ErrorReview{});
    EXPECT_TRUE(backend->calls().empty());
    // The first id contains the character that separates the choices in the schema hint. It has to
    // be escaped there and turned back when the answer is read, or it would look like two ids.
    const std::vector<AuditFindingSummary> findings{{"F|1", "Error value", "error", "B2", "e", "x", "y"},
                                                    {"F2", "Constant in formula", "warning", "B3", "e", "x", "y"}};
    // The answer holds an escaped id, an id that was not given and a repeated one. The first entry
    // for F2 wins: had the repeat with priority 0 been taken, F2 would be sorted ahead of F|1.
    backend->script(Step::answer(R"({"overview": " Two issues. ", "items": [
        {"findingId": "F2", "priority": 2, "explanation": "b", "suggestedFix": "c"},
        {"findingId": "F\\|1", "priority": 1, "explanation": "a", "suggestedFix": "d"},
        {"findingId": "F99", "priority": 0},
        {"findingId": "F2", "priority": 0}]})"));
    const auto review = assistant().reviewForErrors(findings, context);
    ASSERT_EQ(review.items.size(), 2u);
    EXPECT_EQ(review.items[0].findingID, "F|1");
    EXPECT_EQ(review.items[0].priority, 1);
    EXPECT_EQ(review.items[1].findingID, "F2");
    EXPECT_EQ(review.rejectedIDs, std::vector<std::string>{"F99"});
    EXPECT_EQ(review.overview, "Two issues.");
    EXPECT_EQ(review.totalFindings, 2);
    const auto call = backend->calls().back();
    EXPECT_NE(call.schemaHint.find("\"findingId\": \"F\\|1|F2\""), std::string::npos) << call.schemaHint;
    // The number of items asked for equals the number of findings given.
    EXPECT_NE(call.schemaHint.find("… up to 2 items]"), std::string::npos);

    // An answer without the list is an error and not an empty result, which would read as if there
    // were nothing to say.
    backend->script(Step::answer(R"({"overview": "x"})"));
    try {
        assistant().reviewForErrors(findings, context);
        FAIL();
    } catch (const IntelligenceError& e) {
        EXPECT_EQ(e.errorDescription(), "The on-device model returned an answer that could not be used (missing \"items\").");
    }
}

TEST_F(Assistant, DescriptionsMarkNumbersTheDataDoesNotHold) {
    backend->script({{"The table", "The table has 4 rows; sales reach 40 and average 77."}, std::nullopt});
    const auto d = assistant().describeData(profile);
    EXPECT_EQ(d.text, "The table has 4 rows; sales reach 40 and average 77.");
    // The data has four rows and a largest value of 40, so those two numbers are confirmed. The
    // average is 100 / 4 = 25, so 77 is reported. The text itself is left as the model wrote it.
    EXPECT_EQ(d.unverifiedNumbers, std::vector<std::string>{"77"});
    EXPECT_EQ(d.verifiedNumberCount, 2);
    backend->script(Step::answer(" \n"));
    EXPECT_THROW(assistant().describeData(profile), IntelligenceError);
}

TEST_F(Assistant, ChartsAndPlansAreHeldAgainstTheProfile) {
    // A profile without columns leaves nothing to plot, so the model is not asked.
    EXPECT_TRUE(assistant().suggestCharts(TableProfile{}).empty());
    EXPECT_TRUE(backend->calls().empty());
    // One chart of four is left. The first is accepted once spaces and case are ignored, and its
    // two spellings of Sales collapse into one column. "donut" is not a known kind, the pie has
    // text where values belong, and the last repeats the first.
    backend->script(Step::answer(R"({"charts": [
        {"kind": " Bar ", "title": "Sales by region", "x": "region", "y": ["Sales", "SALES"], "rationale": "r"},
        {"kind": "donut", "y": ["Sales"]},
        {"kind": "pie", "x": "Sales", "y": ["Region"]},
        {"kind": "bar", "x": "Region", "y": ["Sales"]}]})"));
    const auto charts = assistant().suggestCharts(profile);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].kind, ChartKind::bar);
    EXPECT_EQ(charts[0].x, "Region");
    EXPECT_EQ(charts[0].y, std::vector<std::string>{"Sales"});

    // The steps are checked in order against the columns as they stand at that point. After Sales
    // is renamed to Total, sorting by "total" is valid and filling "Sales" is not.
    backend->script(Step::answer(R"({"steps": [
        {"operation": "Rename", "columns": ["Sales"], "newColumns": ["Total"]},
        {"operation": "drop everything"},
        {"operation": "sort", "columns": ["total"]},
        {"operation": "fill_missing", "columns": ["Sales"]},
        {"operation": "sort"}]})"));
    const auto plan = assistant().transformationPlan("tidy", profile);
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_TRUE(plan[0].isValid());
    EXPECT_TRUE(plan[1].isValid());
    // The unknown operation is dropped but keeps its number, so the id is the position in the
    // model's answer and not the index in the plan.
    EXPECT_EQ(plan[1].id, 2);
    EXPECT_EQ(plan[2].operation, PlanOperation::fillMissing);
    EXPECT_EQ(plan[2].issues, std::vector<std::string>{"Column \"Sales\" does not exist at this step."});
    // A known operation with a problem stays in the plan and carries its issue, unlike an unknown
    // one, which is dropped.
    EXPECT_EQ(plan[3].issues, std::vector<std::string>{"No column is named for this step."});
}

TEST_F(Assistant, PythonHelpChecksTheCodeAndItsModuleCalls) {
    backend->script(Step::answer("Here is code:\n```python\nimport zelk\ndf = zelk.active_sheet().range(\"A1:B5\").to_dataframe()\nzelk.plot(df)\n```\nIt reads the table.\n  It plots it."));
    const auto p = assistant().pythonHelp("plot sales", context, std::nullopt);
    EXPECT_TRUE(p.code.starts_with("import zelk\n"));
    // The text before and after the code block is joined into one line, with line breaks and
    // indentation reduced to single spaces.
    EXPECT_EQ(p.explanation, "Here is code: It reads the table. It plots it.");
    // Calls on the module are compared with the functions it offers: active_sheet passes, plot is
    // reported.
    EXPECT_EQ(p.unknownAPICalls, std::vector<std::string>{"plot"});
    // The syntax check needs a Python interpreter, so its result is expected only on machines
    // where one is found.
    if (PythonChecker::interpreter()) {
        EXPECT_EQ(p.syntax.kind, PythonSuggestion::SyntaxCheck::Kind::passed);
    }
    EXPECT_EQ(backend->calls().back().options, (GenerationOptions{0.0, 1200, std::nullopt}));
    backend->script(Step::answer("   "));
    EXPECT_THROW(assistant().pythonHelp("x", context, std::nullopt), IntelligenceError);
}

TEST_F(Assistant, PromptsShareTheirBudget) {
    const auto reg = DiduzCore::FunctionRegistry::standard();
    // One character over the limit: 599 are kept and the ellipsis is the 600th.
    const std::string longRequest(601, 'r');
    const std::string p = Intelligence::prompt(Intelligence::SuggestFormulas{longRequest, context}, *reg, 6000);
    EXPECT_TRUE(p.ends_with("\nRequest: " + std::string(599, 'r') + "…"));
    EXPECT_EQ(p.find("Rejected formulas"), std::string::npos);
    // Code is cut at 2500 characters, and a comment line marks the cut so that the model does not
    // take the end for the real one.
    const std::string withCode = Intelligence::prompt(Intelligence::PythonHelp{"go", context, std::string(2501, 'c')}, *reg, 6000);
    EXPECT_NE(withCode.find(std::string(2500, 'c') + "\n# … (truncated)\n"), std::string::npos);
    // An editor holding just white space counts as having no code, so its section is left out.
    const std::string blankCode = Intelligence::prompt(Intelligence::PythonHelp{"go", context, std::string("  \n")}, *reg, 6000);
    EXPECT_EQ(blankCode.find("Code currently in the editor"), std::string::npos);
    // A sheet without a used range is described as empty. The finding's line gives the severity
    // before the title, the reverse of their order in the initialiser.
    const std::string review = Intelligence::prompt(Intelligence::ReviewForErrors{{{"F1", "r", "info", "A1", "e", "x", "y"}}, "S", std::nullopt, 20}, *reg, 6000);
    EXPECT_NE(review.find("Sheet \"S\", used range empty.\nFindings of the auditor:\n- id: F1 | info | r | at A1"), std::string::npos);
}

}  // namespace
