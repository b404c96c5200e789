// The console model over a headless workbook: history kept in the user defaults, captures, completion
// and hints, previews applied as one undo step at the revision they saw, and outcomes that arrive after
// the window has gone.

#include <gtest/gtest.h>

#include <future>

#include "DiduzCommands/tests/StandardFixture.hpp"
#include "FeatureAutomation/Console/ConsoleModel.hpp"
#include "FeatureAutomation/Console/ConsoleTexts.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport/TempDir.hpp"

using namespace FeatureAutomation;
using DiduzCommands::JSONValue;
using State = ConsoleEntry::State;

namespace {

// Drives the model with a real executor over an in-memory book. A submitted line goes through host
// to `before` and the executor, and its outcome reaches the model only while the main queue is
// pumped, so a test must settle before it reads an entry's final state. Member order matters:
// defaults needs dir, and model needs main and defaults. The host lambda captures this, so a
// fixture must stay where it was built.
struct ConsoleFixture {
    StandardFixture::Standard s;
    Platform::MainQueue main;
    TestSupport::TempDir dir{"zelk-console-model"};
    Platform::UserDefaults defaults{dir.path / "defaults.json"};
    std::shared_ptr<ConsoleModel> model = std::make_shared<ConsoleModel>(main, &defaults);
    // Empty unless a test sets it; it runs just ahead of the executor, so a test can hold a
    // command back in mid-flight.
    std::function<void(const DiduzCommands::CommandRequest&)> before;
    ConsoleHost host{DiduzCommands::DiduzCommandRegistry::standard(), [this](const DiduzCommands::CommandRequest& r) {
                         if (before) before(r);
                         return s.executor->run(r);
                     }};
    ConsoleEnvironment env{s.book->id().rawValue, "Sheet1", "Sheet1!A1:B2", "Sheet1!A1"};

    // A timeout fails the test but returns only from settle itself, so the caller still carries on
    // with its next statement.
    void settle() { ASSERT_TRUE(main.runUntil([&] { return model->inFlight() == 0; }, std::chrono::seconds(10))); }
    // The reference is to the newest entry in the model's list. A test that needs the entry after
    // later submissions or an Apply takes a copy, as the preview tests do.
    const ConsoleEntry& submit(const std::string& line) {
        model->input.set(line);
        model->submit(host, env);
        settle();
        return model->entries().back();
    }
    // Setting the input alone leaves the completion and hint as they were; it is refresh that
    // recomputes them for the new text.
    void type(const std::string& text) {
        model->input.set(text);
        model->refresh(*host.registry, env);
    }
    double number(const char* a1) { return s.value(a1).asNumber(); }
};

TEST(ConsoleModel, HistoryKeepsTheNewest200DistinctFromTheLastAndOutlivesTheModel) {
    ConsoleFixture f;
    // Lines are trimmed before they are compared, and only with the last one kept: the second "#
    // a" is dropped, while the fourth line follows "# b" and is kept, which leaves three.
    for (const char* line : {"  # a  ", "# a", "# b", "# a"}) {
        f.model->input.set(line);
        f.model->submit(f.host, f.env);
    }
    EXPECT_EQ(f.model->history.get(), (std::vector<std::string>{"# a", "# b", "# a"}));
    // A line of nothing but spaces is not taken, and the input stays as typed.
    f.model->input.set("   ");
    f.model->submit(f.host, f.env);
    EXPECT_EQ(f.model->input.get(), "   ");
    for (int i = 0; i < 205; ++i) {
        f.model->input.set("# line " + std::to_string(i));
        f.model->submit(f.host, f.env);
    }
    f.settle();
    ASSERT_EQ(f.model->history.get().size(), 200u);
    EXPECT_EQ(f.model->history.get().front(), "# line 5");
    // The first model is still alive here, so the history must already be in the defaults after a
    // submit, not written only when a model is destroyed.
    ConsoleModel again(f.main, &f.defaults);
    EXPECT_EQ(again.history.get(), f.model->history.get());

    // Browsing: up to the oldest and no further, down past the newest gives back the draft.
    ConsoleModel small(f.main, nullptr);
    // Without defaults the history starts empty, and going up in an empty history must leave the
    // input alone.
    small.historyUp();
    EXPECT_EQ(small.input.get(), "");
    small.history.set({"one", "two"});
    small.input.set("draft");
    small.historyUp();
    small.historyUp();
    small.historyUp();
    EXPECT_EQ(small.input.get(), "one");
    small.historyDown();
    EXPECT_EQ(small.input.get(), "two");
    small.historyDown();
    EXPECT_EQ(small.input.get(), "draft");
}

TEST(ConsoleModel, LinesRunAsEntriesWithTheirOutcome) {
    ConsoleFixture f;
    const auto& wrote = f.submit("range.write range=A1 values=[[1,2]]");
    EXPECT_EQ(wrote.state, State::succeeded);
    ASSERT_TRUE(wrote.result && wrote.result->changes);
    // The range names only the top left cell; the values give the shape, so [[1,2]] at A1 fills A1
    // and B1 and counts two cells.
    EXPECT_EQ(wrote.result->changes->cellCount, 2);
    EXPECT_EQ(f.number("B1"), 2);

    // A code of nullopt or an empty message means that part is not checked for the row; every row
    // must still fail with an error and no result.
    const struct {
        const char* line;
        std::optional<std::string> code;
        const char* message;
    } failures[] = {
        {"nope.command", "unknown_command", ""},
        {"range.write range=A1 values=[[1,", std::nullopt, ""},
        {"for $w in $open.workbooks: workbook.recalculate workbook=$w.workbook", std::nullopt,
         "Loops belong in scripts: save this line as a script to run it."},
        {"range.read range=Nowhere!A1", "diduz_not_found", ""},
        {"range.read range=$missing", "undefined_reference", ""},
    };
    for (const auto& c : failures) {
        const auto& e = f.submit(c.line);
        EXPECT_EQ(e.state, State::failed) << c.line;
        ASSERT_TRUE(e.error) << c.line;
        if (c.code) {
            EXPECT_EQ(e.error->code(), c.code) << c.line << ": " << e.error->message();
        }
        if (*c.message) {
            EXPECT_EQ(e.error->message(), c.message);
        }
        EXPECT_FALSE(e.result);
    }
    // A note succeeds with no result, error or line, so code that reads a succeeded entry can't
    // take a result for granted.
    const auto& comment = f.submit("# only a note");
    EXPECT_EQ(comment.state, State::succeeded);
    EXPECT_FALSE(comment.result || comment.error || comment.line);

    // "clear" empties the scrollback but keeps captures; "help" asks for the grammar; "Clear" is a line.
    f.submit("$r = range.read range=A1:B1");
    ASSERT_TRUE(f.model->bindings().contains("r"));
    // Submitted directly because the fixture's submit returns the last entry, and after a clear
    // there is none. The text is trimmed first, so the history gets "clear".
    f.model->input.set(" clear ");
    f.model->submit(f.host, f.env);
    EXPECT_TRUE(f.model->entries().empty());
    EXPECT_EQ(f.model->history.get().back(), "clear");
    // $r.values is the captured [[1,2]], so writing it at C1 puts 2 in D1. That works only if the
    // capture outlived the clear.
    const auto& captured = f.submit("range.write range=C1 values=$r.values");
    EXPECT_EQ(captured.state, State::succeeded) << (captured.error ? captured.error->message() : "");
    EXPECT_EQ(f.number("D1"), 2);
    f.model->input.set("help");
    f.model->submit(f.host, f.env);
    EXPECT_TRUE(f.model->showGrammar.get());
    EXPECT_EQ(f.submit("Clear").state, State::failed);
}

TEST(ConsoleModel, ApplyCommitsWhatThePreviewResolvedAsOneUndoStep) {
    ConsoleFixture f;
    // Runs on the executor directly and so adds no entry: the capture below is entry 0 and the
    // preview entry 1, the indexes used further down.
    f.s.run("range.write", JSONValue::object({{"range", "A5"}, {"values", JSONValue::array({JSONValue::array({7})})}}));
    f.submit("$v = range.read range=A5");
    const auto preview = f.submit("range.write range=A1:B1 values=[[1,2]] --preview");
    ASSERT_EQ(preview.state, State::succeeded);
    EXPECT_EQ(preview.result->mode, DiduzCommands::ExecutionMode::preview);
    EXPECT_TRUE(f.s.value("A1").isBlank());
    // Read after the setup write, so the one extra step found later belongs to the Apply alone.
    const auto undoBefore = f.s.trace().undoDepth;

    f.model->apply(preview, f.host);
    f.settle();
    // Apply was given a copy, but the mark is set on the model's own entry, so that is the one to
    // look at.
    EXPECT_TRUE(f.model->entries()[1].applied);
    const auto& applied = f.model->entries().back();
    // The Apply gets an entry of its own, whose text is the previewed line without --preview.
    EXPECT_EQ(applied.text, "range.write range=A1:B1 values=[[1,2]]");
    EXPECT_EQ(applied.state, State::succeeded);
    EXPECT_EQ(f.number("B1"), 2);
    EXPECT_EQ(f.s.trace().undoDepth, undoBefore + 1);
    f.s.run("edit.undo", JSONValue::object());
    EXPECT_TRUE(f.s.value("A1").isBlank());
    // A second Apply of the same entry, and Apply of an entry that is no preview, do nothing.
    const auto count = f.model->entries().size();
    f.model->apply(f.model->entries()[1], f.host);
    f.model->apply(f.model->entries()[0], f.host);
    EXPECT_EQ(f.model->entries().size(), count);

    // The workbook moved after the preview: Apply refuses instead of writing over the change.
    const auto second = f.submit("range.write range=A2 values=[[3]] --preview");
    // C9 does not overlap A2, yet this write is enough for a refusal: the check compares
    // revisions, not the cells concerned.
    f.s.run("range.write", JSONValue::object({{"range", "C9"}, {"values", JSONValue::array({JSONValue::array({1})})}}));
    f.model->apply(second, f.host);
    f.settle();
    const auto& refused = f.model->entries().back();
    EXPECT_EQ(refused.state, State::failed);
    EXPECT_EQ(refused.error->code(), "revision_conflict");
    EXPECT_TRUE(f.s.value("A2").isBlank());
    // The refused preview is not shown as applied, and is not applied again at the same stale revision.
    const auto& stale = f.model->entries()[f.model->entries().size() - 2];
    EXPECT_EQ(stale.id, second.id);
    EXPECT_FALSE(stale.applied);
    EXPECT_TRUE(stale.applyRefused);
    const auto before = f.model->entries().size();
    f.model->apply(stale, f.host);
    EXPECT_EQ(f.model->entries().size(), before);
    EXPECT_TRUE(f.model->entries()[1].applied);  // the earlier, successful Apply stays applied
}

TEST(ConsoleModel, CompletionOffersCandidatesAndAcceptingAddsWhatComesNext) {
    ConsoleFixture f;
    f.type("range.rea");
    ASSERT_FALSE(f.model->completion.get().candidates.empty());
    EXPECT_EQ(f.model->completion.get().candidates.front().text, "range.read");
    EXPECT_LE(f.model->completion.get().candidates.size(), ConsoleModel::completionLimit);
    EXPECT_FALSE(f.model->hint.get());
    // With no candidate picked, the first is taken. A finished command id gets a space after it,
    // whereas "range=" below gets none because its value follows directly.
    EXPECT_TRUE(f.model->acceptCompletion());
    EXPECT_EQ(f.model->input.get(), "range.read ");
    f.model->refresh(*f.host.registry, f.env);
    const auto& list = f.model->completion.get().candidates;
    const auto range = std::ranges::find(list, std::string("range="), &ConsoleCompletion::Candidate::text);
    ASSERT_NE(range, list.end());
    f.model->completionIndex.set(range - list.begin());
    EXPECT_TRUE(f.model->acceptCompletion());
    EXPECT_EQ(f.model->input.get(), "range.read range=");

    // Moving wraps at both ends.
    f.type("range.");
    const auto n = static_cast<std::int64_t>(f.model->completion.get().candidates.size());
    // With two candidates a step back and a step forward would land on the same one, so more are
    // needed to tell the directions apart.
    ASSERT_GT(n, 2);
    EXPECT_TRUE(f.model->moveCompletion(-1));
    EXPECT_EQ(f.model->completionIndex.get(), n - 1);
    EXPECT_TRUE(f.model->moveCompletion(1));
    EXPECT_EQ(f.model->completionIndex.get(), 0);

    // A line that does not parse or resolve shows its problem while no candidate is offered; an unknown
    // command id is not reported while typing.
    for (const char* line : {"range.write range=A1 values=[[1", "range.read range=A1 --expect x"}) {
        f.type(line);
        EXPECT_TRUE(f.model->completion.get().candidates.empty()) << line;
        EXPECT_TRUE(f.model->hint.get()) << line;
    }
    f.type("range.zzz range=A1");
    EXPECT_FALSE(f.model->hint.get());
    // A stale range from a longer input is clamped, never written past the text.
    f.type("range.rea");
    // No refresh here, so the completion still describes the nine characters of "range.rea" while
    // the input holds one.
    f.model->input.set("r");
    EXPECT_TRUE(f.model->acceptCompletion());
    EXPECT_EQ(f.model->input.get(), "range.read ");
    EXPECT_FALSE(ConsoleModel(f.main, nullptr).moveCompletion(1));
}

TEST(ConsoleModel, AnOutcomeArrivingAfterTheWindowClosedIsDropped) {
    ConsoleFixture f;
    std::promise<void> release;
    auto gate = release.get_future().share();
    // submit must return while this wait blocks, so the command can't run on the test's own
    // thread. The future is shared because std::function needs a copyable callable.
    f.before = [gate](const DiduzCommands::CommandRequest&) { gate.wait(); };
    f.model->input.set("range.write range=A1 values=[[4]]");
    f.model->submit(f.host, f.env);
    std::weak_ptr<ConsoleModel> weak = f.model;
    f.model.reset();
    // Nothing but the fixture may own the model: a pending command that held a strong reference
    // would keep it alive here.
    EXPECT_TRUE(weak.expired());
    release.set_value();
    // The command's effect stands; its outcome finds no model and is dropped.
    EXPECT_TRUE(f.main.runUntil([&] { return !f.s.value("A1").isBlank(); }, std::chrono::seconds(10)));
    // Keeps pumping a little after the write so that a late outcome has a chance to be delivered
    // with no model left.
    f.main.runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(f.number("A1"), 4);
}

TEST(ConsoleTexts, ResultTablesAndCellTexts) {
    using J = JSONValue;
    // Whole numbers are written out up to fifteen digits and 1e15 switches to an exponent. A null
    // gives an empty text, and a cell object with an error shows the error rather than its
    // formula.
    J::Array cells{J(1), J(2.5), J(true), J(), J("x"), J(999999999999999.0), J(1e15)};
    J::Object failed;
    failed["error"] = J("#DIV/0!");
    failed["formula"] = J("=1/0");
    cells.push_back(J(std::move(failed)));
    J::Array valueRows{J(std::move(cells))};
    J::Object outObject;
    outObject["values"] = J(std::move(valueRows));
    const J out(std::move(outObject));
    const auto m = ConsoleTexts::matrix(out);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->headerRows(), 0u);
    EXPECT_EQ(m->rows, (std::vector<std::vector<std::string>>{{"1", "2.5", "TRUE", "", "x", "999999999999999", "1e+15", "#DIV/0!"}}));
    // An empty "values" is passed over for "rows", whose "columns" names make the heading.
    const auto rows = ConsoleTexts::matrix(J::object({{"values", J::array()},
                                                      {"rows", J::array({J::array({1})})},
                                                      {"columns", J::array({J::object({{"name", "A"}}), J::object()})}}));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->key, "rows");
    // The second column object has no name and still takes a place in the heading, which keeps the
    // headings lined up with their columns.
    EXPECT_EQ(rows->rows.front(), (std::vector<std::string>{"A", ""}));
    J::Array big;
    for (int r = 0; r < 100; ++r) {
        J::Array row;
        for (int c = 0; c < 30; ++c) row.emplace_back(c);
        big.emplace_back(std::move(row));
    }
    J::Object table;
    table["table"] = J(std::move(big));
    // The 100 by 30 grid is cut to 60 rows of 24 cells.
    const auto capped = ConsoleTexts::matrix(J(std::move(table)));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->rows.size(), 60u);
    EXPECT_EQ(capped->rows.front().size(), 24u);
    // The elements of "values" must themselves be arrays; a flat list is not a table.
    EXPECT_FALSE(ConsoleTexts::matrix(J::object({{"values", J::array({1})}})));
    // Shown output keeps string values as they are, " : " included.
    const auto text = ConsoleTexts::outputText(J::object({{"note", "a \" : b"}}));
    EXPECT_NE(text.find("\"note\": \"a \\\" : b\""), std::string::npos) << text;
}

TEST(ConsoleTexts, ChangeSetLines) {
    DiduzCommands::ChangeSet changes;
    for (int i = 0; i < 15; ++i) {
        DiduzCommands::ChangeSet::CellChange c;
        c.sheet = "Data";
        c.cell = "B" + std::to_string(i + 1);
        c.after.input = "1";
        c.styleChanged = i == 0;
        c.contentChanged = i != 0;
        changes.cells.push_back(c);
    }
    changes.cellCount = 15;
    const auto lines = ConsoleTexts::cellLines(changes);
    // Twelve of the 15 cells get a line and the remaining three are only counted. The first cell
    // has just its style changed, which its line flags.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0].where, "Data!B1");
    // No earlier content was set for the cell, and that shows as ∅ rather than as an empty text.
    EXPECT_EQ(lines[0].before, "∅");
    EXPECT_TRUE(lines[0].styleOnly);
    EXPECT_EQ(ConsoleTexts::moreCells(changes), "… and 3 more cell(s)");
    // The flag chooses the conditional wording for a preview; an empty set reads "No change".
    EXPECT_EQ(ConsoleTexts::changeHeading(changes, true), "Would change: 15 cells");
    EXPECT_EQ(ConsoleTexts::changeHeading({}, false), "No change");
    DiduzCommands::ChangeSet objects;
    objects.objects.push_back({"added", "Data", 0, "c1", "chart", "Sales"});
    // The line is built from the action, kind, name and sheet; the 0 and "c1" do not appear in it.
    EXPECT_EQ(ConsoleTexts::otherLines(objects), std::vector<std::string>{"• added chart “Sales” (Data)"});
}

}  // namespace
