/*
 * Checks the life of an analysis tool from form to report: presets, validation, a background run,
 * cancelling, writing the result and keeping references on the right sheet. A ToolSessionModel
 * holds the tools with their form values and run states; a run returns at once and hands its final
 * state to a callback through the main queue. The tests must therefore pump that queue until the
 * callback has fired. Several tests show a new sheet and then verify that forms filled in earlier
 * still read their original data. The last two cover progress reports and the language tables.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "AnalysisFixture.hpp"
#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "DiduzCore/Formula/Printer.hpp"

using namespace AnalysisKit;
using namespace AnalysisTest;
using Kind = RunState::Kind;

namespace {

// The column fields name "data" as the range they belong to, so their indices count columns inside
// that range. The id doubles as the title, which keeps lookups in the tests short.
ToolDescriptor tool(std::string id, std::function<ToolResult(const ToolInput&)> run, std::string group = "G") {
    ToolDescriptor d;
    d.id = std::move(id);
    d.title = d.id;
    d.group = std::move(group);
    d.fields = {FormField::range("data", "Data"), FormField::column("x", "X", "data", true),
                FormField::column("y", "Y", "data", true), FormField::columns("rest", "Rest", "data", true, true)};
    d.run = std::move(run);
    return d;
}

// The result carries the heading of column x. That makes it a probe: a test can tell from the text
// which sheet and column the run has read.
ToolResult oneBlock(const ToolInput& in) {
    return ToolResult("done", std::nullopt, {ResultBlock::interpretation(in.column("x", "data").name)});
}

// Starts from the field defaults and sets the range with a heading row. Column choices are not
// made here; tests that need them call applyColumnDefaults afterwards, once the range is known.
FormValues form(const ToolDescriptor& d, const char* range) {
    FormValues v(d.fields);
    v.setRange("data", range, true);
    return v;
}

}  // namespace

TEST(ToolSessionModel, RunsOffTheMainThreadAndKeepsTheResult) {
    Book b;
    b.columns({"a", "b", "c"}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    auto d = tool("t.one", [](const ToolInput& in) {
        // The check sits inside the tool because this is the code that must not block the
        // interface thread.
        EXPECT_FALSE(Platform::MainQueue::main().isCurrent());
        return oneBlock(in);
    });
    FormValues v = form(d, "A1:C4");
    ToolInputResolver::applyColumnDefaults(d, v, *b.session, false);
    // Column x takes the first free column and y the next. The field for several columns gets what
    // remains, index 2.
    EXPECT_EQ(v.columnIndex("x"), 0);
    EXPECT_EQ(v.columnIndex("y"), 1) << "two column fields of one range start on different columns";
    EXPECT_EQ(v.columnIndices("rest"), (std::vector<std::int64_t>{2}));
    const auto s = b.run(d, v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    EXPECT_EQ(std::get<TextBlock>(s.result->blocks[0].v).lines[0], "a");
}

TEST(ToolSessionModel, FormErrorsFailBeforeTheRun) {
    Book b;
    b.columns({"a"}, {{1, 2}});
    // Written on the run's thread and read on the test's, hence atomic.
    std::atomic<bool> called = false;
    auto d = tool("t.err", [&](const ToolInput& in) {
        called = true;
        return oneBlock(in);
    });
    // A1:A1 is a valid reference, but with a heading row nothing is left below it. Blanks before a
    // range are accepted. A null message marks the case that must not fail.
    const struct {
        const char* range;
        const char* message;
    } cases[] = {{"", "Enter a range for “Data”."},
                 {"nonsense(", "“nonsense(” is not a valid range."},
                 {"A1:A1", "The range “A1:A1” contains no data rows."},
                 {"  A1:A3", nullptr}};
    for (const auto& c : cases) {
        const auto s = b.run(d, form(d, c.range));
        if (c.message) {
            EXPECT_TRUE(s.is(Kind::failed)) << c.range;
            EXPECT_EQ(s.message, c.message);
        } else {
            EXPECT_FALSE(s.is(Kind::failed)) << c.range << ": " << s.message;
        }
    }
    EXPECT_TRUE(called) << "only the valid range reached the run";
}

TEST(ToolSessionModel, CancelAndToolErrors) {
    Book b;
    b.columns({"a"}, {{1, 2}});
    // The loop has no exit of its own: it ends when checkCancelled throws after cancel. The return
    // type is spelled out because no return statement lets the compiler deduce it.
    auto slow = tool("t.slow", [](const ToolInput& in) -> ToolResult {
        while (true) {
            in.checkCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{slow});
    model->setValues("t.slow", form(slow, "A1:A3"));
    std::optional<RunState> final;
    // The returned state is the one right after starting. The final state arrives later through
    // the callback.
    EXPECT_TRUE(model->run("t.slow", *b.session, [&](const RunState& s) { final = s; }).is(Kind::running));
    // While a run is active, another call starts nothing and reports the running state.
    EXPECT_TRUE(model->run("t.slow", *b.session).is(Kind::running)) << "a second run waits for the first";
    model->cancel();
    // Cancelling is a request; the tool notices it at its next check. The time limit keeps a tool
    // that never stops from hanging the test.
    b.main.runUntil([&] { return final.has_value(); }, std::chrono::seconds(10));
    ASSERT_TRUE(final);
    EXPECT_TRUE(final->is(Kind::cancelled));
    EXPECT_FALSE(model->isRunning());

    // A ToolError reaches the user word for word, whereas a StatError gets a description of its
    // kind in front.
    auto failing = tool("t.fail", [](const ToolInput&) -> ToolResult { throw ToolError("No good."); });
    EXPECT_EQ(b.run(failing, form(failing, "A1:A3")).message, "No good.");
    auto stat = tool("t.stat", [](const ToolInput&) -> ToolResult { throw Statistics::StatError::singular("x"); });
    EXPECT_EQ(b.run(stat, form(stat, "A1:A3")).message, "Singular or ill-conditioned problem: x");
}

TEST(ToolSessionModel, GroupsSelectionStatusAndReports) {
    Book b;
    b.columns({"a"}, {{1, 2}});
    auto model = std::make_shared<ToolSessionModel>(
        "s", std::vector<ToolDescriptor>{tool("a", oneBlock, "Describe"), tool("b", oneBlock, "Compare"), tool("c", oneBlock, "Describe")});
    const auto groups = model->groups();
    // Tools "a" and "c" share a group although "b" stands between them, and groups appear in the
    // order in which they are first named.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "Describe");
    EXPECT_EQ(groups[0].tools.size(), 2u);
    model->setStatus("hello");
    model->select("a");
    EXPECT_EQ(model->status(), std::optional<std::string>("hello"));
    model->select("b");
    // A status belongs to the tool it was shown for, so moving to another tool clears it.
    EXPECT_FALSE(model->status());
    EXPECT_TRUE(ToolSessionModel("empty", {}).selectedID().empty());

    FormValues v = form(model->tools()[0], "A1:A3");
    ToolInputResolver::applyColumnDefaults(model->tools()[0], v, *b.session, false);
    model->setValues("a", v);
    model->writeReport("a", *b.session);
    // Without a result the call does nothing and does not report an error.
    EXPECT_FALSE(model->status()) << "nothing to write before a run";
    std::optional<RunState> final;
    model->run("a", *b.session, [&](const RunState& s) { final = s; });
    b.main.runUntil([&] { return final.has_value(); }, std::chrono::seconds(10));
    // The first argument false sends the report to a cell instead of a new sheet. An empty cell
    // address then produces a hint in the status, and nothing is written.
    model->setReportSettings(false, "", true);
    model->writeReport("a", *b.session);
    EXPECT_EQ(model->status(), std::optional<std::string>("Enter the top-left cell of the report (for example H2)."));
    model->setReportSettings(false, "H2", true);
    model->writeReport("a", *b.session);
    // The report fills four rows from H2. Its title is checked in row 1, column 7, which is H2
    // counted from zero.
    EXPECT_EQ(model->status(), std::optional<std::string>("Report written to Data!H2:H5"));
    EXPECT_EQ(b.at(1, 7), t("done"));
}

TEST(ToolSessionModel, RangesKeepTheirSheetWhenAReportSheetBecomesActive) {
    Book b({"Data", "Other"});
    b.columns({"a"}, {{1, 2, 3}});
    b.columns({"o"}, {{7, 8}}, 1);
    // Each row gives a range before and after the report sheet is shown. A plain range gains its
    // sheet name, one that has a name keeps it, and text that is no reference is not touched.
    const struct {
        const char* tool;
        const char* before;
        const char* after;
    } cases[] = {{"a", "A1:A4", "Data!A1:A4"},
                 {"b", "Other!A1:A3", "Other!A1:A3"},
                 {"c", "nonsense(", "nonsense("},
                 {"d", "", ""}};
    std::vector<ToolDescriptor> tools;
    for (const auto& c : cases) tools.push_back(tool(c.tool, oneBlock));
    // Covers the field kinds that hold references as text, along with a plain text field whose
    // content merely looks like one.
    ToolDescriptor cellTool = tool("cells", oneBlock);
    cellTool.fields.push_back(FormField::cell("target", "Target"));
    cellTool.fields.push_back(FormField::cells("inputs", "Inputs"));
    cellTool.fields.push_back(FormField::text("label", "Label", ""));
    tools.push_back(cellTool);
    // Made directly and not through StudioStore, so the model first meets the session in run and
    // writeReport.
    auto model = std::make_shared<ToolSessionModel>("s", tools);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        FormValues v = form(tools[i], cases[i].before);
        ToolInputResolver::applyColumnDefaults(tools[i], v, *b.session, false);
        model->setValues(cases[i].tool, v);
    }
    FormValues cellValues = form(cellTool, "A1:A4");
    cellValues.setText("target", "B2");
    cellValues.setText("inputs", "A2, Other!A1;A3:A4");
    cellValues.setText("label", "A1");
    model->setValues("cells", cellValues);
    // Runs tool "a" and waits for its end. If time runs out, a default state comes back and the
    // caller's check for done fails.
    auto run = [&] {
        std::optional<RunState> final;
        model->run("a", *b.session, [&](const RunState& s) { final = s; });
        b.main.runUntil([&] { return final.has_value(); }, std::chrono::seconds(10));
        return final.value_or(RunState{});
    };
    ASSERT_TRUE(run().is(Kind::done));
    model->writeReport("a", *b.session);
    // The new sheet is inserted at index 1, which moves "Other" from 1 to 2. References that
    // depended on the index or on the active sheet would now point elsewhere.
    ASSERT_EQ(b.session->sheetIndex(), 1) << "the report sheet follows the data sheet and becomes active";
    // The sheet name is quoted by the same printer that formulas use, so the expected text stays
    // right whatever the name contains.
    EXPECT_EQ(model->status(),
              std::optional<std::string>(
                  "Report written to " +
                  DiduzCore::FormulaPrinter::quoteSheet(b.session->workbook().sheets[1]->name()) + "!A1:A4"));
    for (const auto& c : cases) EXPECT_EQ(model->formValues(c.tool).range("data").text, c.after) << c.before;
    const FormValues cellsAfter = model->formValues("cells");
    EXPECT_EQ(cellsAfter.text("target"), "Data!B2");
    // Each reference in the list is completed on its own, and the separators stay as typed, the
    // comma as well as the semicolon.
    EXPECT_EQ(cellsAfter.text("inputs"), "Data!A2, Other!A1;Data!A3:A4");
    EXPECT_EQ(cellsAfter.text("label"), "A1") << "a text field is no reference";
    const RunState again = run();
    ASSERT_TRUE(again.is(Kind::done)) << again.message;
    // Column x is named "a" on the data sheet. Read from the active sheet, A1:A4 would be the
    // report's own cells.
    EXPECT_EQ(std::get<TextBlock>(again.result->blocks[0].v).lines[0], "a") << "the second run reads the data, not the report";
}

// A report written by one studio, or a schedule inserted by a result action, shows a new sheet; the forms
// filled in before in the window's other studios and in the what-if inspector keep reading the data.
TEST(ToolSessionModel, EveryStudiosFormsKeepTheirSheetWhenAnotherStudioShowsANewSheet) {
    ToolDescriptor cellTool = tool("seek", oneBlock);
    // These fields replace the usual ones, so the form has no data range. The tool is never run
    // here; its form values are the subject.
    cellTool.fields = {FormField::cell("target", "Target"), FormField::cells("inputs", "Inputs")};
    ToolDescriptor writer = tool("w", [](const ToolInput& in) {
        ToolResult r = oneBlock(in);
        // The action changes the workbook when it is performed, not when the tool runs. It goes
        // through the session, so it runs as a workbook change of the window.
        ResultAction insert;
        insert.id = "insert";
        insert.perform = [](DiduzUI::WorkbookSession& s) -> std::optional<std::string> {
            s.perform("Insert Schedule", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) { return e.addSheet("Schedule"); });
            return "inserted";
        };
        r.actions.push_back(insert);
        return r;
    });
    // Two ways to bring up a new sheet. The second reads the result of "w", so the tool must have
    // finished before show is called.
    const struct {
        const char* how;
        std::function<void(ToolSessionModel&, DiduzUI::WorkbookSession&)> show;
    } cases[] = {{"Write Report to Sheet", [](ToolSessionModel& m, DiduzUI::WorkbookSession& s) { m.writeReport("w", s); }},
                 {"a result action on a new sheet", [](ToolSessionModel& m, DiduzUI::WorkbookSession& s) {
                      m.perform(m.state("w").result->actions.front(), s);
                  }}};
    for (const auto& c : cases) {
        // A fresh workbook for each case keeps the sheet count exact: two sheets at the start,
        // three after one insertion.
        Book b({"Data", "Other"});
        b.columns({"a"}, {{1, 2, 3}});
        b.columns({"o"}, {{7, 8}}, 1);
        // The three models belong to one session under different names. The sheet is changed
        // through the first, and the other two must keep their references without being told by
        // the test.
        auto statistics = StudioStore::model("statistics", *b.session, [&] { return std::vector<ToolDescriptor>{writer}; });
        auto finance = StudioStore::model("finance", *b.session, [] { return std::vector<ToolDescriptor>{tool("f", oneBlock)}; });
        auto whatIf = StudioStore::model("whatif", *b.session, [&] { return std::vector<ToolDescriptor>{cellTool}; });
        // Columns are preset while the data sheet is still active, since the defaults are worked
        // out from the range as the session sees it.
        auto fill = [&](ToolSessionModel& m, const ToolDescriptor& t) {
            FormValues v = form(t, "A1:A4");
            ToolInputResolver::applyColumnDefaults(t, v, *b.session, false);
            m.setValues(t.id, v);
        };
        fill(*statistics, writer);
        fill(*finance, finance->tools().front());
        FormValues cells(cellTool.fields);
        cells.setText("target", "B2");
        cells.setText("inputs", "A2, Other!A1, A3:A4");
        whatIf->setValues("seek", cells);
        auto run = [&](ToolSessionModel& m, const std::string& id) {
            std::optional<RunState> final;
            m.run(id, *b.session, [&](const RunState& s) { final = s; });
            b.main.runUntil([&] { return final.has_value(); }, std::chrono::seconds(10));
            return final.value_or(RunState{});
        };
        ASSERT_TRUE(run(*statistics, "w").is(Kind::done)) << c.how;
        c.show(*statistics, *b.session);
        ASSERT_EQ(b.session->workbook().sheets.size(), 3u) << c.how;
        // Without a change of the active sheet the checks below would pass even for references
        // without a sheet name.
        ASSERT_NE(b.session->sheetIndex(), 0) << c.how << ": the new sheet is shown";
        EXPECT_EQ(finance->formValues("f").range("data").text, "Data!A1:A4") << c.how;
        EXPECT_EQ(whatIf->formValues("seek").text("target"), "Data!B2") << c.how;
        EXPECT_EQ(whatIf->formValues("seek").text("inputs"), "Data!A2, Other!A1, Data!A3:A4") << c.how;
        // The stored text is right by now; this run shows that it also resolves to the data while
        // another sheet is active.
        const RunState again = run(*finance, "f");
        ASSERT_TRUE(again.is(Kind::done)) << c.how << ": " << again.message;
        EXPECT_EQ(std::get<TextBlock>(again.result->blocks[0].v).lines[0], "a") << c.how << ": the other studio reads the data";
    }
}

// A range or cell typed without a sheet name names the sheet it was chosen on from the moment it is entered,
// so any sheet shown later (a pivot table's, a query's results, a drill-down, a template) leaves the form
// reading its data, with no step of its own. Names and formulas keep their own meaning.
TEST(ToolSessionModel, TypedRangesNameTheSheetTheyWereChosenOn) {
    ToolDescriptor cellTool = tool("cells", oneBlock);
    cellTool.fields.push_back(FormField::cell("target", "Target"));
    cellTool.fields.push_back(FormField::cells("inputs", "Inputs"));
    // For a plain reference the sheet name goes in after any leading blank, dollar signs are
    // dropped and letters become capitals: " $a$1:$B$4 " turns into " Data!A1:B4 ". A formula such
    // as OFFSET is left alone, although it contains a reference.
    const struct {
        const char* typed;
        const char* stored;
    } ranges[] = {{"A1:B4", "Data!A1:B4"},        {" $a$1:$B$4 ", " Data!A1:B4 "},
                  {"Other!A1:A3", "Other!A1:A3"}, {"OFFSET(A1,0,0,4,1)", "OFFSET(A1,0,0,4,1)"},
                  {"nonsense(", "nonsense("},     {"", ""}};
    for (const auto& c : ranges) {
        Book b({"Data", "Other"});
        b.columns({"a", "b"}, {{1, 2, 3}, {4, 5, 6}});
        b.columns({"o"}, {{7, 8}}, 1);
        // The model comes from the store together with its session, which is how it can know the
        // active sheet when values are set.
        auto model = StudioStore::model("statistics", *b.session,
                                        [&] { return std::vector<ToolDescriptor>{cellTool}; });
        FormValues v(cellTool.fields);
        v.storage["data"] = RangeValue{c.typed, true};
        ToolInputResolver::applyColumnDefaults(cellTool, v, *b.session, false);
        v.setText("target", "B2");
        v.setText("inputs", "A2, Other!A1;A3:A4");
        // The sheet name is added in this call, while "Data" is active. Doing it later, when the
        // range is read, would pick up whatever sheet is shown then.
        model->setValues("cells", v);
        EXPECT_EQ(model->formValues("cells").range("data").text, c.stored) << c.typed;
        EXPECT_EQ(model->formValues("cells").text("target"), "Data!B2");
        EXPECT_EQ(model->formValues("cells").text("inputs"), "Data!A2, Other!A1;Data!A3:A4");
        // Another sheet is shown as a pivot table or a query shows its own: nothing tells the forms.
        b.session->addSheet();
        ASSERT_EQ(b.session->workbook().sheets.size(), 3u);
        ASSERT_NE(b.session->sheetIndex(), 0);
        EXPECT_EQ(model->formValues("cells").range("data").text, c.stored) << c.typed;
        // One case goes on to a full run; for the others the stored text is what matters.
        if (std::string_view(c.typed) != "A1:B4") continue;
        std::optional<RunState> final;
        model->run("cells", *b.session, [&](const RunState& s) { final = s; });
        b.main.runUntil([&] { return final.has_value(); }, std::chrono::seconds(10));
        // The pointer-like test comes first because final is empty if the run did not end in time.
        ASSERT_TRUE(final && final->is(Kind::done)) << (final ? final->message : "");
        EXPECT_EQ(std::get<TextBlock>(final->result->blocks[0].v).lines[0], "a")
            << "the run reads the data, not the new sheet";
    }
}

TEST(ToolSessionModel, PresetTakesTheRegionAroundTheActiveCell) {
    Book b;
    b.columns({"a", "b"}, {{1, 2, 3}, {4, 5, 6}});
    // The active cell is B2, inside the block. The region grows from there to A1:B4, and its first
    // row is recognized as a heading.
    b.session->select(DiduzCore::RangeRef{1, 1, 1, 1});
    auto d = tool("p", oneBlock);
    auto model = std::make_shared<ToolSessionModel>("s", std::vector<ToolDescriptor>{d});
    model->prepare("p", *b.session);
    EXPECT_EQ(model->formValues("p").range("data"), (RangeValue{"A1:B4", true}));
    FormValues edited = model->formValues("p");
    edited.setRange("data", "A2:B4", false);
    model->setValues("p", edited);
    // The second call must not bring back A1:B4, or a user returning to the tool would lose the
    // edited range.
    model->prepare("p", *b.session);
    EXPECT_EQ(model->formValues("p").range("data").text, "A2:B4") << "a tool is preset once";
}

TEST(ProgressRelay, ReportsAreThinnedAndClamped) {
    // A queue of the test's own, so delivery happens when runUntil pumps it.
    Platform::MainQueue queue;
    std::vector<double> seen;
    ProgressRelay relay(queue, [&](double f) { seen.push_back(f); });
    // Values are limited to 0 through 1, so -0.5 arrives as 0 and 1.7 as 1. The reports of 0.2 and
    // 0.3 follow too closely and are dropped, but the closing 1 gets through, so a progress bar
    // can reach its end.
    relay.report(-0.5);
    relay.report(0.2);
    relay.report(0.3);
    relay.report(1.7);
    queue.runUntil([&] { return seen.size() >= 2; }, std::chrono::seconds(5));
    EXPECT_EQ(seen, (std::vector<double>{0, 1}));
}

TEST(AnalysisLocalization, TablesLanguageTagsAndTheMissingTableFallback) {
    namespace AL = AnalysisLocalization;
    EXPECT_TRUE(AL::isLanguageTag("de"));
    EXPECT_TRUE(AL::isLanguageTag("pt_BR"));
    EXPECT_FALSE(AL::isLanguageTag("../etc"));
    EXPECT_FALSE(AL::isLanguageTag("d"));
    // A refused tag is reported by the return value. Path characters and single letters are not
    // accepted as a language.
    EXPECT_FALSE(AL::setForcedLanguage(std::string("../../x")));
    AL::setSearchRoots({ZELK_TEST_FIXTURES "/l10n"});
    // The bundle is created once and asked again after each change of language, so it must not
    // hold on to the first table it used.
    const Bundle bundle("Sample");
    ASSERT_TRUE(AL::setForcedLanguage(std::string("de")));
    // The argument replaces %@ in the translated text, whose quotation marks are the German ones
    // from the table.
    EXPECT_EQ(AL::format("Enter a range for “%@”.", bundle, {"Daten"}), "Geben Sie einen Bereich für „Daten“ ein.");
    // A key without a translation is returned as it is, so the English text serves as the key.
    EXPECT_EQ(AL::string("Untranslated", bundle), "Untranslated");
    // A language without a table: English, and the program goes on.
    ASSERT_TRUE(AL::setForcedLanguage(std::string("fr")));
    EXPECT_EQ(AL::string("Enter a range for “%@”.", bundle), "Enter a range for “%@”.");
    EXPECT_EQ(bundle.language(), "en");
    // ... unless the user's own language has one: a language asked for that the module lacks falls back to
    // the user's languages before English.
    AL::setPreferredLanguages({"de_CH"});
    EXPECT_EQ(AL::string("Untranslated", bundle), "Untranslated");
    EXPECT_EQ(AL::format("Enter a range for “%@”.", bundle, {"Daten"}), "Geben Sie einen Bereich für „Daten“ ein.");
    EXPECT_EQ(bundle.language(), "de");
    // These settings are shared by the whole process. Without the reset, tests that run later
    // would get German messages and compare them with English text.
    AL::setPreferredLanguages({});
    AL::setForcedLanguage(std::nullopt);
    AL::setSearchRoots({});
}
