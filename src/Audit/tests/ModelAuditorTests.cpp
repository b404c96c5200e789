/*
 * Builds small workbooks with known problems, runs ModelAuditor over them and checks the findings
 * it reports. Tests usually enable only the rules they are about, so that findings from other
 * rules do not disturb the counts and order. Expected evidence is compared as full text, which
 * makes the wording, the grouping of copied formulas and the sorting part of what is checked. The
 * first test covers the report records alone: locations, Markdown, table and JSON.
 */
#include <gtest/gtest.h>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::Value;
using TestSupport::at;

namespace {

// With default options the audit runs without any rule filter; tests that need fewer rules or
// other limits pass their own options.
AuditReport audit(TestSupport::Book& book, AuditOptions options = {}) {
    return ModelAuditor::audit(*book.wb, *book.engine, options);
}

}  // namespace

TEST(AuditModel, LocationsMarkdownAndTable) {
    AuditFinding f;
    // With neither a sheet nor cells the finding belongs to the workbook as a whole.
    EXPECT_EQ(f.location(), "Workbook");
    f.sheet = "Q1 Data";
    // A sheet name on its own is shown bare; quotes appear only once it is part of a cell address.
    EXPECT_EQ(f.location(), "Q1 Data");
    f.cells = {at("B2"), at("C3")};
    EXPECT_EQ(f.location(), "'Q1 Data'!B2, 'Q1 Data'!C3");
    // Nine more ranges exceed what a location lists, so it has to end in an ellipsis.
    for (int i = 0; i < 9; ++i) f.ranges.emplace_back(i, 0, i, 0);
    // The compared tail is five bytes long: a comma, a space and the three UTF-8 bytes of "…".
    EXPECT_EQ(f.location().substr(f.location().size() - 5), ", \u2026");
    AuditReport empty;
    empty.statistics = {1, 1, 1, 0, 0};
    EXPECT_EQ(empty.markdown(), "# Model audit\n\n1 sheet, 1 cells, 1 formulas \u2014 **0 errors**, **0 warnings**, 0 info\n\nNo findings.\n");
    const auto table = empty.table();
    // Even without findings the table has five rows, and each has the full seven columns.
    ASSERT_EQ(table.size(), 5u);
    for (const auto& row : table) EXPECT_EQ(row.size(), 7u);
    AuditReport one = empty;
    AuditFinding g;
    g.id = "x";
    g.severity = AuditSeverity::info;
    // Both characters would break a Markdown table row, so the bar must come out escaped and the
    // line break as a space.
    g.evidence = "a|b\nc";
    // The same finding twice gives the count in the heading; severities without findings get no
    // heading.
    one.findings = {g, g};
    const std::string md = one.markdown();
    EXPECT_NE(md.find("## Information (2)"), std::string::npos);
    EXPECT_NE(md.find("a\\|b c"), std::string::npos);
    EXPECT_EQ(md.find("## Errors"), std::string::npos);
    EXPECT_EQ(auditReportFromJSON(nlohmann::ordered_json::parse(toJSON(one).dump())), one);
    auto bad = toJSON(g);
    // Rule names are matched exactly, so the capital letter alone makes decoding fail.
    bad["rule"] = "ErrorValue";
    EXPECT_THROW(auditFindingFromJSON(bad), DiduzCore::DecodingError);
    EXPECT_FALSE(toJSON(g).contains("diduz"));
}

TEST(ModelAuditor, ErrorValuesAreReportedWhereTheyStart) {
    TestSupport::Book book;
    // B1 and B2 only pass on the #N/A from A1, so they are named in its finding and get none of
    // their own. D1 divides two empty cells and starts a new error, which gives the second
    // finding.
    book.put("A1", Value::error(DiduzCore::CellError::na));
    book.formula("B1", "A1*2");
    book.formula("B2", "B1+1");
    book.formula("D1", "B4/C4");
    const AuditReport r = audit(book);
    const auto errors = r.findingsFor(AuditRule::errorValue);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].id, "errorValue:Sheet1!A1");
    EXPECT_EQ(errors[0].evidence, "The cell contains the constant #N/A. Propagates to 2 cells: Sheet1!B1, Sheet1!B2");
    EXPECT_EQ(errors[1].evidence, "=B4/C4 \u2192 #DIV/0!");
    EXPECT_EQ(errors[1].explanation, errorMeaning(DiduzCore::CellError::div0));
    EXPECT_EQ(r.statistics.formulas, 3);
    // Every rule this build scans, in declaration order.
    EXPECT_EQ(std::set<AuditRule>(r.rules.begin(), r.rules.end()), ModelAuditor::implementedRules());
    EXPECT_TRUE(std::is_sorted(r.rules.begin(), r.rules.end()));
}

TEST(ModelAuditor, BrokenReferencesGroupCopies) {
    TestSupport::Book book;
    // Each formula reads column C of its own row, so relative to their cells the 12 are identical.
    // They make one finding with D1 as the example and a single range.
    for (int r = 1; r <= 12; ++r) book.formula("D" + std::to_string(r), "SUM(#REF!,C" + std::to_string(r) + ")");
    // The two #REF! literals are mentioned once, next to the missing sheet.
    book.formula("F1", "SUM(Old!A1:A3)+#REF!+#REF!");
    const auto broken = audit(book).findingsFor(AuditRule::brokenReference);
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0].evidence, "D1: =SUM(#REF!,C1) \u2014 #REF! literal (12 cells with the same formula)");
    EXPECT_EQ(broken[0].ranges.size(), 1u);
    EXPECT_EQ(broken[1].evidence, "F1: =SUM(Old!A1:A3)+#REF!+#REF! \u2014 missing sheet \"Old\", #REF! literal");
}

TEST(ModelAuditor, CircularReferences) {
    TestSupport::Book book;
    // B1 lies on two loops, one through A1 and one through C1, so the three cells form one group.
    // The evidence prints one loop of two cells and adds the total of 3. E5 reads itself and is a
    // cycle of its own, where no total is needed.
    book.formula("A1", "B1");
    book.formula("B1", "A1+C1");
    book.formula("C1", "B1");
    book.formula("E5", "E5+1");
    const auto cycles = audit(book).findingsFor(AuditRule::circularReference);
    ASSERT_EQ(cycles.size(), 2u);
    std::vector<std::string> evidence{cycles[0].evidence, cycles[1].evidence};
    // Sorted here so that the test does not depend on which cycle is reported first.
    std::sort(evidence.begin(), evidence.end());
    EXPECT_EQ(evidence[0], "Cycle: Sheet1!A1 \u2192 Sheet1!B1 \u2192 Sheet1!A1 (3 cells are involved in total)");
    EXPECT_EQ(evidence[1], "Cycle: Sheet1!E5 \u2192 Sheet1!E5");
}

// Above the formula limit only #CIRC! cells are nodes; thousands of them reading one long range must not
// build a graph of millions of edges per node.
TEST(ModelAuditor, CycleGraphStaysBoundedWhenOnlyCircularCellsAreNodes) {
    TestSupport::Book book;
    AuditOptions options;
    // 2000 formulas are far above a limit of 10, which forces the reduced scan. Each of them reads
    // all 2000 cells, so storing every pair would take 4 million edges.
    options.cycleScanFormulaLimit = 10;
    options.rules = {AuditRule::circularReference};
    for (int r = 1; r <= 2000; ++r) book.formula("A" + std::to_string(r), "SUM($A$1:$A$2000)");
    // The reduced scan picks its nodes by their #CIRC! value, so the cells have to be calculated
    // first.
    book.recalc();
    const AuditReport report = audit(book, options);
    ASSERT_EQ(report.findings.size(), 1u);
    // The total still counts every cell, even though the list of cells is cut off.
    EXPECT_NE(report.findings[0].evidence.find("(2000 cells are involved in total)"), std::string::npos);
    EXPECT_EQ(report.findings[0].cells.size(), 200u);  // capped at maxCellsPerFinding
}

TEST(ModelAuditor, OptionsFilterAndSortFindings) {
    TestSupport::Book book({"First", "Second"});
    // The second sheet is filled first, so finding "First" at the front shows that the order
    // follows the workbook and not the order of entry.
    book.formula("A1", "1/0", 1);
    book.formula("A1", "1/0", 0);
    AuditOptions options;
    options.rules = {AuditRule::brokenReference};
    // Both cells hold #DIV/0!, but with only the broken reference rule enabled nothing is
    // reported.
    EXPECT_TRUE(audit(book, options).findings.empty());
    const AuditReport all = audit(book);
    ASSERT_EQ(all.findings.size(), 2u);
    EXPECT_EQ(all.findings[0].sheet, "First");
    // The four cells form one block, while D4 stays a range of one cell.
    EXPECT_EQ(compressCells({at("A1"), at("A2"), at("B1"), at("B2"), at("D4")}),
              (std::vector<DiduzCore::RangeRef>{TestSupport::range("A1:B2"), TestSupport::range("D4")}));
}

TEST(ModelAuditor, MergedCellsInsideData) {
    TestSupport::Book book;
    auto& meta = book.wb->sheets[0]->meta();
    book.number("D1", 1);
    // This formula is what makes D1:D100 count as data; the range is mostly empty, and the merge
    // in row 7 still matters.
    book.formula("F1", "SUM(D1:D100)");
    meta.tables.emplace_back(1, "Sales", TestSupport::range("A1:B20"), std::vector<DiduzCore::TableColumn>{});
    // Two of the four merges count: A5:B5 lies in the table and D7:E7 touches the formula range.
    // H1:I1 meets no data, and K1 is a single cell. The findings come back sorted by position, not
    // in this order.
    meta.merges = {TestSupport::range("D7:E7"), TestSupport::range("A5:B5"), TestSupport::range("H1:I1"), TestSupport::range("K1")};
    AuditOptions options;
    options.rules = {AuditRule::mergedCellsInData};
    const auto f = audit(book, options).findings;
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].evidence, "The merged cells A5:B5 lie inside table Sales (A1:B20).");
    EXPECT_EQ(f[0].id, "mergedCellsInData:Sheet1!A5:B5");
    // The merge is a range, so the separate list of cells stays empty.
    EXPECT_TRUE(f[0].cells.empty());
    EXPECT_EQ(f[1].evidence, "The merged cells D7:E7 lie inside the range D1:D100 used by formulas.");
    EXPECT_EQ(f[1].severity, AuditSeverity::warning);
}

TEST(ModelAuditor, HiddenContent) {
    TestSupport::Book book({"Main", "Lookups"});
    // Rows 5 to 9 will hold the values A5, B6 and C9 and the formula B9; A12 and D1 are left for
    // the single hidden row and column.
    for (const char* a1 : {"A5", "B6", "C9", "A12"}) book.number(a1, 1);
    book.formula("B9", "A5*2");
    book.number("D1", 1);
    book.number("A1", 1, 1);
    book.formula("A2", "A1", 1);
    auto& main = book.wb->sheets[0]->meta();
    // Indexes start at 0 and the end is exclusive: 4 to 9 means rows 5 to 9 as shown to the user,
    // and 3 to 4 below is column D alone.
    main.hiddenRows.insert(4, 9);
    main.hiddenRows.insert(11);
    main.hiddenCols.insert(3, 4);
    book.wb->sheets[1]->meta().isHidden = true;
    book.wb->sheets[1]->meta().hiddenRows.insert(0);  // rows of a hidden sheet are not looked at
    AuditOptions options;
    options.rules = {AuditRule::hiddenContent};
    const auto f = audit(book, options).findings;
    std::vector<std::string> evidence;
    for (const auto& x : f) evidence.push_back(x.evidence);
    // Sorted by where each starts: column D's range begins in row 1.
    EXPECT_EQ(evidence, (std::vector<std::string>{"Hidden column D contains 1 value and 0 formulas.",
                                                  "Hidden rows 5\u20139 contain 3 values and 1 formula.",
                                                  "Hidden row 12 contains 1 value and 0 formulas.",
                                                  "The hidden sheet \"Lookups\" contains 1 value and 1 formula."}));
    // Ids use the sheet and the first hidden row or column of a run, or "sheet" when the whole
    // sheet is hidden.
    EXPECT_EQ(f[0].id, "hiddenContent:Main!colsD");
    EXPECT_EQ(f[1].id, "hiddenContent:Main!rows5");
    EXPECT_EQ(f[3].id, "hiddenContent:Lookups!sheet");
}

TEST(ModelAuditor, UnusedAndBrokenNames) {
    TestSupport::Book book({"Inputs"});
    book.wb->setDefinedName(DiduzCore::DefinedName("TaxRate", "Inputs!$B$4"));
    // Rate is used only by Chain, and Chain only by the formula in A1. Use is followed through
    // names, so neither is reported.
    book.wb->setDefinedName(DiduzCore::DefinedName("Rate", "Inputs!$B$5"));
    book.wb->setDefinedName(DiduzCore::DefinedName("Chain", "Rate*2"));
    // Old and Gone are not used either, but each is reported once, as broken, and not again as
    // unused.
    book.wb->setDefinedName(DiduzCore::DefinedName("Old", "#REF!"));
    book.wb->setDefinedName(DiduzCore::DefinedName("Gone", "Nowhere!A1"));
    DiduzCore::DefinedName hidden("Secret", "1");
    // Nothing uses Secret, yet it must not show up: hidden names are left out.
    hidden.hidden = true;
    book.wb->setDefinedName(hidden);
    book.formula("A1", "Chain+1");
    AuditOptions options;
    options.rules = {AuditRule::unusedName, AuditRule::brokenName};
    const AuditReport r = audit(book, options);
    std::vector<std::string> evidence;
    for (const auto& f : r.findings) evidence.push_back(f.evidence);
    EXPECT_EQ(evidence, (std::vector<std::string>{
                            "The defined name Gone is defined as =Nowhere!A1: missing sheet \"Nowhere\".",
                            "The defined name Old is defined as =#REF!: #REF! literal.",
                            "The defined name TaxRate (=Inputs!$B$4) is not used by any formula, validation or conditional format."}));
    EXPECT_EQ(r.findings.back().id, "unusedName:TaxRate");
    // The name belongs to the workbook, so the finding has no sheet.
    EXPECT_FALSE(r.findings.back().sheet);
}

TEST(ModelAuditor, SlowFormulas) {
    TestSupport::Book book;
    // 3000 rows make the SUMPRODUCT formula far more costly than 1+1, so the ranking has a clear
    // winner.
    for (int r = 1; r <= 3000; ++r) book.number("A" + std::to_string(r), r);
    book.formula("C1", "SUMPRODUCT(A1:A3000,A1:A3000)+SUMPRODUCT(A1:A3000,A1:A3000)");
    book.formula("C2", "1+1");
    AuditOptions options;
    options.rules = {AuditRule::slowFormula};
    options.slowFormulaThreshold = 0;  // every timed formula counts; no timing assertion is made
    // Both formulas are timed, as the "of 2" in the evidence shows, but only the slowest is
    // reported.
    options.slowFormulaTopN = 1;
    const AuditReport r = audit(book, options);
    ASSERT_EQ(r.findings.size(), 1u);
    // rfind with position 0 tests for a prefix. The measured time follows it and differs between
    // runs, so only the fixed text around it is checked.
    EXPECT_EQ(r.findings[0].evidence.rfind("#1 slowest of 2 formulas timed: ", 0), 0u);
    EXPECT_NE(r.findings[0].evidence.find(" ms per evaluation and reads about "), std::string::npos);
    EXPECT_NE(r.findings[0].explanation.find("costs this much again."), std::string::npos);
    // A count of 0 yields no findings, even with a threshold of 0.
    options.slowFormulaTopN = 0;
    EXPECT_TRUE(audit(book, options).findings.empty());
}

TEST(ModelAuditor, VolatileComplexAndExternalFormulas) {
    TestSupport::Book book;
    // D2 and D3 are different formulas but call the same volatile function. That rule groups by
    // function, so they share one finding with the range D2:D3.
    book.formula("D2", "NOW()+1");
    book.formula("D3", "NOW()+2");
    // One formula that triggers two rules: RAND is volatile, and it is combined with a whole
    // column.
    book.formula("E2", "SUM(A:A)+RAND()");
    std::string nested = "1";
    // Wraps the literal 1 in nine ABS calls, which gives depth 9 and nine calls.
    for (int i = 0; i < 9; ++i) nested = "ABS(" + nested + ")";
    book.formula("G1", nested);
    book.formula("H1", "'[Budget.xlsx]Plan'!B2+1");
    // No formula uses this name; its definition alone is enough for an external reference finding.
    book.wb->setDefinedName(DiduzCore::DefinedName("Linked", "'[Old.xlsx]S'!A1"));
    AuditOptions options;
    options.rules = {AuditRule::volatileFunction, AuditRule::volatileWholeColumn, AuditRule::complexFormula,
                     AuditRule::externalReference};
    const AuditReport r = audit(book, options);
    // Collects the evidence of one rule, since four rules report into the same list.
    auto evidenceOf = [&](AuditRule rule) {
        std::vector<std::string> out;
        for (const auto& f : r.findingsFor(rule)) out.push_back(f.evidence);
        return out;
    };
    EXPECT_EQ(evidenceOf(AuditRule::volatileFunction),
              (std::vector<std::string>{"NOW is used in 2 cells: D2:D3.", "RAND is used in 1 cell: E2."}));
    // The id ends in the function name instead of a cell, in line with the grouping.
    EXPECT_EQ(r.findingsFor(AuditRule::volatileFunction)[0].id, "volatileFunction:Sheet1!NOW");
    EXPECT_EQ(evidenceOf(AuditRule::volatileWholeColumn),
              (std::vector<std::string>{"E2: =SUM(A:A)+RAND() combines RAND with the whole-row/column reference A:A."}));
    const auto complex = r.findingsFor(AuditRule::complexFormula);
    ASSERT_EQ(complex.size(), 1u);
    EXPECT_EQ(complex[0].severity, AuditSeverity::warning);  // nested 9 levels
    EXPECT_NE(complex[0].evidence.find("nesting depth 9, 9 function calls"), std::string::npos);
    EXPECT_EQ(evidenceOf(AuditRule::externalReference),
              (std::vector<std::string>{"1 formula reads from the external workbook \"Budget.xlsx\", e.g. H1: ='[Budget.xlsx]Plan'!B2+1.",
                                        "The defined name Linked (='[Old.xlsx]S'!A1) refers to the external workbook \"Old.xlsx\"."}));
    // The extra "name:" part marks the finding as coming from a defined name and not from a cell.
    EXPECT_EQ(r.findingsFor(AuditRule::externalReference)[1].id, "externalReference:name:Linked");
    // Depth counts nested function calls: SUM inside IF makes 2, and the comparison between them
    // adds no level.
    EXPECT_EQ(ModelAuditor::complexity(DiduzCore::FormulaParser::parse("IF(SUM(A1:A3)>0,1,0)")).nestingDepth, 2);
}

TEST(ModelAuditor, HardcodedConstantsAndBlankReferences) {
    TestSupport::Book book;
    // Rows 5 to 16 hold 12 copies of one relative formula, so B5 stands for them all with both of
    // its constants.
    for (int r = 5; r <= 16; ++r) {
        book.number("A" + std::to_string(r), r);
        book.formula("B" + std::to_string(r), "A" + std::to_string(r) + "/1.07+250");
    }
    // Only 5% is reported. The 12, the digit count 2 in ROUND and the exponent 3 are accepted as
    // they stand.
    book.formula("C1", "ROUND(A5*12,2)+A5^3+5%");
    book.number("B20", 1);
    // C20 is never filled. Subtracting it is reported, while E20 only compares it with an empty
    // text and counts it, where a blank is expected, so it gives no finding.
    book.formula("D20", "B20-C20");
    book.formula("E20", "IF(C20=\"\",0,1)+COUNT(C20)");
    AuditOptions options;
    options.rules = {AuditRule::hardcodedConstant, AuditRule::blankReference};
    const AuditReport r = audit(book, options);
    const auto constants = r.findingsFor(AuditRule::hardcodedConstant);
    ASSERT_EQ(constants.size(), 2u);
    EXPECT_EQ(constants[0].evidence, "C1: =ROUND(A5*12,2)+A5^3+5% contains the constant 5%.");
    EXPECT_EQ(constants[1].evidence, "B5: =A5/1.07+250 contains the constants 1.07, 250 (same formula in 12 cells: B5:B16).");
    const auto blanks = r.findingsFor(AuditRule::blankReference);
    ASSERT_EQ(blanks.size(), 1u);
    EXPECT_EQ(blanks[0].evidence, "D20: =B20-C20 reads the empty cell C20.");
}
