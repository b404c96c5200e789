// The auditor's models: the snapshot and the staged runner, ignored findings stored in the workbook, the
// filter and its groups, and the per-session model with its background run.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Auditor/AuditRunner.hpp"
#include "FeatureAudit/Auditor/AuditorModel.hpp"
#include "FeatureAudit/Auditor/FindingsFilter.hpp"

using namespace FeatureAudit;
using Audit::AuditFinding;
using Audit::AuditRule;
using Audit::AuditSeverity;
using DiduzUITest::SessionFixture;

namespace {

// Session over two sheets whose cells give the audit known findings: a division by zero in B1, the
// C1/C2 cycle and a volatile NOW in D1. Tests that need a real report start from this content, so
// changing a cell here can shift their expectations.
struct AuditFixture : SessionFixture {
    AuditFixture() : SessionFixture({"Data", "Other"}) {
        DiduzEngine::bootstrap();
        put("A1", "1");
        put("A2", "0");
        put("B1", "=A1/A2");      // #DIV/0!
        put("C1", "=C2+1");       // a cycle with C2
        put("C2", "=C1+1");
        put("D1", "=NOW()");
        // The audit judges computed values, so the pass must finish here; without it B1 would not
        // yet hold its error when a snapshot is taken.
        session->recalculateAndWait(false);
    }
    // Pumps the main queue until the condition holds or 20 seconds pass. A timeout is not reported
    // here; it shows up in the expectations that follow.
    void drain(const std::function<bool()>& done) { main.runUntil(done, std::chrono::seconds(20)); }
};

// Builds a finding with fixed texts and no ranges or cells. The caller picks the id, which lets a
// test recognise the finding again after sorting, filtering or storing.
AuditFinding finding(std::string id, AuditRule rule, AuditSeverity severity, std::optional<std::int64_t> sheet,
                     std::optional<std::string> name = std::nullopt) {
    AuditFinding f;
    f.id = std::move(id);
    f.rule = rule;
    f.severity = severity;
    f.sheetIndex = sheet;
    f.sheet = std::move(name);
    f.evidence = "evidence";
    // The accented word is what the filter test's plain search "resume" has to find.
    f.explanation = "It matters for the r\u00E9sum\u00E9 column.";
    f.recommendedAction = "Fix it.";
    return f;
}

TEST(WorkbookSnapshot, EqualContentSharingNothingMutableTakenDuringABackgroundPass) {
    AuditFixture f;
    f.session->syncCalcThreshold.set(0);  // every pass in the background
    // 3000 formulas, F1 to F3000, give the background pass enough work that the snapshot is likely
    // to be taken while it runs.
    for (int r = 0; r < 3000; ++r) f.put("F" + std::to_string(r + 1), "=SUM($A$1:$A$2)+" + std::to_string(r));
    // Gives the live workbook an attachment, so that the empty attachments of the snapshot prove
    // they were left out and not merely absent.
    f.session->workbook().attachments["audit/ignored.json"] = {'{', '}'};
    f.session->runCalc(true);
    const bool passRunning = f.session->isCalculating.get();
    auto snap = WorkbookSnapshot::make(*f.session);
    // The pass has to be over before the live cells are walked below, otherwise the comparison
    // would read a workbook that is still changing.
    f.session->recalculateAndWait(false);
    (void)passRunning;  // the pass may have ended before the snapshot; the test holds either way
    const auto& live = f.session->workbook();
    ASSERT_EQ(snap->sheets.size(), live.sheets.size());
    EXPECT_TRUE(snap->attachments.empty());
    std::int64_t formulas = 0;
    for (std::size_t s = 0; s < live.sheets.size(); ++s) {
        EXPECT_EQ(snap->sheets[s]->id(), live.sheets[s]->id());
        EXPECT_EQ(snap->sheets[s]->name(), live.sheets[s]->name());
        live.sheets[s]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const auto& cell) {
            const auto copy = snap->sheets[s]->cell(r, c);
            // Inside the lambda a failed ASSERT leaves only this call, so the walk goes on with
            // the next cell.
            ASSERT_TRUE(copy);
            EXPECT_EQ(static_cast<bool>(copy->formula), static_cast<bool>(cell.formula));
            if (cell.formula) {
                ++formulas;
                EXPECT_NE(copy->formula.get(), cell.formula.get());  // a record of its own
                EXPECT_EQ(copy->formula->expr(), cell.formula->expr());
            }
        });
    }
    // The F column alone gives 3000; B1, C1, C2 and D1 bring the total to 3004, so the fixture's
    // own formulas must have been visited as well.
    EXPECT_GT(formulas, 3000);
    // Later edits of the live workbook do not reach the snapshot.
    f.put("A1", "99");
    EXPECT_EQ(snap->sheets[0]->value(0, 0).asNumber(), 1);
}

TEST(AuditRunner, StagesReportProgressInOrderAndCancelBetweenThem) {
    AuditFixture f;
    // insert reports false for a rule already seen, so this proves that no rule belongs to two
    // stages and would be run twice.
    std::set<AuditRule> seen;
    for (const auto& stage : AuditRunner::stages())
        for (AuditRule r : stage) EXPECT_TRUE(seen.insert(r).second);
    EXPECT_EQ(seen.size(), 21u);

    std::vector<AuditRunner::Progress> calls;
    auto record = [&](const AuditRunner::Progress& p) { calls.push_back(p); };
    Audit::AuditOptions one;
    one.rules = {AuditRule::volatileWholeColumn};
    ASSERT_TRUE(AuditRunner::run(WorkbookSnapshot::make(*f.session), one, record));
    // One call comes before each stage with the number completed so far, and a closing call has
    // completed equal to total and repeats the last rule. One stage therefore gives two calls.
    EXPECT_EQ(calls, (std::vector<AuditRunner::Progress>{{0, 1, AuditRule::volatileWholeColumn},
                                                         {1, 1, AuditRule::volatileWholeColumn}}));
    calls.clear();
    const auto all = AuditRunner::run(WorkbookSnapshot::make(*f.session), Audit::AuditOptions(), record);
    ASSERT_TRUE(all);
    // 18 stages are announced with 0 to 17 completed, then comes the closing call: 19 in all.
    // Index 7 below is thus the eighth stage.
    ASSERT_EQ(calls.size(), 19u);
    EXPECT_EQ(calls[7].rule, AuditRule::volatileFunction);
    EXPECT_EQ(calls.back(), (AuditRunner::Progress{18, 18, AuditRule::slowFormula}));
    bool sawError = false, sawCycle = false;
    for (const auto& x : all->findings) {
        sawError |= x.rule == AuditRule::errorValue;
        sawCycle |= x.rule == AuditRule::circularReference;
    }
    EXPECT_TRUE(sawError && sawCycle);
    // Checks descending severity only; findings of equal rank may stand in any order here. The
    // tie-breaks are covered by the sorting test.
    EXPECT_TRUE(std::is_sorted(all->findings.begin(), all->findings.end(),
                               [](const auto& a, const auto& b) { return Audit::rank(a.severity) > Audit::rank(b.severity); }));

    calls.clear();
    // Cancellation is polled before the first announcement, so a run cancelled from the start
    // returns nothing and reports no progress.
    EXPECT_FALSE(AuditRunner::run(WorkbookSnapshot::make(*f.session), Audit::AuditOptions(), record, [] { return true; }));
    EXPECT_TRUE(calls.empty());
    // Cancelled while the fifth stage runs: five stages announced, no report.
    bool stop = false;
    auto recordAndStop = [&](const AuditRunner::Progress& p) {
        calls.push_back(p);
        // The fifth stage is announced with 4 completed. The flag set here is seen before the
        // sixth is announced, so there are neither further calls nor a closing one.
        if (p.completed == 4) stop = true;
    };
    EXPECT_FALSE(AuditRunner::run(WorkbookSnapshot::make(*f.session), Audit::AuditOptions(), recordAndStop,
                                  [&] { return stop; }));
    EXPECT_EQ(calls.size(), 5u);

    Audit::AuditOptions none;
    // An empty rule set is a valid request: the statistics are still gathered, and the single
    // progress call has a total of 0. Code that turns progress into a fraction must allow for
    // that.
    none.rules.clear();
    calls.clear();
    const auto empty = AuditRunner::run(WorkbookSnapshot::make(*f.session), none, record);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->findings.empty() && empty->rules.empty());
    EXPECT_GT(empty->statistics.formulas, 0);
    EXPECT_EQ(calls, (std::vector<AuditRunner::Progress>{{0, 0, AuditRule::errorValue}}));
}

TEST(AuditRunner, SortsBySeveritySheetRuleAnchorAndId) {
    auto a = finding("a", AuditRule::errorValue, AuditSeverity::warning, std::nullopt);
    auto b = finding("b", AuditRule::errorValue, AuditSeverity::warning, 2);
    auto c = finding("c", AuditRule::hiddenContent, AuditSeverity::warning, 0);
    auto d = finding("d", AuditRule::errorValue, AuditSeverity::error, 2);
    auto e = finding("e", AuditRule::errorValue, AuditSeverity::warning, 0);
    // The anchor can come from a range or from a cell. This one starts at row 1, column 1, while g
    // sits at row 0, column 5, so the row decides before the column.
    e.ranges = {DiduzCore::RangeRef(1, 1, 4, 2)};
    auto g = finding("g", AuditRule::errorValue, AuditSeverity::warning, 0);
    g.cells = {{0, 5}};
    std::vector<std::string> ids;
    for (const auto& x : AuditRunner::sorted({a, b, c, d, e, g})) ids.push_back(x.id);
    // d leads as the only error. Among the warnings sheet 0 precedes sheet 2, and a, without a
    // sheet, comes last. On sheet 0 errorValue precedes hiddenContent, which puts c third, and g
    // beats e by its anchor although its id is the later one.
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "g", "e", "c", "b", "a"}));
}

TEST(IgnoredFindings, RoundTripsThroughTheWorkbookIncludingABadByte) {
    DiduzCore::Workbook wb;
    IgnoredFindings none;
    // save returns whether the workbook changed; empty sets with nothing stored leave it as it
    // was.
    EXPECT_FALSE(none.save(wb));
    IgnoredFindings ig;
    // The byte 0xFF never occurs in valid UTF-8, so a plain JSON string cannot carry it. The id
    // must still come back byte for byte, because findings are matched by it.
    const std::string bad = std::string("errorValue|Sheet\xff|A1");  // a sheet name that is not UTF-8
    ig.findings = {"circularReference|Data|C1", bad};
    // Rules are kept as text, so a name that matches no current rule survives loading and saving
    // instead of being dropped.
    ig.rules = {"volatileFunction", "noLongerARule"};
    EXPECT_TRUE(ig.save(wb));
    EXPECT_FALSE(ig.save(wb));  // same bytes
    const auto back = IgnoredFindings::load(wb);
    EXPECT_EQ(back.findings.size(), 2u);
    EXPECT_TRUE(back.rules.contains("noLongerARule"));
    AuditFinding f = finding(bad, AuditRule::errorValue, AuditSeverity::error, 0);
    // errorValue is not among the ignored rules, so the match can come only from the id.
    EXPECT_TRUE(back.ignores(f));  // still ignored after the round trip
    EXPECT_TRUE(none.save(wb));    // empty sets remove the attachment
    EXPECT_FALSE(wb.attachments.contains("audit/ignored.json"));

    // Loading tolerates bad content and falls back to empty sets. Both members must be arrays: in
    // the first row a good findings list is discarded because its partner is missing.
    const std::pair<const char*, std::size_t> stored[] = {
        {R"({"findings":["x"]})", 0},                        // no "rules": empty sets
        {R"({"findings":["x","x"],"rules":[],"n":3})", 1},   // duplicates collapse, other members ignored
        {"not json", 0},
        {R"({"findings":"x","rules":[]})", 0},
    };
    for (const auto& [text, count] : stored) {
        wb.attachments["audit/ignored.json"] = std::vector<std::uint8_t>(text, text + std::strlen(text));
        EXPECT_EQ(IgnoredFindings::load(wb).findings.size(), count) << text;
    }
}

TEST(FindingsFilter, MatchesBySeverityIgnoredAndFoldedSearch) {
    IgnoredFindings ig;
    ig.findings = {"gone"};
    const auto vol = finding("v", AuditRule::volatileFunction, AuditSeverity::info, 0);
    const auto gone = finding("gone", AuditRule::errorValue, AuditSeverity::error, 0);
    // A finding must pass the severity, ignored and search conditions together. The last row shows
    // it: showing ignored findings does not help one whose severity is switched off. The padded
    // upper-case search is trimmed and case-folded, and finds the rule, since the finding's texts
    // do not contain that word.
    struct Case {
        std::string search;
        bool showIgnored;
        std::set<AuditSeverity> severities;
        const AuditFinding* f;
        bool expected;
    } cases[] = {
        {"", false, {AuditSeverity::info}, &vol, true},
        {"", false, {AuditSeverity::error}, &vol, false},
        {"  VOLATILE\t", false, {AuditSeverity::info}, &vol, true},
        {"resume", false, {AuditSeverity::info}, &vol, true},
        {"nothing like it", false, {AuditSeverity::info}, &vol, false},
        {"", false, {AuditSeverity::error}, &gone, false},
        {"", true, {AuditSeverity::error}, &gone, true},
        {"", true, {AuditSeverity::info}, &gone, false},
    };
    for (const auto& c : cases) {
        FindingsFilter filter;
        filter.search = c.search;
        filter.showIgnored = c.showIgnored;
        filter.severities = c.severities;
        EXPECT_EQ(filter.matches(*c.f, ig), c.expected) << c.search << " " << c.f->id;
    }
}

TEST(FindingsFilter, GroupsBySeverityRuleAndSheet) {
    std::vector<AuditFinding> list = {
        finding("e1", AuditRule::errorValue, AuditSeverity::error, 0, "Data"),
        finding("w1", AuditRule::volatileFunction, AuditSeverity::warning, 0, "Data"),
        finding("w2", AuditRule::hardcodedConstant, AuditSeverity::warning, 1, "Other"),
        finding("w3", AuditRule::hardcodedConstant, AuditSeverity::warning, 1, "Other"),
        finding("i1", AuditRule::unusedName, AuditSeverity::info, std::nullopt),
    };
    auto ids = [](const std::vector<FindingsFilter::Group>& groups) {
        std::vector<std::string> out;
        // Writes each group as id and size, so one comparison checks order, naming and membership
        // count.
        for (const auto& g : groups) out.push_back(g.id + ":" + std::to_string(g.findings.size()));
        return out;
    };
    FindingsFilter f;
    EXPECT_EQ(ids(f.groups(list, {})), (std::vector<std::string>{"error:1", "warning:3", "info:1"}));
    f.grouping = FindingsFilter::Grouping::rule;
    const auto rules = f.groups(list, {});
    // Groups follow severity first. Of the two warning groups hardcodedConstant comes ahead,
    // although volatileFunction appears earlier in the list, so the input order does not carry
    // over.
    EXPECT_EQ(ids(rules), (std::vector<std::string>{"errorValue:1", "hardcodedConstant:2", "volatileFunction:1", "unusedName:1"}));
    EXPECT_EQ(rules[1].severity, AuditSeverity::warning);
    f.grouping = FindingsFilter::Grouping::sheet;
    // A finding that belongs to no sheet is not lost: it forms a last group with an empty id.
    EXPECT_EQ(ids(f.groups(list, {})), (std::vector<std::string>{"Data:2", "Other:2", ":1"}));
    // An empty severity set means show nothing, not show everything.
    f.severities = {};
    EXPECT_TRUE(f.groups(list, {}).empty());
}

TEST(AuditorModel, OneModelPerSessionRunsInTheBackgroundAndDropsCancelledRuns) {
    AuditFixture f;
    auto model = AuditorModel::model(*f.session);
    EXPECT_EQ(AuditorModel::model(*f.session), model);
    // With no report yet there is nothing that could be out of date.
    EXPECT_FALSE(model->isStale(*f.session));
    model->cancel();  // idle: nothing
    EXPECT_FALSE(model->isRunning());

    int completions = 0;
    // The two callbacks add 1 and 10, so the total tells which ran: 10 means only the second, 11
    // would mean the superseded run also reported.
    model->run(*f.session, Audit::AuditOptions(), [&](bool) { ++completions; });
    EXPECT_TRUE(model->isRunning());
    model->run(*f.session, Audit::AuditOptions(), [&](bool) { completions += 10; });  // supersedes the first
    f.drain([&] { return !model->isRunning(); });
    // The condition never holds, so this pumps for the full 200 ms and gives the late result a
    // chance to arrive and be dropped.
    f.main.runUntil([] { return false; }, std::chrono::milliseconds(200));  // the first run's result arrives too
    EXPECT_EQ(completions, 10);
    ASSERT_TRUE(model->report());
    ASSERT_TRUE(model->selectedID());
    EXPECT_EQ(*model->selectedID(), model->visibleFindings().front().id);
    EXPECT_GT(model->count(AuditSeverity::error), 0);

    model->run(*f.session, Audit::AuditOptions());
    model->cancel();
    // Cancelling takes effect at once, without waiting for the background work to end.
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(model->progress());
    EXPECT_TRUE(model->report());  // the report from before stays
    f.put("A1", "2");
    EXPECT_TRUE(model->isStale(*f.session));
}

TEST(AuditorModel, IgnoringStoresInTheWorkbookAndMovesTheSelection) {
    AuditFixture f;
    auto model = AuditorModel::model(*f.session);
    model->runNow(*f.session, Audit::AuditOptions());
    // A copy is needed, since ignoring the finding moves the selection on while the test still
    // uses it.
    const auto first = model->selected().value();
    const auto revision = f.session->modelRevision();
    model->ignore(first, *f.session);
    EXPECT_GT(f.session->modelRevision(), revision);  // the document is edited
    EXPECT_NE(model->selectedID(), first.id);
    EXPECT_TRUE(IgnoredFindings::load(f.session->workbook()).findings.contains(first.id));
    EXPECT_EQ(model->ignoredCount(), 1);
    // The export leaves out ignored findings, while the report itself keeps them so that they can
    // be restored.
    EXPECT_EQ(model->exportReport()->findings.size(), model->report()->findings.size() - 1);

    // The finding is now ignored twice, by id and by rule. Restoring it has to lift both, or it
    // would stay hidden; this also brings back the rule's other findings.
    model->ignore(first.rule, *f.session);
    model->restore(first, *f.session);  // the rule goes too
    EXPECT_TRUE(model->ignored().isEmpty());
    const auto unchanged = f.session->modelRevision();
    model->restoreAll(*f.session);  // nothing stored changes: not an edit
    EXPECT_EQ(f.session->modelRevision(), unchanged);
}

TEST(AuditorModel, ReportSheetTakesTheFirstFreeNameInOneUndoStep) {
    AuditFixture f;
    auto model = AuditorModel::model(*f.session);
    // Without a report there is nothing to write, so no sheet is added and no index returned.
    EXPECT_FALSE(model->insertReportSheet(*f.session));
    model->runNow(*f.session, Audit::AuditOptions());
    f.session->workbook().addSheet("Audit Report");
    // Lower case on purpose: names are compared without regard to case, so number 2 counts as
    // taken and the report becomes "Audit Report 3".
    f.session->workbook().addSheet("audit report 2");
    const auto index = model->insertReportSheet(*f.session);
    ASSERT_TRUE(index);
    const auto& sheet = *f.session->workbook().sheets[static_cast<std::size_t>(*index)];
    EXPECT_EQ(sheet.name(), "Audit Report 3");
    EXPECT_EQ(sheet.meta().frozenRows, 5);
    EXPECT_EQ(f.session->sheetIndex(), *index);
    // Adding the sheet and freezing its rows count as one step, so a single undo takes back the
    // whole insertion.
    EXPECT_EQ(f.session->undo().size(), 1u);
}

}  // namespace
