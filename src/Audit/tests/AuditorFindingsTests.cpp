// Small workbooks with the findings the auditor must report for them, rule by rule: what a run of formulas,
// a typed-over formula, a repeated calculation or a value of the wrong type looks like in the report.

#include <gtest/gtest.h>

#include <functional>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::Value;
using TestSupport::Book;

namespace {

const std::string arrow = "\u2192";
const std::string ellipsis = "\u2026";

// The formula `text` in rows first..last of a column, "#" standing for the row and "@" for the row above.
void fill(Book& book, const std::string& column, int first, int last, const std::string& text,
          std::int64_t sheet = 0) {
    for (int r = first; r <= last; ++r) {
        std::string f;
        // Replacement goes character by character, inside quoted strings as well. For row 3,
        // "C@+B#" becomes "C2+B3"; a reference such as $B$2 holds neither mark and stays the same
        // in each row.
        for (char ch : text)
            f += ch == '#' ? std::to_string(r) : ch == '@' ? std::to_string(r - 1) : std::string(1, ch);
        book.formula(column + std::to_string(r), f, sheet);
    }
}

// Each cell holds its own row number, so filling rows 2 to 9 gives the values 2 to 9.
void numbers(Book& book, const std::string& column, int first, int last) {
    for (int r = first; r <= last; ++r) book.number(column + std::to_string(r), r);
}

// Adds only the table's description to the first sheet; the cells, headers included, are left for
// the caller to write. The range covers the header row and, when totals is set, the totals row as
// its last row. Ids follow the number of tables already there, so the first gets 1.
void table(Book& book, const std::string& name, const std::string& range, std::vector<std::string> columns,
           bool totals = false) {
    std::vector<DiduzCore::TableColumn> cols;
    for (auto& c : columns) cols.emplace_back(std::move(c));
    auto& tables = book.wb->sheets[0]->meta().tables;
    tables.emplace_back(static_cast<std::int64_t>(tables.size() + 1), name, TestSupport::range(range),
                        std::move(cols));
    tables.back().hasTotals = totals;
}

// What a finding is compared on. The id is built as rule:sheet!cell, and the evidence must match
// to the last character.
struct Expected {
    std::string id;
    std::string evidence;
};

// One workbook and what the audit must say about it. Sheets are numbered from 0 in the order
// named, setup fills them, and just the listed rules run. An empty findings list is a check as
// well: the rules must then report nothing.
struct Case {
    const char* name;
    std::vector<std::string> sheets;
    std::function<void(Book&)> setup;
    std::set<AuditRule> rules;
    std::vector<Expected> findings;  // in report order
};

// A case that runs a whole group also shows that the other rules of the group stay quiet about the
// same cells.
const std::set<AuditRule> consistency{AuditRule::inconsistentFormula, AuditRule::hardcodedOverwrite,
                                      AuditRule::duplicatedCalculation};
const std::set<AuditRule> valueTypes{AuditRule::textNumberInArithmetic, AuditRule::numberStoredAsText,
                                     AuditRule::mixedTypesInTableColumn,
                                     AuditRule::textResultInNumericColumn};

// Builds a new list on each call, so a caller that keeps a reference to one case must keep the
// list alive too.
std::vector<Case> cases() {
    return {
        {"a formula that breaks its column",
         {"Sheet1"},
         [](Book& b) {
             numbers(b, "A", 2, 10);
             fill(b, "B", 2, 10, "A#*2");
             // Must follow the fill, which would write over it. Eight of the nine formulas then
             // read RC[-1]*2 and this one RC[-1]*3; the report quotes B2, the first cell of the
             // run, as the pattern.
             b.formula("B6", "A6*3");
         },
         consistency,
         {{"inconsistentFormula:Sheet1!B6",
           "B6 is =A6*3 while its neighbours follow the pattern of B2: =A2*2. In relative (R1C1) form: "
           "RC[-1]*3 "
           "instead of RC[-1]*2; difference: 2 " +
               arrow + " 3."}}},
        {"four against two is no clear majority",
         {"Sheet1"},
         [](Book& b) {
             // Four of six formulas agree, which is two thirds, and neither group is reported. The
             // next case has five of seven, about 71 percent, and there the smaller group is.
             fill(b, "C", 1, 4, "A#*2");
             fill(b, "C", 5, 6, "A#*3");
         },
         consistency,
         {}},
        {"five against two reports the two",
         {"Sheet1"},
         [](Book& b) {
             // The two odd cells agree with each other, yet each gets its own finding, and both
             // are measured against C1.
             fill(b, "C", 1, 5, "A#*2");
             fill(b, "C", 6, 7, "A#*3");
         },
         {AuditRule::inconsistentFormula},
         {{"inconsistentFormula:Sheet1!C6",
           "C6 is =A6*3 while its neighbours follow the pattern of C1: =A1*2. In "
           "relative (R1C1) form: RC[-2]*3 instead of RC[-2]*2; difference: 2 " +
               arrow + " 3."},
          {"inconsistentFormula:Sheet1!C7",
           "C7 is =A7*3 while its neighbours follow the pattern of C1: =A1*2. In "
           "relative (R1C1) form: RC[-2]*3 instead of RC[-2]*2; difference: 2 " +
               arrow + " 3."}}},
        {"a running total headed by a link, a total at the foot, fewer than three",
         {"Sheet1"},
         [](Book& b) {
             numbers(b, "B", 2, 9);
             // C2 is a bare link, while C3 is C2+B3 and the rows below repeat that shape. A first
             // cell that starts a running total this way must not be reported as breaking it.
             b.formula("C2", "B2");
             fill(b, "C", 3, 9, "C@+B#");
             fill(b, "E", 2, 9, "B#*2");
             // The sum directly under E2:E9 differs from the eight formulas above it but closes
             // the run, so it is no finding.
             b.formula("E10", "SUM(E2:E9)");
             // Two formulas that disagree give no majority to measure either of them against.
             b.formula("G1", "B1*2");
             b.formula("G2", "B2*5");
         },
         {AuditRule::inconsistentFormula},
         {}},
        {"opening cells of recurrences and a name link head their runs; another odd first cell does not",
         {"Sheet1"},
         [](Book& b) {
             b.wb->names[DiduzCore::Workbook::nameKey("Start", std::nullopt)] = DiduzCore::DefinedName("Start", "Sheet1!$H$1");
             b.number("H1", 100);
             numbers(b, "A", 2, 9);
             b.formula("C2", "IF(A2=\"\",\"\",$H$1)");  // the opening balance of a schedule
             // C and D feed each other down the rows without a circle: C3 reads D2, D2 reads C2,
             // and C2 reads $H$1. C2 has no earlier balance to read, so its different formula is
             // accepted.
             fill(b, "C", 3, 9, "IF(A#=\"\",\"\",D@)");
             fill(b, "D", 2, 9, "C#-A#");
             b.formula("E2", "Start");  // a link through a name
             fill(b, "E", 3, 9, "A#*2");
             // This run goes across: G10 to J10 all read RC[-1]*1.1, and F10 starts it from $H$1.
             // G10 also lies directly under G9, whose pattern it does not share, and still gives
             // no finding.
             b.formula("F10", "$H$1*0.9");  // the first year of a row read from the year before
             b.formula("G10", "F10*1.1");
             b.formula("H10", "G10*1.1");
             b.formula("I10", "H10*1.1");
             b.formula("J10", "I10*1.1");
             // A2 holds a number, so A2*2 would work here as in the rows below, and nothing
             // excuses the 5. The pattern is quoted from G3, since G2 itself is the odd one.
             b.formula("G2", "A2*5");  // breaks a pattern it could follow
             fill(b, "G", 3, 9, "A#*2");
         },
         {AuditRule::inconsistentFormula},
         {{"inconsistentFormula:Sheet1!G2",
           "G2 is =A2*5 while its neighbours follow the pattern of G3: =A3*2. In relative (R1C1) form: "
           "RC[-6]*5 instead of RC[-6]*2; difference: 2 " +
               arrow + " 5."}}},
        {"the totals row of a table and a cell that follows its row",
         {"Sheet1"},
         [](Book& b) {
             // With totals set, row 1 is the header, rows 2 to 5 the body and row 6 the totals
             // row, so B6 may differ from the formulas above it.
             table(b, "T", "A1:B6", {"X", "Y"}, true);
             fill(b, "B", 2, 5, "A#*2");
             b.formula("B6", "A6*3");
             // All three columns start as RC[-1]+1 over six rows. Row 4 is then replaced by
             // R[-1]C[-1]+1 in each, so down a column it is one against five, but along the row
             // the three cells agree.
             fill(b, "D", 1, 6, "C#+1");
             fill(b, "E", 1, 6, "D#+1");
             fill(b, "F", 1, 6, "E#+1");
             b.formula("E4", "D3+1");  // breaks column E ...
             b.formula("D4", "C3+1");  // ... but row 4 reads D4, E4 alike
             b.formula("F4", "E3+1");
         },
         {AuditRule::inconsistentFormula},
         {}},
        {"a number typed over a formula",
         {"Sheet1"},
         [](Book& b) {
             numbers(b, "B", 2, 9);
             fill(b, "C", 2, 9, "B#*1.1");
             // Replaces one of eight formulas, leaving C2:C4 above and C6:C9 below. The sample in
             // the evidence is =B4*1.1, from the cell just above the constant. No finding of the
             // other two rules may appear.
             b.number("C5", 1200);
         },
         consistency,
         {{"hardcodedOverwrite:Sheet1!C5",
           "C5 contains the constant 1200 while the surrounding cells C2:C4, C6:C9 are formulas like "
           "=B4*1.1."}}},
        {"no overwrite: four numbers, a text, a number at the end, a short run",
         {"Sheet1"},
         [](Book& b) {
             // Each column here falls short of an overwrite in its own way. C has four numbers in
             // a row between its formulas, where the reported case above has a single one.
             fill(b, "C", 1, 2, "B#*2");
             for (int r = 3; r <= 6; ++r) b.number("C" + std::to_string(r), r);
             fill(b, "C", 7, 8, "B#*2");
             fill(b, "E", 1, 2, "B#*2");
             b.put("E3", Value::text("x"));
             fill(b, "E", 4, 5, "B#*2");
             // G4 follows three formulas but has none below it, so it may simply be the end of the
             // run.
             fill(b, "G", 1, 3, "B#*2");
             b.number("G4", 1);
             // I2 has one formula on either side, against three above and four below in the case
             // that is reported.
             b.formula("I1", "B1*2");
             b.number("I2", 5);
             b.formula("I3", "B3*2");
         },
         {AuditRule::hardcodedOverwrite},
         {}},
        {"one fixed-range sum in six formulas, and a round around it",
         {"Sheet1"},
         [](Book& b) {
             // The same sum stands in each of the six rows; the changing divisor A# is outside it
             // and does not matter.
             fill(b, "C", 2, 7, "SUM($B$2:$B$100)/A#");
             // The largest repeated part is reported, here the ROUND with the sum inside it. The
             // inner sum is not counted again: the finding for column C says 6 cells, not 12.
             fill(b, "D", 2, 7, "ROUND(SUM($B$2:$B$100),2)+A#");
             // The start of the range moves with the row (B2:B50, B3:B50 and so on), so no two of
             // these sums are the same calculation.
             fill(b, "E", 2, 7, "SUM(B#:B50)");
             // ROW() gives a different result in each row although the text is the same, so this
             // is no repetition.
             fill(b, "F", 2, 7, "SUM($B$2:$B$100,ROW())");
             // The same text in six rows, but it adds two single cells and no range, and it is not
             // reported.
             fill(b, "G", 2, 7, "SUM($B$2,$B$3)");
         },
         {AuditRule::duplicatedCalculation},
         {{"duplicatedCalculation:Sheet1!C2", "SUM($B$2:$B$100) is recomputed in 6 cells (C2:C7)."},
          {"duplicatedCalculation:Sheet1!D2",
           "ROUND(SUM($B$2:$B$100),2) is recomputed in 6 cells (D2:D7)."}}},
        {"a repeated calculation over two sheets",
         {"Plan", "Actual"},
         [](Book& b) {
             // Three formulas on Actual name the Plan sheet and two on Plan leave it out, yet all
             // five read the same range and are counted together. The finding sits on Plan, the
             // first sheet, although Actual is filled first, and its cell list names just the Plan
             // cells.
             fill(b, "C", 2, 4, "SUM(Plan!$B$2:$B$9)*A#", 1);
             fill(b, "C", 2, 3, "SUM($B$2:$B$9)-A#", 0);
         },
         {AuditRule::duplicatedCalculation},
         {{"duplicatedCalculation:Plan!C2", "SUM($B$2:$B$9) is recomputed in 5 cells (C2:C3)."}}},
        {"text used by arithmetic and by an aggregate",
         {"Inputs", "Model"},
         [](Book& b) {
             b.put("B3", Value::text("12"), 0);
             // Leading zeros mark a code, not a number, so neither C10, which multiplies it, nor
             // the sum that covers it leads to a finding.
             b.put("B4", Value::text("007"), 0);
             b.formula("C5", "Inputs!B3*2", 1);
             // The sum also covers B3, which gives one finding with both uses in its evidence. The
             // stored-as-text rule runs too but does not report B3 a second time.
             b.formula("C9", "SUM(Inputs!B1:B5)", 1);
             b.formula("C10", "Inputs!B4*2", 1);
         },
         valueTypes,
         {{"textNumberInArithmetic:Inputs!B3",
           "B3 holds the text \"12\", not a number; it is converted to a number by the arithmetic in "
           "Model!C5 "
           "(=Inputs!B3*2); silently ignored by SUM in Model!C9 (=SUM(Inputs!B1:B5))."}}},
        {"what is and is not used in a calculation",
         {"Sheet1"},
         [](Book& b) {
             b.put("A1", Value::text("12"));
             // The four formulas in column C are not counted: joining, comparing, a sum over a
             // parenthesised range, and arithmetic on a whole range inside a sum.
             b.formula("C1", "A1&B1");
             b.formula("C2", "A1=B1");
             b.formula("C3", "SUM((A1:A5))");
             b.formula("C4", "SUM(A1:A5*1)");
             // D1 to D6 are the six formulas in the evidence, of which the first four are spelled
             // out before the ellipsis.
             b.formula("D1", "-A1");
             b.formula("D2", "A1%");
             b.formula("D3", "(A1)+1");
             b.formula("D4", "((A1))*2");
             // A formula counts once, however often it uses the cell: D5 reads A1 in an addition
             // and in a sum, D6 multiplies it by itself.
             b.formula("D5", "A1+SUM(A1)");
             b.formula("D6", "A1*A1");
         },
         {AuditRule::textNumberInArithmetic},
         {{"textNumberInArithmetic:Sheet1!A1",
           "A1 holds the text \"12\", not a number; it is converted to a number by the arithmetic in "
           "Sheet1!D1 "
           "(=-A1); converted to a number by the arithmetic in Sheet1!D2 (=A1%); converted to a number by "
           "the "
           "arithmetic in Sheet1!D3 (=(A1)+1); converted to a number by the arithmetic in Sheet1!D4 "
           "(=((A1))*2); " +
               ellipsis + " (6 formulas)."}}},
        {"a text number a formula uses, with only the stored-as-text rule on",
         {"Sheet1"},
         [](Book& b) {
             // The arithmetic in C7 would make this a finding of the arithmetic rule. That rule is
             // off here, so the cell must not be skipped as already covered.
             b.put("B7", Value::text("12"));
             b.formula("C7", "B7+1");
         },
         {AuditRule::numberStoredAsText},
         {{"numberStoredAsText:Sheet1!B7",
           "1 cell in column B (B7) contains numbers stored as text, e.g. B7 = \"12\"."}}},
        {"numbers stored as text, a header year, codes and a formula result",
         {"Sheet1"},
         [](Book& b) {
             // A1 is the table's header, so its "2024" is a heading and is left out. The same text
             // in D1 belongs to no table and is reported.
             table(b, "Years", "A1:A3", {"2024"});
             b.put("A1", Value::text("2024"));
             b.number("A2", 1);
             for (const char* at : {"B2", "B3", "B4"}) b.put(at, Value::text("1,234.5"));
             // Neither a code with a leading zero nor an amount with a unit is a number stored as
             // text, and the text returned by the formula in C2 does not count either.
             b.put("B6", Value::text("0123"));
             b.put("B8", Value::text("12 kg"));
             b.formula("C2", "\"12\"");
             b.put("D1", Value::text("2024"));
         },
         {AuditRule::numberStoredAsText},
         // Sorted by where each starts: D1 is in the first row.
         {{"numberStoredAsText:Sheet1!D1",
           "1 cell in column D (D1) contains numbers stored as text, e.g. D1 = \"2024\"."},
          {"numberStoredAsText:Sheet1!B2",
           "3 cells in column B (B2:B4) contain numbers stored as text, e.g. B2 = \"1,234.5\"."}}},
        {"a table column with stray texts",
         {"Sheet1"},
         [](Book& b) {
             table(b, "Sales", "A1:B15", {"Region", "Amount"});
             // Fourteen body rows get numbers, and replacing B5 and B9 leaves the 12 numbers and 2
             // texts of the evidence. The finding is placed at B5, the first odd cell.
             numbers(b, "B", 2, 15);
             b.put("B5", Value::text("n/a"));
             b.put("B9", Value::text("tbd"));
             table(b, "Even", "D1:D7", {"Mix"});
             // Three numbers against three texts is a tie, and the texts in D5:D7 are then named
             // as the odd ones.
             for (int r = 2; r <= 4; ++r) b.number("D" + std::to_string(r), r);
             for (int r = 5; r <= 7; ++r) b.put("D" + std::to_string(r), Value::text("t"));
             table(b, "Quiet", "F1:F5", {"Q"});
             numbers(b, "F", 2, 3);
             // Neither an empty text nor a text that a formula returns makes this column mixed, so
             // the table gives no finding.
             b.put("F4", Value::text(""));
             b.formula("F5", "\"x\"");
         },
         {AuditRule::mixedTypesInTableColumn},
         {{"mixedTypesInTableColumn:Sheet1!B5",
           "Column \"Amount\" of table Sales mixes types: 12 number, 2 text. The odd ones out: B5, B9."},
          {"mixedTypesInTableColumn:Sheet1!D5",
           "Column \"Mix\" of table Even mixes types: 3 number, 3 text. The odd ones out: D5, D6, D7."}}},
        {"a formula returning text among numbers",
         {"Sheet1"},
         [](Book& b) {
             numbers(b, "A", 2, 30);
             fill(b, "D", 2, 30, "A#*2");
             b.formula("D17", "\"n/a\"");
             // An error is neither number nor text and leaves the count: of 29 formulas in D2:D30,
             // 28 values remain and 27 are numbers.
             b.formula("D30", "1/0");
             fill(b, "F", 2, 4, "A#*2");  // three rows are no block
             b.formula("F3", "\"x\"");
             fill(b, "H", 1, 4, "A#*2");
             b.formula("H4", "\"y\"");  // three numbers and one text: 0.75
         },
         {AuditRule::textResultInNumericColumn},
         {{"textResultInNumericColumn:Sheet1!D17",
           "Formula column D2:D30: 27 of 28 values are numbers, but D17 returns "
           "text, e.g. D17: =\"n/a\" " +
               arrow + " \"n/a\"."}}},
        {"formulas that can only give text: a decision and a name looked up",
         {"Sheet1"},
         [](Book& b) {
             for (int r = 1; r <= 4; ++r) b.put("A" + std::to_string(r), Value::text("Name " + std::to_string(r)));
             numbers(b, "B", 1, 4);
             // Column B ends at row 4, so D5 and D6 multiply an empty cell and give 0. The test
             // D6<5 is therefore true in both D7 and H7.
             fill(b, "D", 1, 6, "B#*2");
             // Both branches are texts, so this cell was never meant to be a number and is not
             // reported.
             b.formula("D7", "IF(D6<5,\"Reject\",\"Keep\")");
             fill(b, "F", 1, 6, "B#*2");
             // The largest of B1:B4 is 4, found in fourth place, so this gives "Name 4". The
             // result comes from a column of texts and is accepted like D7.
             b.formula("F7", "INDEX(A1:A4,MATCH(MAX(B1:B4),B1:B4,0))");
             fill(b, "H", 1, 6, "B#*2");
             b.formula("H7", "IF(D6<5,\"Reject\",H6)");  // a number formula that may fall back to text
         },
         {AuditRule::textResultInNumericColumn},
         {{"textResultInNumericColumn:Sheet1!H7",
           "Formula column H1:H7: 6 of 7 values are numbers, but H7 returns text, e.g. H7: =IF(D6<5,\"Reject\",H6) " +
               arrow + " \"Reject\"."}}},
        {"blanks that a formula tests for itself",
         {"Sheet1"},
         [](Book& b) {
             // A2 stays empty. The formulas in B2, C2 and D2 test it first and then take the
             // branch that gives an empty text, so neither A2 nor the cells in the branch not
             // taken are reported.
             b.number("A4", 5);
             b.formula("B2", "IF(A2=\"\",\"\",XLOOKUP(A2,A4:A5,A4:A5))");
             b.formula("C2", "IF(AND(ISNUMBER(A2),ISNUMBER(A4)),A4-A2,\"\")");
             b.formula("D2", "IF(A2=\"\",\"\",E2*2)");  // E2 is read only when A2 is filled
             b.formula("F2", "IF(ISBLANK(A4),\"\",E2*2)");  // A4 is filled: E2 is read
         },
         {AuditRule::blankReference},
         {{"blankReference:Sheet1!F2", "F2: =IF(ISBLANK(A4),\"\",E2*2) reads the empty cell E2."}}},
        {"text results in a table column",
         {"Sheet1"},
         [](Book& b) {
             // EmptyTextResultsCountOnlyWhenAsked looks this case up by its name, so the two
             // strings must change together.
             table(b, "Calc", "A1:B12", {"In", "Out"});
             numbers(b, "A", 2, 12);
             // Ten of the eleven body rows give numbers, and B12 returns an empty text. With
             // default options that is no finding; the same workbook is run again with
             // flagEmptyTextResults on.
             fill(b, "B", 2, 11, "A#*2");
             b.formula("B12", "\"\"");
         },
         {AuditRule::textResultInNumericColumn},
         {}},
    };
}

// Builds a new workbook for each run, so no cells carry over between cases. The case's rules
// replace those in options, while the other options are kept. Ids and evidence are copied out, so
// the result does not depend on the book that ends with this call.
std::vector<Expected> run(const Case& c, AuditOptions options = {}) {
    Book book(c.sheets);
    c.setup(book);
    options.rules = c.rules;
    std::vector<Expected> out;
    for (const auto& f : ModelAuditor::audit(*book.wb, *book.engine, options).findings)
        out.push_back({f.id, f.evidence});
    return out;
}

}  // namespace

TEST(AuditorFindings, KnownWorkbooks) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto found = run(c);
        // A wrong count ends the whole test here, because the loop below indexes both lists
        // together; later cases are then not run. The loop compares by position, so the order of
        // the report is checked too.
        ASSERT_EQ(found.size(), c.findings.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].id, c.findings[i].id);
            EXPECT_EQ(found[i].evidence, c.findings[i].evidence);
        }
    }
}

TEST(AuditorFindings, EmptyTextResultsCountOnlyWhenAsked) {
    // The list needs a name of its own, because c below refers to one of its elements.
    const auto all = cases();
    const Case& c = *std::find_if(all.begin(), all.end(), [](const Case& x) {
        return x.name == std::string("text results in a table column");
    });
    AuditOptions options;
    options.flagEmptyTextResults = true;
    const auto found = run(c, options);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].evidence,
              "Column \"Out\" of table Calc: 10 of 11 values are numbers, but B12 returns text, e.g. "
              "B12: =\"\" " +
                  arrow + " \"\".");
}

TEST(AuditorFindings, SeveritiesAndExplanations) {
    Book book({"Sheet1"});
    book.put("A1", Value::text("12"));
    // A2 is read by SUM alone and A1 by arithmetic alone, which gives two findings of one rule
    // with different explanations.
    book.put("A2", Value::text("5"));
    book.formula("B1", "A1*2");
    book.formula("B2", "SUM(A2)");
    AuditOptions options;
    options.rules = {AuditRule::textNumberInArithmetic};
    const auto report = ModelAuditor::audit(*book.wb, *book.engine, options);
    ASSERT_EQ(report.findings.size(), 2u);
    EXPECT_EQ(report.findings[0].severity, AuditSeverity::warning);
    // rfind with position 0 can only match at the start, so a result of 0 means the explanation
    // begins with this text.
    EXPECT_EQ(report.findings[0].explanation.rfind("The value only takes part", 0), 0u);
    EXPECT_EQ(report.findings[1].explanation.rfind("Aggregates such as SUM", 0), 0u);
    EXPECT_EQ(report.rules, (std::vector<AuditRule>{AuditRule::textNumberInArithmetic}));
    // Every rule is scanned now: a full run lists all of them, in declaration order.
    const auto full = ModelAuditor::audit(*book.wb, *book.engine, AuditOptions());
    EXPECT_EQ(full.rules, std::vector<AuditRule>(allAuditRules().begin(), allAuditRules().end()));
}

// Spaces around the number are allowed but a tab is not. Leading zeros make a code, except in "0"
// and "0.5". Commas must group by thousands, so "1,234.5" passes and "1,23" fails. A percent sign
// must touch the digits, and "$" is accepted where the euro sign is not.
TEST(AuditorFindings, NumericText) {
    const struct {
        const char* text;
        bool numeric;
    } table[] = {{"12", true},       {" 12 ", true}, {"-3", true},       {".5", true},     {"1e3", true},
                 {"1,234.5", true},  {"5%", true},   {"(7)", true},      {"$12", true},    {"0", true},
                 {"0.5", true},      {"007", false}, {"0123", false},    {"00", false},    {"1,23", false},
                 {"1.234,5", false}, {"5 %", false}, {"\u20AC5", false}, {"12 kg", false}, {"\t12", false},
                 {"", false}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ModelAuditor::Scan::isNumericText(Value::text(c.text)), c.numeric);
    }
    // A real number is not numeric text, whatever it would look like when written out.
    EXPECT_FALSE(ModelAuditor::Scan::isNumericText(Value::num(12)));
}
