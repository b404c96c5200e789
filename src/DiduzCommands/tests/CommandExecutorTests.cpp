/*
 * Runs commands through an executor over in-memory workbooks and checks what each run answers and
 * what it leaves behind. The cases cover the order of refusals, defaults and scopes, undo and
 * change history, previews, rollback, revision conflicts, approvals, JSON results and pooled
 * execution. The commands, the registry and the directory of open workbooks come from a Commands
 * object that each test makes for itself. Executors built from one such object share those
 * workbooks, so a test can change policy between runs and still look at the same cells.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "CommandFixture.hpp"

using namespace CommandFixture;
using Code = DiduzCommandError::Code;

namespace {

// Starts from allowAll so that missing scopes cannot be the cause of a refusal and the approval
// step alone decides. Passing std::nullopt leaves nobody to ask, which makes a commit that needs
// approval fail.
DiduzPermissionPolicy needingApproval(std::optional<DiduzPermissionPolicy::Approver> approver) {
    DiduzPermissionPolicy p = DiduzPermissionPolicy::allowAll();
    p.needsApproval = [](const CommandActor&, const CommandDescriptor&) { return true; };
    p.approval = std::move(approver);
    return p;
}

}  // namespace

// Each row breaks the request at one step while also breaking every later step, so the code proves that
// the executor refuses at that step first.
TEST(CommandExecutor, ChecksInOrder) {
    // The book has to be open before the rows run: the inputs that name no workbook are meant for
    // it, and only "wb_gone" may fail to be found.
    Commands setup;
    setup.book();
    const auto readOnly = DiduzPermissionPolicy::scopes(DiduzPermissionPolicy::readOnlyScopes());
    const auto noApprover = needingApproval(std::nullopt);
    // Cancelled before the first run and carried by every row, so an executor that looked at the
    // token any earlier would answer "cancelled" in place of the expected code. Only the last row
    // has nothing else wrong with it.
    auto cancelled = std::make_shared<CancellationToken>();
    cancelled->cancel();
    struct Case {
        const char* name;
        DiduzPermissionPolicy policy;
        std::string command;
        JSONValue input;
        ExecutionMode mode;
        CancellationTokenPtr token;
        Code expected;
        std::string message;
    };
    // In the "own check" row, 13 satisfies the schema and is refused by the command's check,
    // although the read-only policy would refuse the write as well. In the "preview" row, the
    // command cannot be previewed and its workbook does not exist; the answer is "unsupported", so
    // the target is looked up later.
    const Case cases[] = {
        {"lookup", readOnly, "test.nothing", JSONValue::array(), ExecutionMode::commit, cancelled, Code::unknownCommand,
         "There is no command named \u201Ctest.nothing\u201D."},
        {"object required", readOnly, "test.write", JSONValue::array(), ExecutionMode::commit, cancelled,
         Code::invalidInput, "$: the input must be a JSON object"},
        {"schema", readOnly, "test.write", JSONValue::object({{"cells", 1}}), ExecutionMode::commit, cancelled,
         Code::invalidInput, "$.cells: must be an object; got integer"},
        {"own check", readOnly, "test.write", cells({{"A1", 13}}), ExecutionMode::commit, cancelled, Code::invalidInput,
         "unlucky"},
        {"scopes", readOnly, "test.writeNoPreview", cells({{"A1", 1}}), ExecutionMode::preview, cancelled,
         Code::permissionDenied, "cli lacks workbook:write for test.writeNoPreview."},
        {"preview", noApprover, "test.writeNoPreview",
         JSONValue::object({{"workbook", "wb_gone"}, {"cells", JSONValue::object()}}), ExecutionMode::preview,
         cancelled, Code::unsupported, "test.writeNoPreview cannot be previewed."},
        {"target", noApprover, "test.write", JSONValue::object({{"workbook", "wb_gone"}, {"cells", JSONValue::object()}}),
         ExecutionMode::commit, cancelled, Code::workbookNotFound,
         "There is no open workbook with the identifier wb_gone."},
        {"approval", noApprover, "test.write", cells({{"A1", 1}}), ExecutionMode::commit, cancelled,
         Code::approvalDenied, "test.write needs an approval and no approver is configured."},
        {"cancellation", DiduzPermissionPolicy::allowAll(), "test.write", cells({{"A1", 1}}), ExecutionMode::commit,
         cancelled, Code::cancelled, "The command was cancelled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The members are filled by position: the mode is the fourth and the token the eighth. A
        // member added to CommandRequest before either of them shifts the values here.
        CommandRequest request{c.command, c.input, CommandActor::cli(), c.mode, {}, {}, {}, c.token, {}, {}, {}, {}, {}};
        const auto error = errorOf([&] { setup.executor(c.policy)->run(request); });
        EXPECT_EQ(error.code(), c.expected);
        EXPECT_EQ(error.message(), c.message);
    }
    // number() gives NaN for a cell without a number, so this shows that no refused row wrote its
    // value to A1.
    EXPECT_TRUE(std::isnan(number(*setup.directory->openWorkbooks()[0], "A1")));
}

// The input leaves out "note", and the command echoes the one it receives, so "none" in the output
// shows that the schema's default was filled in before the command ran.
TEST(CommandExecutor, DefaultsReachTheCommandAndScopesAreListedSorted) {
    Commands setup;
    setup.book();
    const auto result = setup.executor()->run("test.write", cells({{"A1", 2}}), CommandActor::cli(), ExecutionMode::commit);
    EXPECT_EQ(result.output["note"], JSONValue("none"));

    // Three scopes are required, written here out of order, and the policy below grants
    // workbook:read alone. The granted one must drop out and the other two must be named as
    // data:query, then workbook:write.
    CommandDescriptor d = descriptor("test.scopes", CommandSchema::object({}), false, false);
    d.requiredScopes = {CommandScope::workbookWrite, CommandScope::dataQuery, CommandScope::workbookRead};
    setup.registry->add(std::make_shared<SyncCommand>(d, [](const JSONValue&, WorkbookScope&) { return JSONValue(); }));
    const auto error = errorOf([&] {
        setup.executor(DiduzPermissionPolicy::scopes({CommandScope::workbookRead}))
            ->run("test.scopes", JSONValue::object(), CommandActor::api("c1"), ExecutionMode::commit);
    });
    EXPECT_EQ(error.message(), "api:c1 lacks data:query, workbook:write for test.scopes.");
    EXPECT_EQ((*error.details())["missingScopes"], JSONValue::array({"data:query", "workbook:write"}));
}

// Two cells written by one command move the revision once, from 0 to 1, add one history record and
// are taken back by a single undo.
TEST(CommandExecutor, CommitIsOneUndoStepRecordedInTheHistory) {
    Commands setup;
    auto book = setup.book();
    const auto executor = setup.executor();
    const auto result = executor->run("test.write", cells({{"A1", 5}, {"B2", 6}}), CommandActor::cli(), ExecutionMode::commit);
    EXPECT_EQ(number(*book, "A1"), 5);
    EXPECT_EQ(result.workbook, book->id());
    EXPECT_EQ(result.revisionBefore, 0);
    EXPECT_EQ(result.revisionAfter, 1);
    ASSERT_TRUE(result.changes);
    EXPECT_EQ(result.changes->cellCount, 2);
    EXPECT_EQ(result.changes->cells[0].cell, "A1");
    // The changes are listed by cell, A1 and then B2, so index 1 is the cell that received 6.
    EXPECT_EQ(result.changes->cells[1].after.value, JSONValue(6));
    EXPECT_EQ(result.requestID.size(), 36u);
    EXPECT_GE(result.durationMs, 0);

    const auto records = executor->changeHistory(book->id());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sequence, 1);
    EXPECT_EQ(records[0].summary, "2 cells");
    EXPECT_EQ(records[0].requestID, result.requestID);

    const auto undone = book->undo();
    // The undo step carries the command's title, which the fixture builds as "Test " followed by
    // the id.
    EXPECT_EQ(undone.value, "Test test.write");
    EXPECT_TRUE(std::isnan(number(*book, "A1")));
    // An undo counts as a change of its own: the revision goes on from 1 to 2 and does not return
    // to 0, so a caller that still holds an earlier revision is recognised as out of date.
    EXPECT_EQ(book->info().revision, 2);
    book->redo();
    EXPECT_EQ(number(*book, "B2"), 6);
}

TEST(CommandExecutor, PreviewLeavesNoTrace) {
    Commands setup;
    auto book = setup.book();
    const auto executor = setup.executor();
    // This commit gives the preview something to disturb: a value in A1, an undo step, a revision
    // and one history record.
    executor->run("test.write", cells({{"A1", 1}}), CommandActor::cli(), ExecutionMode::commit);
    const auto before = book->info();
    const auto result = executor->run("test.write", cells({{"A1", 7}, {"C3", 8}}), CommandActor::cli(), ExecutionMode::preview);
    ASSERT_TRUE(result.changes);
    // A1 would go from 1 to 7 and C3 from empty to 8, hence two changed cells, though neither is
    // kept.
    EXPECT_EQ(result.changes->cellCount, 2);
    EXPECT_EQ(result.changes->cells[0].before.value, JSONValue(1));
    EXPECT_EQ(result.revisionBefore, result.revisionAfter);
    EXPECT_EQ(number(*book, "A1"), 1);
    EXPECT_TRUE(std::isnan(number(*book, "C3")));
    const auto after = book->info();
    EXPECT_EQ(after, before);
    EXPECT_EQ(executor->changeHistory(book->id()).size(), 1u);
    // A preview taken back through the ordinary undo would leave a step to redo; there must be
    // none.
    EXPECT_FALSE(after.canRedo);
}

// test.fail writes A1 before it throws, so the empty cell afterwards is the result of a rollback
// and not of a write that never began. The command's own error code still reaches the caller.
TEST(CommandExecutor, FailedWriteIsRolledBackAndRecordedNowhere) {
    Commands setup;
    auto book = setup.book();
    const auto executor = setup.executor();
    const auto error = errorOf([&] {
        executor->run("test.fail", cells({{"A1", 3}}), CommandActor::cli(), ExecutionMode::commit);
    });
    EXPECT_EQ(error.code(), Code::conflict);
    EXPECT_TRUE(std::isnan(number(*book, "A1")));
    const auto info = book->info();
    EXPECT_FALSE(info.canUndo);
    EXPECT_EQ(info.revision, 0);
    EXPECT_TRUE(executor->changeHistory(book->id()).empty());
}

// The last argument of run is the revision the caller believes the workbook to have. After one
// commit the book is at 1, so 0 is refused for a read as well as for a write.
TEST(CommandExecutor, RevisionConflictsStopReadsAndWrites) {
    Commands setup;
    auto book = setup.book();
    const auto executor = setup.executor();
    executor->run("test.write", cells({{"A1", 1}}), CommandActor::cli(), ExecutionMode::commit);
    for (const char* command : {"test.write", "test.read"}) {
        SCOPED_TRACE(command);
        // The two commands have different schemas, and each needs an input that passes its own;
        // otherwise the run would end as invalid input before the revisions were compared.
        const JSONValue input = std::string(command) == "test.read" ? JSONValue::object({{"cell", "A1"}}) : cells({{"A1", 9}});
        const auto error = errorOf([&] { executor->run(command, input, CommandActor::cli(), ExecutionMode::commit, 0); });
        EXPECT_EQ(error.code(), Code::revisionConflict);
        EXPECT_EQ(error.message(), "The workbook is at revision 1, not 0: read it again before changing it.");
        EXPECT_EQ(*error.details(), JSONValue::object({{"expected", 0}, {"actual", 1}}));
    }
    EXPECT_EQ(number(*book, "A1"), 1);
    // With the matching revision 1 the same write goes through.
    EXPECT_NO_THROW(executor->run("test.write", cells({{"A1", 2}}), CommandActor::cli(), ExecutionMode::commit, 1));
}

TEST(CommandExecutor, ApproverSeesThePreviewAndDecides) {
    Commands setup;
    auto book = setup.book();
    std::optional<ApprovalRequest> asked;
    auto denying = needingApproval([&](const ApprovalRequest& r) {
        // The request is copied out of the approver so that its preview can be examined once the
        // run has ended.
        asked = r;
        // An empty reason makes the executor supply its own message, "test.write was not
        // approved."
        return ApprovalDecision::deny("");
    });
    const auto error = errorOf([&] {
        setup.executor(denying)->run("test.write", cells({{"A1", 4}}), CommandActor::agent("a"), ExecutionMode::commit);
    });
    EXPECT_EQ(error.code(), Code::approvalDenied);
    EXPECT_EQ(error.message(), "test.write was not approved.");
    ASSERT_TRUE(asked && asked->preview);
    EXPECT_EQ(asked->preview->cellCount, 1);
    EXPECT_EQ((*asked->previewOutput)["note"], JSONValue("none"));
    // The command has already run once as a preview when the approver is asked, so the cell must
    // be empty again after the denial.
    EXPECT_TRUE(std::isnan(number(*book, "A1")));

    const auto approving = needingApproval([](const ApprovalRequest&) { return ApprovalDecision::approve(); });
    setup.executor(approving)->run("test.write", cells({{"A1", 4}}), CommandActor::agent("a"), ExecutionMode::commit);
    EXPECT_EQ(number(*book, "A1"), 4);
    // A yes that comes after the caller stopped waiting runs nothing; one in time runs.
    for (const bool late : {true, false}) {
        auto request = CommandRequest::of("test.write", cells({{"A1", late ? 7 : 8}}), CommandActor::agent("a"), ExecutionMode::commit, std::nullopt);
        // The late request's deadline is the present moment and the approver takes at least 20 ms,
        // so its yes comes too late. The other has 60 seconds, far more than the sleep. The values
        // differ, 7 and 8, so A1 tells which of the two ran: it stays at 4 after the first pass
        // and holds 8 after the second.
        request.answerBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(late ? 0 : 60'000);
        const auto slow = needingApproval([](const ApprovalRequest&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return ApprovalDecision::approve();
        });
        if (late) {
            const auto ended = errorOf([&] { setup.executor(slow)->run(std::move(request)); });
            EXPECT_EQ(ended.code(), Code::approvalDenied);
            EXPECT_EQ(ended.message(), "test.write was approved after its caller had stopped waiting for the answer: nothing was run.");
            EXPECT_EQ(number(*book, "A1"), 4);
        } else {
            setup.executor(slow)->run(std::move(request));
            EXPECT_EQ(number(*book, "A1"), 8);
        }
    }
    // Without preview support the approver sees no preview; a denial's own reason is the message.
    std::optional<ApprovalRequest> blind;
    const auto reasoned = needingApproval([&](const ApprovalRequest& r) {
        blind = r;
        return ApprovalDecision::deny("Not now.");
    });
    const auto refused = errorOf([&] {
        setup.executor(reasoned)->run("test.writeNoPreview", cells({{"A1", 6}}), CommandActor::agent("a"), ExecutionMode::commit);
    });
    EXPECT_EQ(refused.message(), "Not now.");
    ASSERT_TRUE(blind);
    EXPECT_FALSE(blind->preview);
    EXPECT_FALSE(blind->previewOutput);
    // No approval is asked for a preview or for a read.
    std::atomic<int> calls = 0;
    // This approver denies, so a run that did ask would throw here in addition to being counted.
    const auto counting = needingApproval([&](const ApprovalRequest&) {
        ++calls;
        return ApprovalDecision::deny("no");
    });
    setup.executor(counting)->run("test.write", cells({{"A1", 5}}), CommandActor::cli(), ExecutionMode::preview);
    setup.executor(counting)->run("test.read", JSONValue::object({{"cell", "A1"}}), CommandActor::cli(), ExecutionMode::commit);
    EXPECT_EQ(calls, 0);
}

// The policy is asked once per run, and what it granted is what every context of the run holds: the
// approver's preview and the commit alike.
TEST(CommandExecutor, ContextsHoldWhatThePolicyGrantedOnce) {
    // Implements DiduzCommand directly to get at the whole context. It supports previews, so one
    // approved commit executes it twice: first for the approver's preview, then for the commit.
    struct Recording final : DiduzCommand {
        // Qualified because the member function descriptor() hides the fixture's function of the
        // same name inside this struct.
        CommandDescriptor own = CommandFixture::descriptor("test.granted", CommandSchema::object({}), true, true);
        // execute is const, so the list it appends to has to be mutable.
        mutable std::vector<std::pair<ExecutionMode, ScopeSet>> seen;
        const CommandDescriptor& descriptor() const override { return own; }
        JSONValue execute(const JSONValue&, const DiduzCommandContext& context) const override {
            seen.emplace_back(context.mode, context.granted);
            return JSONValue();
        }
    };
    Commands setup;
    auto recording = std::make_shared<Recording>();
    setup.registry->add(recording);
    int asked = 0;
    DiduzPermissionPolicy policy = needingApproval([](const ApprovalRequest&) { return ApprovalDecision::approve(); });
    // Counts how often the policy is consulted. Asking again for the second context would make the
    // count 2 and could give preview and commit different grants.
    policy.contextGrants = [&](const CommandActor&, const PermissionContext&) {
        ++asked;
        return ScopeSet{CommandScope::workbookRead, CommandScope::workbookWrite};
    };
    setup.executor(policy)->run("test.granted", JSONValue::object(), CommandActor::agent("a"), ExecutionMode::commit);
    EXPECT_EQ(asked, 1);
    const ScopeSet expected{CommandScope::workbookRead, CommandScope::workbookWrite};
    ASSERT_EQ(recording->seen.size(), 2u);
    EXPECT_EQ(recording->seen[0].first, ExecutionMode::preview);
    EXPECT_EQ(recording->seen[1].first, ExecutionMode::commit);
    for (const auto& [mode, granted] : recording->seen) EXPECT_EQ(granted, expected);
}

TEST(CommandExecutor, ResultJSONOmitsWhatTheRunDidNotReach) {
    Commands setup;
    CommandDescriptor d = descriptor("test.echo", CommandSchema::openObject(), false, false);
    // No workbook is opened in this test; a command that targets none runs all the same, and its
    // result has no workbook, revisions or changes to report.
    d.targetsWorkbook = false;
    d.id = "test.plain";
    setup.registry->add(
        std::make_shared<AsyncCommand>(d, [](const JSONValue& input, const DiduzCommandContext&) { return input; }));
    const auto result = setup.executor()->run("test.plain", JSONValue::object({{"x", 1}}), CommandActor::cli(), ExecutionMode::commit);
    const JSONValue json = result.json();
    for (const char* key : {"workbook", "revisionBefore", "revisionAfter", "changes"}) EXPECT_FALSE(json.contains(key));
    for (const char* key : {"requestID", "command", "version", "mode", "output", "durationMs", "warnings"}) {
        EXPECT_TRUE(json.contains(key));
    }
    // The omitted members must read back as absent, or the result rebuilt from JSON would differ
    // from the one that was written.
    EXPECT_EQ(DiduzCommandResult::fromJSON(json), result);
}

TEST(CommandExecutor, ExecuteRunsOnThePoolAndAnswersThroughItsHandle) {
    Commands setup;
    auto book = setup.book();
    CommandRequest request;
    request.command = "test.write";
    request.input = cells({{"D4", 11}});
    request.actor = CommandActor::cli();
    auto handle = setup.executor()->execute(request);
    const auto result = handle.get();
    EXPECT_EQ(result.revisionAfter, 1);
    EXPECT_EQ(number(*book, "D4"), 11);
    // An unknown command does not make execute throw; the error waits in the handle and is thrown
    // by get().
    request.command = "test.none";
    auto failing = setup.executor()->execute(request);
    EXPECT_THROW(failing.get(), DiduzCommandError);
}
