// GCC 12 reports the moves of the optional event lists as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The opening context's sampling and fitting, the final check's audit, a specialist that tries to
// delegate, and a request changed after its disclosure was approved.

#include <gtest/gtest.h>

#include <atomic>

#include "Platform/Text/Unicode.hpp"
#include "support/AgentTesting.hpp"

namespace {

using namespace AgentTesting;
using DiduzCommands::JSONValue;
using Timeline = AgentTimelineEvent;

// Builds opening contexts under chosen budgets and reads them back as JSON, then exercises the
// final check, the delegate tool and the turn provider. The context tests share one path: fill
// sheets, build with a budget, strip the envelope, and compare the sections with the list of
// reads. The final check goes through a whole managed run, while the delegation and disclosure
// tests put together the shared run state, an agent scope and an event hub by hand, so that a
// single tool or provider can be called directly.
struct ContextWorld : World {
    // The base World is complete before this initialiser runs, so its registry and directory can
    // be used here. Every command is permitted, which keeps permission refusals out of the context
    // tests.
    DiduzCommands::DiduzCommandExecutorPtr executor = DiduzCommands::DiduzCommandExecutor::make(
        registry, directory, DiduzCommands::DiduzPermissionPolicy::allowAll(), DiduzCommands::FileAccessPolicy::denyAll());
    // The same envelope wraps each context and is measured on its own in the fitting test, so the
    // overhead worked out there matches the one in the build.
    HalyxAgents::UntrustedEnvelope envelope{"n0nce"};

    // Without a workspace there is no active sheet and no selection, so those sections are absent
    // rather than empty.
    WorkspaceContextBuilder::Built build(ContextBudgetSpec spec, std::optional<AgentWorkspace> workspace = std::nullopt) const {
        return WorkspaceContextBuilder{executor, DiduzCommands::CommandActor::cli(), book->id(), spec}.build(workspace, envelope);
    }
    // A rows × columns block of numbers on the sheet, its first row a header.
    void fill(const std::string& sheet, int rows, int columns) const {
        // Builds the JSON text of the grid. Row 0 gives the headers h0, h1 and so on; below it a
        // cell holds r * 100 + c, so r = 2 and c = 3 gives 203, and values stay distinct up to 100
        // columns.
        std::string grid = "[";
        for (int r = 0; r < rows; ++r) {
            grid += r ? ",[" : "[";
            for (int c = 0; c < columns; ++c) grid += (c ? "," : "") + (r ? std::to_string(r * 100 + c) : "\"h" + std::to_string(c) + "\"");
            grid += "]";
        }
        grid += "]";
        // Column names count from zero: 26 columns ask for index 25, which is Z, and with 100 rows
        // the block ends at Z100. Both sizes must be at least 1, or the address makes no sense.
        const std::string last = A1Box::columnName(columns - 1) + std::to_string(rows);
        userWrite(sheet == "Sheet1" ? "A1:" + last : sheet + "!A1:" + last, grid);
    }
    // The report's text is wrapped in the envelope, so the wrapper has to come off before the rest
    // parses as JSON.
    static JSONValue body(const ContextReport& report) {
        const std::string text = AgentTurnProvider::resultBody(report.text);
        return JSONValue::parse(text);
    }
};

TEST(WorkspaceContext, SamplesTheActiveSheetFirstAndNamesWhatItCut) {
    ContextWorld w;
    w.fill("Data", 100, 26);  // A1:Z100
    w.userWrite("Sheet1!A1", R"([["only"]])");
    // The active sheet is named in another case; the sample is the header and four rows of twelve columns.
    const auto built = w.build(ContextBudgetSpec::make(100000, 4, 12, 3, 60, false), AgentWorkspace{w.book->id(), "data", std::nullopt});
    const JSONValue body = ContextWorld::body(built.report);
    const auto& sample = body["sample:Data"];
    // One header and four sample rows make 5 rows, and twelve columns end at L, hence A1:L5. Its 5
    // × 12 = 60 cells agree with the number in the read item below.
    EXPECT_EQ(sample["range"], JSONValue("A1:L5"));
    EXPECT_EQ(sample["note"], JSONValue("Sample of A1:Z100; read the rest with range_read."));
    EXPECT_EQ(sample["sampleRows"].arrayValue()->size(), 4u);
    EXPECT_EQ(sample["columns"].arrayValue()->size(), 12u);
    // The type comes from the rows under the header: h0 is text, yet 100, 200, 300 and 400 make
    // the column a number.
    EXPECT_EQ(sample["columns"][0], JSONValue::parse(R"({"column": "A", "header": "h0", "type": "number"})"));
    ASSERT_FALSE(built.readItems.empty());
    EXPECT_EQ(built.readItems.front(), (WorkspaceContextBuilder::ReadItem{"Data", "A1:L5", 60}))
        << "the active sheet is read first, whatever its case";
    // A single-row sheet has its columns, no rows, and no note when nothing was cut.
    EXPECT_EQ(body["sample:Sheet1"]["sampleRows"], JSONValue::parse("[]"));
    EXPECT_TRUE(body["sample:Sheet1"]["note"].isNull());

    // A selection of B2 is given here, but a structure-only budget still issues the inspect
    // command alone, so no cell values are read for a sample or for the selection.
    const auto structure = w.build(ContextBudgetSpec::structureOnly(), AgentWorkspace{w.book->id(), "Data", "B2"});
    EXPECT_EQ(structure.report.commands, std::vector<std::string>{"workbook.inspect"});
    EXPECT_TRUE(structure.readItems.empty());
    std::vector<std::string> names;
    for (const auto& s : structure.report.sections) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"workbook", "workspace"}));
}

TEST(WorkspaceContext, ASectionTooLargeIsLeftOutWhileALaterSmallerOneFits) {
    ContextWorld w;
    w.fill("Data", 40, 12);
    // An empty first sheet takes one of the sampled places and is not read.
    const auto full = w.build(ContextBudgetSpec::make(100000, 30, 12, 2, 60, false), AgentWorkspace{w.book->id(), std::nullopt, "A1"});
    // The sizes from a build with ample room serve as the measure for the tight budget below.
    std::map<std::string, std::int64_t> sizes;
    for (const auto& s : full.report.sections) sizes[s.name] = s.characters;
    ASSERT_TRUE(sizes.contains("sample:Data") && sizes.contains("selection") && sizes.contains("workbook"));
    EXPECT_FALSE(sizes.contains("sample:Sheet1"));
    // The rest of the test depends on this: were the sample no larger than the selection, leaving
    // it out would not show that fitting goes on after a section that is too large.
    ASSERT_GT(sizes["sample:Data"], sizes["selection"]);

    // Room for everything but the sample: the sample is left out, the selection after it still fits.
    const auto overhead = static_cast<std::int64_t>(Platform::graphemeCount(w.envelope.wrap("", "workspace_context", false, {})));
    // The sample's size is left out of the sum on purpose, and the 20 spare characters are far too
    // few to let it in.
    const std::int64_t room = 2 + overhead + sizes["workbook"] + sizes["workspace"] + sizes["selection"] + 20;
    const auto fitted = w.build(ContextBudgetSpec::make(room, 30, 12, 2, 60, false), AgentWorkspace{w.book->id(), std::nullopt, "A1"});
    EXPECT_TRUE(fitted.report.truncated);
    const JSONValue body = ContextWorld::body(fitted.report);
    EXPECT_EQ(body["omitted"], JSONValue::parse(R"(["sample:Data"])"));
    EXPECT_FALSE(body["selection"].isNull());
    // The list of omissions is added after the fitting. In compact form its key, the one name and
    // the comma before it take 26 characters, which the allowance of 40 covers.
    EXPECT_LE(fitted.report.characters, room + 40) << "only the omitted list goes beyond the budget";
    const auto left = std::find_if(fitted.report.sections.begin(), fitted.report.sections.end(),
                                   [](const ContextReport::Section& s) { return s.name == "sample:Data"; });
    ASSERT_NE(left, fitted.report.sections.end());
    EXPECT_FALSE(left->included);
    EXPECT_EQ(left->characters, sizes["sample:Data"]) << "a left-out section still reports its size";
    // With the selection in, the sample's read stays among what the run read.
    EXPECT_EQ(fitted.readItems.size(), 2u);

    // Nothing fits: the context is only the list of what was left out.
    const auto none = w.build(ContextBudgetSpec::make(200, 30, 12, 2, 60, false));
    // No workspace was passed, so there is no workspace or selection to name, and the empty Sheet1
    // is not listed because it never became a section.
    EXPECT_EQ(ContextWorld::body(none.report), JSONValue::parse(R"({"omitted": ["workbook", "sample:Data"]})"));
    EXPECT_TRUE(none.readItems.empty()) << "the read of a sample left out is not counted as shown";
}

TEST(FinalCheck, ANewErrorRunsTheAuditOnlyWhenThePolicyAllowsAnalysis) {
    for (const bool analysis : {true, false}) {
        World w;
        w.model->add(ScriptedModel::call("c1", "range_write", R"({"range": "B1", "values": [[{"formula": "=1/0"}]]})"));
        w.model->add(ScriptedModel::call("c2", "finish", R"({"summary": "Wrote B1."})"));
        auto scopes = AutonomyPolicy::workbookScopes();
        // Taking out this one scope is the sole difference between the two passes, so the audit
        // findings can be tied to it.
        if (!analysis) scopes.erase(DiduzCommands::CommandScope::analysisRun);
        // The rule lets range commands run unasked. Without it the write would wait for an
        // approval that nothing in this test gives, and the wait below would not return.
        const auto policy = AutonomyPolicy::custom(
            scopes, {{AutonomyPolicy::Rule::CommandPrefix{"range."}, AutonomyPolicy::Action::autoRun, std::nullopt}});
        const auto report = w.manager->wait(w.manager->start(w.request("Divide", policy)).id).value();
        ASSERT_TRUE(report.verification) << analysis;
        const auto& v = *report.verification;
        EXPECT_FALSE(v.passed());
        // The comparison is with the count before the run, so what is tested is one new error, not
        // the total in the book.
        EXPECT_EQ(v.errorsAfter, v.errorsBefore + 1);
        EXPECT_EQ(v.formulasRechecked, 1);
        EXPECT_EQ(v.errorCells, std::vector<std::string>{"Sheet1!B1 = #DIV/0!"});
        // The streamed message is evaluated on failure alone, when the list has an entry; on
        // success `front()` is not called on an empty list. The check also shows that a skipped
        // audit leaves no note.
        EXPECT_TRUE(v.notes.empty()) << v.notes.front();
        if (analysis) {
            ASSERT_FALSE(v.auditErrors.empty()) << "the audit's findings reach the report";
            EXPECT_NE(v.auditErrors.front().find(" at Sheet1!B1: "), std::string::npos) << v.auditErrors.front();
        } else {
            EXPECT_TRUE(v.auditErrors.empty());
        }
    }
}

TEST(Delegation, ASpecialistCannotDelegateEvenToAValidSpecialist) {
    World w;
    auto hub = EventHub::make(Platform::Uuid::random());
    auto executor = DiduzCommands::DiduzCommandExecutor::make(w.registry, w.directory, DiduzCommands::DiduzPermissionPolicy::allowAll(),
                                                              DiduzCommands::FileAccessPolicy::denyAll());
    auto shared = std::make_shared<RunShared>(RunShared::Settings{
        hub->runID(), "goal", w.book->id(), DiduzCommands::CommandActor::agent("a"), executor, AutonomyPolicy::balanced(), {},
        std::make_shared<PendingInteractionBroker>(), hub, {"delegate"}, 0, nullptr});
    // Depth 1 and the true flag make this a specialist; the lead in the disclosure test has 0 and
    // false. The delegate tool is listed for it on purpose, so the refusal has to come from the
    // tool itself and not from the tool being unavailable.
    auto specialist = std::make_shared<AgentScope>("Spreadsheet Auditor", 1, true, std::vector<std::string>{"delegate"},
                                                   std::vector<std::string>{"delegate"});
    int ran = 0;
    // The runner reports success and counts its calls, so a delegation that slipped through would
    // show both in `ran` and in the result.
    const DelegateTool tool(SpecialistProfile::all(), shared, specialist, [&](const SpecialistProfile&, const std::string&) {
        ++ran;
        return SpecialistOutcome{true, "Completed", "", {}};
    });
    HalyxAgents::ToolContext context;
    context.callID = "d1";
    // The specialist exists and the task is not empty, which leaves the depth as the one ground
    // for refusal.
    const auto out = tool.run(*HalyxCore::JSONValue::parse(R"({"specialist": "verification", "task": "Check it."})"), context);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(out.isError);
    EXPECT_EQ(out.text, R"({"error":{"code":"depth_limit","message":"A specialist cannot delegate. Do the work yourself or report what is missing."},"ok":false})");
    const auto finished = kinds<Timeline::ToolCallFinished>(hub->events(0));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome.outputSummary, "refused: depth limit");
    // Two codes are in play: the model reads depth_limit in the result, while the timeline files
    // the same refusal under delegation_failed.
    EXPECT_EQ(finished[0].outcome.errorCode, "delegation_failed");
    // A refused call is marked as handled too, under the call ID set in the context.
    EXPECT_TRUE(specialist->with([](const AgentScope::State& s) { return s.handled.contains("d1"); }));
}

// A request that differs from the approved one after the service prepared it (a hook that changes it
// between approval and sending stands for any such fault: in its messages, or in its tools, which the
// turn otherwise names by the shared list it offered) is never sent.
TEST(Disclosure, ARequestChangedAfterItsApprovalIsNotSent) {
    using Tamper = std::function<void(DiduzAI::PreparedGeneration&)>;
    // The second change keeps the tool's name and alters its summary, so comparing names would
    // miss it. It edits the first tool, so the request below must offer at least one.
    const std::pair<const char*, Tamper> tampers[] = {
        {"messages", [](DiduzAI::PreparedGeneration& p) { p.request.messages.push_back(HalyxCore::PromptMessage::user("and this")); }},
        {"tools", [](DiduzAI::PreparedGeneration& p) { p.request.tools.front().summary = "Reads every cell."; }},
    };
    for (const auto& [what, tamper] : tampers) {
        AITesting::World ai;
        std::atomic<int> served{0};
        HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
            ++served;
            AITesting::answerSSE(reply, HalyxTest::sseBody({R"({"choices":[{"delta":{"content":"hi"}}]})", "[DONE]"}));
        });
        const auto model = ai.endpoint(server);
        World w;
        auto hub = EventHub::make(Platform::Uuid::random());
        int asked = 0;
        // The disclosure handler counts and then approves. With approval given, the later refusal
        // can come from nothing but the changed request.
        auto interaction = std::make_shared<ClosureInteractionHandler>(
            [](const AgentApprovalRequest&) { return AgentApprovalDecision::approve(); },
            [&](const DisclosureProposal&) { return ++asked, true; }, [](const AgentQuestion&) { return std::nullopt; });
        auto shared = std::make_shared<RunShared>(RunShared::Settings{
            hub->runID(), "goal", w.book->id(), DiduzCommands::CommandActor::agent("a"), nullptr, AutonomyPolicy::balanced(), {},
            interaction, hub, {}, 0, nullptr});
        const std::vector<std::string> names{"range_read"};
        auto lead = std::make_shared<AgentScope>("agent", 0, false, names, names);
        AgentTurnProvider provider(ai.service, shared, lead, ToolCallingMode::native, AgentPrivacyMode::cloudWithDisclosure, true,
                                   model.provider, tamper);
        HalyxCore::GenerationRequest request;
        request.model = model;
        // The tool result is workbook data, and that is what makes the provider ask before
        // sending.
        request.messages = {HalyxCore::PromptMessage::tool("A1 holds 42", "c1", "range_read", false)};
        request.tools = {{"range_read", "Reads.", HalyxCore::JSONValue::object({{"type", HalyxCore::JSONValue(std::string("object"))}})}};
        auto stream = provider.stream(request);
        std::string error;
        // The refusal may arrive as an error event or as an exception from `next()`; both end up
        // in the same string, so the test does not depend on which one it is.
        try {
            while (auto e = stream.next())
                if (const auto* failed = std::get_if<HalyxCore::StreamEvent::Error>(&e->value)) error = failed->error.what();
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(asked, 1) << what;
        EXPECT_EQ(error, "The request differs from the one that was approved for sharing, so it was not sent.") << what;
        EXPECT_EQ(served.load(), 0) << what;
        // A request enters the run's record when it is sent, so one stopped by the comparison must
        // not appear in the report as shared.
        EXPECT_TRUE(shared->with([](const RunShared::State& s) { return s.requests.empty(); })) << what << ": nothing was recorded as sent";
    }
}

}  // namespace
