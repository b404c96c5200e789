/*
 * Checks the list of standard commands and the commands for history, undo, redo and transactions.
 * The list tests pin ids and order; the others run commands through the fixture and compare cell
 * values, undo labels, revisions and trace() before and after. Two rules run through them: a
 * change that commits can be undone as one step, and a refused, previewed or ineffective command
 * leaves the revision and the undo history as they were. Most calls in a test rely on the state
 * left by earlier ones.
 */
#include <gtest/gtest.h>

#include "DiduzCommands/Commands/EditCommands.hpp"
#include "StandardFixture.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;

TEST(StandardCommandList, GroupsInOrder) {
    const auto all = StandardCommands::all();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()->descriptor().id, "workbook.list");
    EXPECT_EQ(all.back()->descriptor().id, "transaction.run");
    std::vector<std::string> ids;
    for (const auto& c : all) ids.push_back(c->descriptor().id);
    // Gives the position of an id in the list, or ids.size() when it is not there.
    const auto at = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_LT(at("diduz.move"), at("range.read"));
    EXPECT_LT(at("range.unmerge"), at("name.list"));
    EXPECT_LT(at("table.create"), at("history.list"));
    // The first command is one instance shared by both calls, while the fourth is created anew by
    // each call. Its descriptors must still compare equal.
    const auto a = EditCommands::all(), b = EditCommands::all();
    EXPECT_EQ(a[0], b[0]);
    EXPECT_NE(a[3], b[3]);
    EXPECT_EQ(a[3]->descriptor(), b[3]->descriptor());
}

// Every group, each in its own order.
TEST(StandardCommandList, RegistrationOrder) {
    // The order is part of what is checked, so a new command has to be entered here at the place
    // where its group lists it. The registry's count is held against the same list.
    const std::vector<std::string> expected{
        "workbook.list", "workbook.inspect", "workbook.create", "workbook.open", "workbook.close", "workbook.save",
        "workbook.recalculate", "workbook.audit", "workbook.export", "diduz.list", "diduz.create", "diduz.rename",
        "diduz.delete", "diduz.duplicate", "diduz.move", "range.read", "range.write", "range.clear", "range.format",
        "range.sort", "range.fill", "range.insertRows", "range.deleteRows", "range.insertColumns",
        "range.deleteColumns", "range.merge", "range.unmerge", "name.list", "name.define", "name.delete", "table.list",
        "table.create", "formula.validate", "formula.evaluate", "formula.explain", "chart.list", "chart.create", "chart.update", "chart.delete", "data.query", "data.profile",
        "data.import", "data.transform", "pivot.create", "statistics.describe", "statistics.regression", "statistics.forecast", "finance.dcf",
        "finance.scenario", "finance.sensitivity",
        "history.list", "edit.undo", "edit.redo", "transaction.run"};
    std::vector<std::string> ids;
    for (const auto& c : StandardCommands::all()) ids.push_back(c->descriptor().id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(DiduzCommandRegistry::standard()->count(), expected.size());
}

// Synchronous commands are undone under the editing layer's label for their operation, else their title.
TEST(StandardCommandList, UndoLabels) {
    Standard s;
    // The cases run in order on one workbook: the rename needs the sheet Extra that the case
    // before it creates. After each run the newest undo label must be that of the command just
    // run.
    const struct {
        const char* command;
        const char* input;
        const char* label;
    } cases[] = {
        {"range.write", R"j({"range": "A1", "values": [[1]]})j", "Write cells"},
        {"range.merge", R"j({"range": "A3:B3"})j", "Merge Cells"},
        {"diduz.create", R"j({"name": "Extra"})j", "Add Sheet"},
        {"diduz.rename", R"j({"diduz": "Extra", "name": "Spare"})j", "Rename Sheet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        s.run(c.command, json(c.input));
        EXPECT_EQ(s.run("history.list", JSONValue::object())["undoLabel"], JSONValue(c.label));
    }
}

TEST(EditCommands, HistoryUndoAndRedo) {
    Standard s;
    const JSONValue empty = s.run("history.list", JSONValue::object());
    EXPECT_EQ(empty["changes"], JSONValue::array());
    EXPECT_TRUE(empty["undoLabel"].isNull());
    // An empty history makes undo an error, not a result that reports no change.
    EXPECT_EQ(s.error("edit.undo", JSONValue::object()).message(), "There is nothing to undo.");
    s.run("range.write", json(R"j({"range": "A1", "values": [[1]]})j"));
    s.run("range.write", json(R"j({"range": "A1", "values": [[2]]})j"));
    const JSONValue history = s.run("history.list", JSONValue::object());
    ASSERT_EQ(history["changes"].arrayValue()->size(), 2u);
    EXPECT_EQ(history["changes"][0]["command"], JSONValue("range.write"));
    EXPECT_EQ(history["changes"][0]["actor"]["kind"], JSONValue("cli"));
    // Reported with the time to the millisecond and the API's name of the request id.
    const std::string time = *history["changes"][0]["time"].stringValue();
    // Nineteen characters reach to the seconds, then come the point, three digits and the Z: 24 in
    // all, with the point at index 19.
    EXPECT_TRUE(time.size() == 24 && time[19] == '.' && time.back() == 'Z') << time;
    EXPECT_NE(history["changes"][0]["requestId"].stringValue(), nullptr);
    EXPECT_TRUE(history["changes"][0]["requestID"].isNull());
    EXPECT_EQ(s.run("history.list", json(R"j({"limit": 1})j"))["changes"].arrayValue()->size(), 1u);
    const auto undone = s.result("edit.undo", JSONValue::object());
    EXPECT_EQ(undone.output["label"], JSONValue("Write cells"));
    EXPECT_EQ(undone.output["canRedo"], JSONValue(true));
    // Undo moves the revision forward by one rather than back to the earlier number, so a revision
    // seen before the undo no longer matches.
    EXPECT_EQ(undone.revisionAfter, *undone.revisionBefore + 1);
    // A1 was written as 1 and then 2, so one undo brings back 1 and the redo below restores 2.
    EXPECT_EQ(s.value("A1"), Value::num(1));
    EXPECT_EQ(s.run("history.list", JSONValue::object())["redoLabel"], JSONValue("Write cells"));
    s.run("edit.redo", JSONValue::object());
    EXPECT_EQ(s.value("A1"), Value::num(2));
    EXPECT_EQ(s.error("edit.redo", JSONValue::object()).message(), "There is nothing to redo.");
}

// A command whose writes leave the workbook as it was moves no revision, files no change record and leaves
// no undo step: undo still takes back the last real change.
TEST(EditCommands, WritesThatChangeNothingLeaveNoStep) {
    struct Case {
        const char* command;
        const char* input;
    };
    // Each input repeats what the setup below leaves behind: 2.5 in B1, the formula in C1, bold
    // "seven" in D1, bold column F, and blank cells at Z99 and Z100. Writing null to a blank cell
    // also counts as no change.
    const Case cases[] = {
        {"range.write", R"j({"range": "D1", "values": [["seven"]]})j"},
        {"range.write", R"j({"range": "B1", "values": [[2.5]]})j"},
        {"range.write", R"j({"range": "Z99", "values": [[null]]})j"},
        {"range.write", R"j({"range": "C1", "values": [[{"formula": "=B1*2"}]]})j"},
        {"range.write", R"j({"range": "B1:D1", "values": [[2.5, {"formula": "=B1*2"}, "seven"]]})j"},
        {"range.clear", R"j({"range": "Z100"})j"},
        {"range.format", R"j({"range": "D1", "style": {"bold": true}})j"},
        {"range.format", R"j({"range": "F:F", "style": {"bold": true}})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.input);
        // A new workbook for each case, since the undo at the end of the loop body would otherwise
        // alter the next case's starting point.
        Standard s;
        s.run("range.write", json(R"j({"range": "B1:D1", "values": [[2.5, {"formula": "=B1*2"}, "first"]]})j"));
        s.run("range.format", json(R"j({"range": "D1", "style": {"bold": true}})j"));
        s.run("range.format", json(R"j({"range": "F:F", "style": {"bold": true}})j"));
        // The last real change, D1 from "first" to "seven". It is the fourth step of the setup,
        // which is why the history must still hold four records after the case has run.
        s.run("range.write", json(R"j({"range": "D1", "values": [["seven"]]})j"));
        const auto r = s.result(c.command, json(c.input));
        ASSERT_TRUE(r.revisionBefore.has_value());
        EXPECT_EQ(r.revisionAfter, r.revisionBefore);
        ASSERT_TRUE(r.changes.has_value());
        // The change set is present but counts no cells, so callers get a zero and not a missing
        // value.
        EXPECT_EQ(r.changes->json()["cellCount"], JSONValue(0));
        EXPECT_EQ(s.run("history.list", JSONValue::object())["changes"].arrayValue()->size(), 4u);
        const auto undone = s.result("edit.undo", JSONValue::object());
        EXPECT_EQ(undone.output["label"], JSONValue("Write cells"));
        // Had the case filed a step of its own, undo would have taken back that one and D1 would
        // still read "seven".
        EXPECT_EQ(s.value("D1"), Value::text("first"));
    }
}

// The revision is compared in the same hop as the undo, so a stale caller never undoes someone else's step.
TEST(EditCommands, ExpectedRevisionIsComparedWithTheStep) {
    Standard s;
    s.run("range.write", json(R"j({"range": "A1", "values": [[1]]})j"));
    const std::int64_t revision = s.trace().revision;
    try {
        // One revision behind the workbook, so the call must throw; ADD_FAILURE is reached if it
        // returns.
        s.result("edit.undo", JSONValue::object(), ExecutionMode::commit, revision - 1);
        ADD_FAILURE();
    } catch (const DiduzCommandError& e) {
        EXPECT_EQ(e.code(), Code::revisionConflict);
        // The error carries the workbook's current revision, so the caller can see how far off it
        // was.
        EXPECT_EQ(e.details().value()["actual"], JSONValue(revision));
    }
    EXPECT_EQ(s.value("A1"), Value::num(1));
    // Called on the book directly, without the command, and with a revision ahead of the real one:
    // the comparison is for equality, so a higher number is refused as well.
    EXPECT_THROW(s.book->undo(revision + 5), DiduzCommandError);
    EXPECT_EQ(s.value("A1"), Value::num(1));
    // The refused calls have not used up the step. With the matching revision it is undone, and A1
    // is blank again as before its first write.
    s.result("edit.undo", JSONValue::object(), ExecutionMode::commit, revision);
    EXPECT_EQ(s.value("A1"), Value::blank());
}

TEST(Transactions, StepsCommitAsOneUndoStep) {
    Standard s;
    const Trace before = s.trace();
    // Later steps see what earlier ones wrote: A1 is 2, so B1 becomes 20 and C1 21. With no label
    // in the input, the step is filed as "Transaction".
    const JSONValue out = s.run("transaction.run", json(R"j({"steps": [
        {"command": "range.write", "input": {"range": "A1", "values": [[2]]}},
        {"command": "range.write", "input": {"changes": [{"cell": "B1", "formula": "=A1*10"}]}},
        {"command": "range.write", "input": {"range": "C1", "values": [[{"formula": "=B1+1"}]]}}]})j"));
    EXPECT_EQ(out["label"], JSONValue("Transaction"));
    EXPECT_EQ(out["steps"], JSONValue(3));
    EXPECT_EQ(out["results"][2]["command"], JSONValue("range.write"));
    EXPECT_EQ(s.value("C1"), Value::num(21));
    EXPECT_EQ(s.trace().undoDepth, before.undoDepth + 1);
    EXPECT_EQ(s.run("edit.undo", JSONValue::object())["label"], JSONValue("Transaction"));
    // One undo takes back all three writes, including the formulas.
    EXPECT_EQ(s.value("A1"), Value::blank());
    EXPECT_EQ(s.value("C1"), Value::blank());
}

TEST(Transactions, FailuresChangeNothing) {
    Standard s;
    s.run("range.write", json(R"j({"range": "A1", "values": [[1]]})j"));
    const Trace before = s.trace();
    // The first step succeeds and writes 5 to A1, the second names a sheet that does not exist,
    // and the third would be valid. The 5 must be gone afterwards, so completed work is taken back
    // when a later step fails.
    const auto failed = s.error("transaction.run", json(R"j({"steps": [
        {"command": "range.write", "input": {"range": "A1", "values": [[5]]}},
        {"command": "diduz.delete", "input": {"diduz": "Nowhere"}},
        {"command": "range.write", "input": {"range": "A2", "values": [[5]]}}]})j"));
    EXPECT_NE(failed.message().find("Step 2 (diduz.delete) failed, nothing was changed: "), std::string::npos);
    // Details count steps from 0 while the message counts from 1, so "Step 2" is step 1 here. The
    // one completed step is the write that was taken back.
    EXPECT_EQ(failed.details().value()["step"], JSONValue(1));
    EXPECT_EQ(failed.details().value()["completedSteps"], JSONValue(1));
    EXPECT_EQ(s.value("A1"), Value::num(1));
    EXPECT_EQ(s.trace(), before);

    // A known command that may not run inside a transaction gives unsupported, and an id that is
    // not registered gives unknownCommand. A null message means that the code alone is compared.
    const struct {
        const char* input;
        Code code;
        const char* message;
    } cases[] = {
        {R"j({"steps": [{"command": "transaction.run"}]})j", Code::unsupported, "Step 1: transaction.run cannot run inside a transaction."},
        {R"j({"steps": [{"command": "workbook.list"}]})j", Code::unsupported, "Step 1: workbook.list cannot run inside a transaction."},
        {R"j({"steps": [{"command": "no.such"}]})j", Code::unknownCommand, "Step 1: there is no command named \u201Cno.such\u201D."},
        {R"j({"steps": [{"command": "range.write", "input": {"range": 5}}]})j", Code::invalidInput, nullptr},
    };
    for (const auto& c : cases) {
        const auto e = s.error("transaction.run", json(c.input));
        EXPECT_EQ(e.code(), c.code) << c.input << ": " << e.message();
        if (c.message) {
            EXPECT_EQ(e.message(), c.message) << c.input;
        }
    }
    const std::string id = s.book->id().rawValue;
    // A step may name a workbook if it is the transaction's own, as the first step does; the
    // second names another and is refused. The path leads to the field within the whole input,
    // with the step counted from 0.
    const auto other =
        s.error("transaction.run",
                json(R"j({"workbook": ")j" + id +
                     R"j(", "steps": [{"command": "range.read", "input": {"workbook": ")j" + id +
                     R"j(", "range": "A1"}}, {"command": "range.read", "input": {"workbook": "wb_b"}}]})j"));
    EXPECT_EQ(other.code(), Code::invalidInput);
    EXPECT_EQ(other.message(), "Step 2: a transaction works on one workbook; the step names another one.");
    EXPECT_EQ(other.details().value()["path"], JSONValue("$.steps[1].input.workbook"));
    EXPECT_EQ(other.details().value()["step"], JSONValue(static_cast<std::int64_t>(1)));
    // Still the trace taken before the first failure: none of the refused transactions moved it.
    EXPECT_EQ(s.trace(), before);
}

TEST(Transactions, LimitsPreviewsAndStepScopes) {
    CommandLimits limits;
    limits.maxTransactionSteps = 2;
    Standard s(limits);
    // None of these ids is a registered command, yet the error is about the number of steps: the
    // limit of 2 is checked before the commands are looked up.
    const auto many = s.error("transaction.run", json(R"j({"steps": [{"command": "x"}, {"command": "y"}, {"command": "z"}]})j"));
    EXPECT_EQ(many.code(), Code::limitExceeded);
    EXPECT_EQ(many.message(), "A transaction runs at most 2 steps (3 given).");
    const Trace before = s.trace();
    // A preview returns the label it was given, while the trace stays equal and A1 blank.
    const JSONValue preview = s.run("transaction.run", json(R"j({"label": "Try", "steps": [
        {"command": "range.write", "input": {"range": "A1", "values": [[5]]}}]})j"), ExecutionMode::preview);
    EXPECT_EQ(preview["label"], JSONValue("Try"));
    EXPECT_EQ(s.trace(), before);
    EXPECT_EQ(s.value("A1"), Value::blank());

    // Asked directly, without an executor. The unknown id "nope" does not make the call throw, and
    // the repeated range.write does not reduce the result below three.
    TransactionCommand t;
    const auto approvals = t.approvalDescriptors(
        json(R"j({"steps": [{"command": "range.write"}, {"command": "nope"}, {"command": "range.write"}]})j"),
        *DiduzCommandRegistry::standard());
    EXPECT_EQ(approvals.size(), 3u);

    // A second setup beside the fixture, because the policy here grants the write scope alone.
    auto writeOnly = std::make_shared<HeadlessWorkbookDirectory>();
    writeOnly->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), "Book");
    const auto executor = DiduzCommandExecutor::make(DiduzCommandRegistry::standard(), writeOnly,
                                                     DiduzPermissionPolicy::scopes({CommandScope::workbookWrite}),
                                                     FileAccessPolicy::denyAll());
    try {
        // The step lacks the range it would need, but the refusal is about permission, so scopes
        // are checked before that input is. The missing scope is the read scope, which the policy
        // does not grant.
        executor->run("transaction.run", json(R"j({"steps": [{"command": "range.read"}]})j"), CommandActor::cli(),
                      ExecutionMode::commit);
        ADD_FAILURE();
    } catch (const DiduzCommandError& e) {
        EXPECT_EQ(e.code(), Code::permissionDenied);
        EXPECT_EQ(e.details().value()["missingScopes"], json(R"j(["workbook:read"])j"));
    }
}
