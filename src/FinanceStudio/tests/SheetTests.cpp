// What the finance tools write into workbooks: the model colour convention and the assumption list, the
// block writer, the live and value schedules (and a live schedule that follows its rate input across
// 0 %), the DCF model with its names and sensitivity grid, appended forecasts, and the ratio mapping.

#include <gtest/gtest.h>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FinanceModels/Money.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Loans/ScheduleWriter.hpp"
#include "FinanceStudio/Planning/RatioMapping.hpp"
#include "FinanceStudio/Support/BlockWriter.hpp"
#include "FinanceStudio/Support/ModelStyle.hpp"
#include "FinanceStudio/Valuation/DCFSheet.hpp"
#include "FinanceStudio/tests/FinanceFixture.hpp"

using namespace AnalysisKit;
using namespace AnalysisTest;
using namespace FinanceTest;
using namespace FinanceStudio;
using DiduzCore::RangeRef;
using Kind = RunState::Kind;

namespace {

// Drives the sheet writers and the tools' insert actions against in-memory workbooks, then reads
// back formulas, values and styles. The workbook tests build their own Book, change it through the
// engine or the session, and check the outcome by cell address. Formula text is printed in
// canonical syntax with one leading equals sign, and a cell without a formula reads as an empty
// string, so a missing formula fails the comparison. Values are read after a recalculation,
// because an edit alone does not show what dependent cells become. Sheet, row and column indices
// are zero-based, while the A1 strings count rows from one.
std::string formulaAt(Book& b, std::int64_t sheet, const char* a1) {
    const auto ref = *DiduzCore::CellRef::fromA1(a1);
    const auto c = b.session->workbook().sheets[static_cast<std::size_t>(sheet)]->cell(ref.row, ref.col);
    if (!c || !c->formula) return {};
    std::string text = DiduzCore::FormulaPrinter::write(c->formula->expr(), DiduzCore::FormulaSyntax::canonical);
    return text.starts_with("=") ? text : "=" + text;
}

// Recalculates before reading, so an edit made just before the call is reflected. A cell that is
// blank, text or an error comes back as NaN, which fails both EXPECT_NEAR and EXPECT_DOUBLE_EQ.
// The address must parse, since the result of fromA1 is dereferenced unchecked.
double valueAt(Book& b, std::int64_t sheet, const char* a1) {
    b.engine().recalculate();
    const auto ref = *DiduzCore::CellRef::fromA1(a1);
    return num(b.at(ref.row, ref.col, sheet));
}

// Edits through the session's perform, as an interface change would, instead of writing to the
// engine directly. It does not recalculate; valueAt does that when the result is read.
void setNumber(Book& b, std::int64_t sheet, const char* a1, double x) {
    b.session->perform("Edit", DiduzUI::MutationOrigin::interface,
                       [&](DiduzCore::CalcEngine& e) { e.set(sheet, a1, DiduzCore::CellInput::value(Value::num(x))); });
}

// The rate is a fraction, 0.065 for 6.5 %. Fields not set here keep the LoanTerms defaults, and
// the expected cell positions and formulas below depend on them, so a changed default moves those
// expectations.
FinanceModels::LoanTerms loan(double rate, std::int64_t periods) {
    FinanceModels::LoanTerms t;
    t.principal = FinanceModels::Money::decimal(250000);
    t.annualRate = rate;
    t.periods = periods;
    return t;
}

}  // namespace

// The first half checks that an input is recognised by fill and text colour together. The second
// half checks how styled cells are collected, ordered and labelled.
TEST(ModelStyle, InputStyleAndAssumptionCells) {
    DiduzCore::CellStyle s;
    ModelStyle::applyInput(s);
    EXPECT_TRUE(ModelStyle::isInput(s));
    s.fill = DiduzCore::RGBA(0xEAF1FF80);
    EXPECT_FALSE(ModelStyle::isInput(s)) << "alpha counts";
    s.fill.reset();
    EXPECT_FALSE(ModelStyle::isInput(s)) << "the text colour alone is not an input";

    Book b;
    // The label search for D5 has to go left past the number in C5 and the blank B5 to reach the
    // text three columns away in A5.
    b.fill({{t("Rate"), Value(), n(7), n(0.05)}}, 4);  // A5 label, C5 a number, D5 the input
    b.fill({{n(1)}}, 9, 1);                            // B10
    b.fill({{n(2)}}, 1, 2);                            // C2
    b.fill({{t("x")}}, 9, 0);                          // A10
    // This pair shows that the label search has a limited reach: three columns are bridged for D5,
    // thirteen are not for N21.
    b.fill({{t("Far")}}, 20, 0);                       // A21, thirteen columns from N21
    b.fill({{n(3)}}, 20, 13);
    b.engine().setFormula(0, 30, 1, "1+1");  // B31: a formula styled as input
    // E40 is styled but never filled, so the style alone must not make it an assumption.
    for (const char* cell : {"D5", "B10", "C2", "A10", "N21", "B31", "E40"}) {
        const auto r = *DiduzCore::CellRef::fromA1(cell);
        b.engine().setStyle(0, RangeRef(r.row, r.col, r.row, r.col), ModelStyle::applyInput);
    }
    // B31 needs its computed value of 2 before the list is taken, because the collected entry
    // carries the value along.
    b.engine().recalculate();
    const auto cells = ModelStyle::assumptionCells(b.session->workbook(), 0, 2000);
    std::vector<std::string> order;
    for (const auto& c : cells) order.push_back(c.cell.a1());
    EXPECT_EQ(order, (std::vector<std::string>{"C2", "D5", "A10", "B10", "N21", "B31"})) << "row-major, the empty E40 left out";
    EXPECT_EQ(cells[1].label, "Rate") << "the number in C5 is passed over";
    EXPECT_EQ(cells[4].label, "") << "A is thirteen columns from N";
    EXPECT_TRUE(cells[5].isFormula);
    EXPECT_EQ(num(cells[5].value), 2);
    // The last argument caps the number of cells returned: two of the six found here. A sheet
    // index past the end gives an empty list.
    EXPECT_EQ(ModelStyle::assumptionCells(b.session->workbook(), 0, 2).size(), 2u);
    EXPECT_TRUE(ModelStyle::assumptionCells(b.session->workbook(), 5, 10).empty());
}

TEST(ModelStyle, MarkSelectionIsOneUndoStepAndAdds) {
    Book b;
    b.fill({{n(1), n(2), n(3), n(4)}});
    // Two separate ranges, A1 and C1, are selected with B1 left between them. B1 must stay
    // unmarked, which shows that the ranges are styled one by one and not as their bounding box.
    b.session->setSelection({{0, 0}, {0, 0}, {RangeRef(0, 0, 0, 0), RangeRef(0, 2, 0, 2)}});
    ModelStyle::markSelection(*b.session, true);
    // Marking as output after input has to add bold without resetting the colours, so the cells
    // end up carrying both marks.
    ModelStyle::markSelection(*b.session, false);
    const auto& wb = b.session->workbook();
    // The style is looked up by its ID on each call, so the same lambda shows the current state
    // after marking and after each undo.
    const auto style = [&](std::int64_t c) { return wb.styles[wb.sheets[0]->styleID(0, c)]; };
    EXPECT_TRUE(ModelStyle::isInput(style(0)) && style(0).bold) << "output keeps the input colours";
    EXPECT_TRUE(ModelStyle::isInput(style(2)));
    EXPECT_FALSE(ModelStyle::isInput(style(1)));
    EXPECT_EQ(b.session->statusMessage.get(), "Selection marked as output (bold)");
    b.session->undo();
    // The first undo takes back only the bold of the second call; the input colours belong to the
    // earlier step.
    EXPECT_TRUE(ModelStyle::isInput(style(0)) && !style(0).bold);
    b.session->undo();
    EXPECT_FALSE(ModelStyle::isInput(style(0)) || ModelStyle::isInput(style(2))) << "both ranges in one step";
}

TEST(BlockWriter, InputRowAndUnparsableFormula) {
    Book b;
    // The writer starts at row index 4 and column 0, so the first label lands in A5 and its value
    // in B5.
    BlockWriter w{b.engine(), 0, 4, 0};
    // The returned absolute address is what later formulas would refer to, and the row counter
    // moves on by one, from 4 to 5.
    EXPECT_EQ(w.input("Loan amount", 250000, "#,##0.00"), "$B$5");
    EXPECT_EQ(w.row, 5);
    // A formula that does not parse still yields its address and leaves the value cell blank
    // instead of throwing.
    EXPECT_EQ(w.formulaRow("Broken", "1+", ""), "$B$6");
    const auto& wb = b.session->workbook();
    EXPECT_EQ(b.at(4, 0).textView(), "Loan amount");
    EXPECT_TRUE(ModelStyle::isInput(wb.styles[wb.sheets[0]->styleID(4, 1)]));
    EXPECT_EQ(wb.styles[wb.sheets[0]->styleID(4, 1)].numberFormat, "#,##0.00");
    EXPECT_TRUE(b.at(5, 1).isBlank());
}

TEST(ScheduleWriter, LiveSheetFormulas) {
    Book b;
    // The result of the lambda is passed back through perform, which is how the test learns the
    // index of the sheet just created.
    const auto live = b.session->perform("Insert", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        return ScheduleWriter::insertFormulas(e, std::nullopt, "Amortization", "Loan", loan(0.065, 120));
    });
    const auto s = live.sheet;
    EXPECT_EQ(b.at(11, 0, s).textView(), "Totals");
    EXPECT_EQ(b.at(12, 0, s).textView(), "Total interest");
    EXPECT_EQ(b.at(16, 0, s).textView(), "Amortization schedule");
    // B5 holds the principal, B6 the annual rate, B7 the payments per year and B8 the number of
    // payments. The rate per period in B9 is the plain quotient here: 0.065 / 12 = 0.0054167.
    EXPECT_EQ(formulaAt(b, s, "B9"), "=$B$6/$B$7");
    EXPECT_EQ(formulaAt(b, s, "B10"), "=IF($B$9=0,ROUND($B$5/$B$8,2),ROUND($B$5*$B$9/(1-(1+$B$9)^(-$B$8)),2))");
    // The schedule starts in row 19, so 120 payments end in row 19 + 120 − 1 = 138, and the sum
    // must cover exactly that span.
    EXPECT_EQ(formulaAt(b, s, "B13"), "=SUM(C19:C138)");
    // The first row has no earlier balance and takes its interest from the principal: 250,000 ×
    // 0.0054167 rounds to 1,354.17, which leaves 1,484.53 of the 2,838.70 payment for principal.
    EXPECT_EQ(formulaAt(b, s, "C19"), "=ROUND($B$5*$B$9,2)");
    // Principal is the payment less interest, capped at the previous balance so that the balance
    // cannot fall below zero.
    EXPECT_EQ(formulaAt(b, s, "D20"), "=MIN($B$10-C20,E19)");
    // The last row repays whatever balance is left instead of the regular amount. This absorbs the
    // cents that rounding accumulated, and E138 comes out at zero.
    EXPECT_EQ(formulaAt(b, s, "D138"), "=E137");
    EXPECT_EQ(formulaAt(b, s, "E138"), "=E137-D138");
    EXPECT_DOUBLE_EQ(valueAt(b, s, "B10"), 2838.70);
    EXPECT_NEAR(valueAt(b, s, "E138"), 0, 1e-9);

    auto t = loan(0.065, 12);
    // Compounding twice a year no longer matches the payment frequency, so the sheet needs a row
    // for it and the conversion formula checked below. With 6.5 % the rate per period is
    // 1.0325^(1/6) − 1, about 0.5345 %, not 0.5417 %.
    t.compounding = FinanceModels::Compounding::times(2);
    t.type.kind = FinanceModels::LoanType::Kind::fixedPrincipal;
    const auto other = b.session->perform("Insert", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        return ScheduleWriter::insertFormulas(e, std::nullopt, "Amortization", "Loan", t);
    });
    // The name Amortization is already taken by the first insertion, so the second sheet gets a
    // number.
    EXPECT_EQ(b.session->workbook().sheets[static_cast<std::size_t>(other.sheet)]->name(), "Amortization 2");
    EXPECT_EQ(formulaAt(b, other.sheet, "B10"), "=(1+$B$6/$B$8)^($B$8/$B$7)-1");
    // A loan with fixed principal has no level payment, so no such cell is recorded. The dropped
    // row makes up for the added compounding row, and the schedule still begins in row 19.
    EXPECT_FALSE(other.cells.contains("payment"));
    // Each instalment repays 250,000 / 12, rounded to 20,833.33, and is again capped at what is
    // owed.
    EXPECT_EQ(formulaAt(b, other.sheet, "D19"), "=MIN(ROUND($B$5/$B$9,2),$B$5)");
}

// One payment formula covers every rate: a schedule inserted at 0 % follows the rate input to 6 %, and
// one inserted at 6 % gives the plain division at 0 % instead of a division by zero.
TEST(ScheduleWriter, LivePaymentFollowsTheRateAcrossZero) {
    const struct {
        double inserted, edited, expected;
    } cases[] = {{0, 0.06, 2775.51}, {0.06, 0, 2083.33}};
    for (const auto& c : cases) {
        Book b;
        const auto live = b.session->perform("Insert", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            return ScheduleWriter::insertFormulas(e, std::nullopt, "Amortization", "Loan", loan(c.inserted, 120));
        });
        // B6 is the annual rate, the one input changed; the payment and the 120 rows must follow
        // from formulas alone.
        setNumber(b, live.sheet, "B6", c.edited);
        EXPECT_DOUBLE_EQ(valueAt(b, live.sheet, "B10"), c.expected) << c.inserted << " → " << c.edited;
        // At 0 % the rounded payment of 2,083.33 leaves 2,083.73 after 119 payments, so this holds
        // only because the last row repays the remaining balance.
        EXPECT_NEAR(valueAt(b, live.sheet, "E138"), 0, 1e-9) << "the schedule still ends at zero";
    }
}

TEST(AmortizationTool, InsertActionsAreOneUndoStepEach) {
    Book b;
    auto v = FormValues(AmortizationTool::descriptor().fields);
    // Rounding down is what makes the live action unable to use formulas. It must then insert
    // values and give the reason in its return text, not fail.
    v.setChoice("rounding", "down");
    const auto s = b.run(AmortizationTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done));
    const auto& live = s.result->actions[1];
    EXPECT_EQ(live.perform(*b.session), "Inserted as values on “Amortization”: Only half-up rounding can be reproduced with the ROUND function.");
    // The second action must neither overwrite nor reuse the sheet made by the first, hence the
    // numbered name.
    EXPECT_EQ(s.result->actions[0].perform(*b.session), "Schedule inserted as values on sheet “Amortization 2”");
    // Eight assumption rows from row 5, then one empty row before each heading.
    EXPECT_EQ(b.at(11, 0, 2).textView(), "Rounding to the cent");
    EXPECT_TRUE(b.at(12, 0, 2).isBlank());
    EXPECT_EQ(b.at(13, 0, 2).textView(), "Totals");
    EXPECT_EQ(b.at(14, 0, 2).textView(), "Total interest");
    EXPECT_TRUE(b.at(18, 0, 2).isBlank());
    EXPECT_EQ(b.at(19, 0, 2).textView(), "Amortization schedule");
    EXPECT_EQ(b.session->sheetIndex(), 2) << "each inserted after the active sheet and made active";
    EXPECT_EQ(b.session->workbook().sheets.size(), 3u);
    // Two undos bring back the single original sheet, so creating a sheet and filling it count as
    // one step.
    b.session->undo();
    b.session->undo();
    EXPECT_EQ(b.session->workbook().sheets.size(), 1u);
}

// The DCF grid comes from the sheet model itself; its centre must equal the library's value per share.
TEST(DCFTool, SensitivityAndInsertion) {
    Book b;
    auto s = b.run(DCFTool::descriptor(), FormValues(DCFTool::descriptor().fields));
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto* grid = s.result->table("Sensitivity of the value per share");
    ASSERT_TRUE(grid);
    // Row 0 holds the corner label and column headings, and column 0 the rates, so the values
    // occupy rows and columns 1 to 5 with the base case at [3][3].
    EXPECT_EQ(grid->rows[0][0].textView(), "WACC \\ terminal growth");
    EXPECT_EQ(grid->rows[1][0].textView(), "7.50%");
    EXPECT_NEAR(num(grid->rows[3][3]), number(*s.result, "Value per share"), 1e-6);
    // Compares two opposite corners: the lowest rate with the highest growth against the highest
    // rate with the lowest growth. Swapped axes or a reversed order would show here.
    EXPECT_GT(num(grid->rows[1][5]), num(grid->rows[5][1])) << "a lower rate and higher growth value the firm more";

    const auto& insert = s.result->actions.at(0);
    EXPECT_EQ(insert.perform(*b.session), "Live DCF model inserted on sheet “DCF” (8 defined names)");
    // Defined names must be distinct in the workbook, so a second model needs suffixed names, as
    // DCF_ValuePerShare_2 confirms, while the first set keeps pointing at the first sheet.
    EXPECT_EQ(insert.perform(*b.session), "Live DCF model inserted on sheet “DCF 2” (8 defined names)");
    const auto& wb = b.session->workbook();
    ASSERT_TRUE(wb.definedName("DCF_ValuePerShare_2"));
    EXPECT_EQ(wb.definedName("DCF_WACC")->formula, "DCF!$B$6");
    // Cutting four characters removes the sheet prefix “DCF!” and leaves the absolute cell
    // address. The position is read from the name, so the test does not depend on the model's row
    // layout.
    const auto ref = *DiduzCore::CellRef::fromA1(wb.definedName("DCF_ValuePerShare")->formula.substr(4));
    b.engine().recalculate();
    EXPECT_NEAR(num(b.at(ref.row, ref.col, 1)), number(*s.result, "Value per share"), 1e-6) << "the live sheet values like the library";

    auto v = FormValues(DCFTool::descriptor().fields);
    // The default growth list does not hold three percentages, so changing only the number of
    // years makes the two fields disagree.
    v.setInt("years", 3);
    EXPECT_EQ(b.run(DCFTool::descriptor(), v).message,
              "“Revenue growth (%)” needs one percentage, or exactly 3 percentages (one per projection year).");
    // The form still carries the mismatched three years, so this message also shows that the
    // capital weights are checked before the growth list.
    v.setChoice("rateMode", "capm");
    v.setNumber("equityWeight", 0);
    v.setNumber("debtWeight", 0);
    EXPECT_EQ(b.run(DCFTool::descriptor(), v).message, "The market values of equity and debt cannot both be zero.");
}

TEST(DCFSensitivity, ExitMultipleAxes) {
    FinanceModels::DCFAssumptions a;
    a.discountRate = FinanceModels::FixedRate{0.085};
    a.terminal = FinanceModels::ExitMultiple{1.5};
    const auto x = DCFSensitivity::axes(a);
    // The multiples step by 1 about the base of 1.5. Two steps down would be −0.5, which is not
    // offered, so four values remain instead of five.
    EXPECT_EQ(x.parameters, (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
    // Comparing vectors of doubles with EXPECT_EQ is exact, so the rates must equal these literals
    // to the last bit.
    EXPECT_EQ(x.rates, (std::vector<double>{0.075, 0.08, 0.085, 0.09, 0.095}));
}

// The append action writes into the sheet the series came from, found by its id after a sheet was
// inserted before it, and refuses cells that are no longer empty.
TEST(ForecastTool, AppendFollowsTheSheetAndRefusesFilledCells) {
    Book b({"Data"});
    b.columns({"y"}, {{3, 5, 7, 9, 11, 13}});
    auto v = FormValues(ForecastTool::descriptor().fields);
    // The flag marks A1 as a heading, which leaves six observations in A2:A7 and makes A8 the
    // first free cell below them.
    v.setRange("data", "A1:A7", true);
    v.setInt("horizon", 2);
    const auto s = b.run(ForecastTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    // Inserting at index 0 pushes Data to index 1. An action that had remembered the index would
    // now write into the wrong sheet.
    b.session->perform("Insert sheet", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) { return e.addSheet("First", 0); });
    const auto& append = s.result->actions.at(0);
    EXPECT_EQ(append.perform(*b.session), "2 forecasts written to A8:A9");
    EXPECT_NEAR(num(b.at(7, 0, 1)), 15, 1e-9);
    EXPECT_TRUE(b.at(7, 0, 0).isBlank()) << "nothing written into the inserted sheet";
    // A8:A9 now hold the first run's forecasts, so a repeat must throw a ToolError. Another
    // exception type is not caught and would fail the test too.
    try {
        append.perform(*b.session);
        ADD_FAILURE();
    } catch (const ToolError&) {
    }
}

// Dates are numbers, but a month column beside the sales is their time axis: the form starts on the sales,
// whether the range was loaded or typed afresh.
TEST(ForecastTool, StartsOnTheValuesBesideTheirDates) {
    Book b({"Series"});
    b.columns({"Month", "Sales"}, {{45292, 45323, 45352, 45383, 45413}, {120, 131, 128, 140, 151}});
    // The month numbers become recognisable as dates through this number format, set on A2:A6
    // without the heading.
    b.engine().setStyle(0, RangeRef(1, 0, 5, 0), [](DiduzCore::CellStyle& st) { st.numberFormat = "mmm yyyy"; });
    for (const bool reset : {false, true}) {
        auto v = FormValues(ForecastTool::descriptor().fields);
        v.setRange("data", "Series!A1:B6", true);
        ToolInputResolver::applyColumnDefaults(ForecastTool::descriptor(), v, *b.session, reset);
        EXPECT_EQ(v.columnIndex("series"), 1) << "reset " << reset;
    }
}

// Matching is by substring in item order, so the pre-tax keyword "ebt" takes "Total debt" before debt is tried.
TEST(RatioMapping, EnglishAndFrenchLabels) {
    const std::vector<std::string> labels{"Chiffre d’affaires", "Coût des ventes", "Résultat d'exploitation", "EBITDA",
                                          "Minority interest",  "Intérêts",        "Cash flow from operations", "Trésorerie",
                                          "Total debt",         "Capitaux propres"};
    const auto m = RatioMapping::autoMatch(labels);
    const std::pair<const char*, std::int64_t> expected[] = {{"revenue", 0}, {"costOfGoodsSold", 1}, {"operatingIncome", 2}, {"interestExpense", 5},
                                                              {"cash", 7},    {"pretaxIncome", 8},    {"equity", 9}};
    // −9 stands for a missing item in the comparison. It cannot be confused with a row, nor with
    // −1, which means an explicit none.
    for (const auto& [id, row] : expected) EXPECT_EQ(m.contains(id) ? m.at(id) : -9, row) << id;
    // Minority interest and Cash flow from operations contain the words interest and cash, yet
    // those items belong to rows 5 and 7. Neither these rows nor EBITDA may be taken by anything.
    for (std::int64_t taken : {3, 4, 6}) {
        for (const auto& [id, row] : m) {
            {
                EXPECT_NE(row, taken) << id << " must not take row " << taken;
            }
        }
    }
    // Malformed parts are skipped without an error: an empty part, a row that is not a number, a
    // second equals sign and a part with none. Only the cash entry survives.
    EXPECT_EQ(RatioMapping::decode("cash=4;;revenue=x;equity=2=3;debt"), (RatioMapping::Mapping{{"cash", 4}}));
    EXPECT_EQ(RatioMapping::encode({{"revenue", 0}, {"cash", 4}}), "cash=4;revenue=0");
    // Manual choices are laid over the automatic match. −1 removes an item that had matched, while
    // 99 lies beyond the ten labels and leaves the automatic row in place.
    const auto r = RatioMapping::resolve(labels, {{"cash", -1}, {"equity", 99}});
    EXPECT_FALSE(r.contains("cash"));
    EXPECT_EQ(r.at("equity"), 9) << "a row past the labels is ignored";
}

TEST(RatiosTool, StatementInFrenchWithAPriorPeriod) {
    Book b;
    b.fill({{t("Poste"), t("2025"), t("2024")},
            {t("Chiffre d'affaires"), n(1000), n(900)},
            {t("Coût des ventes"), n(600), n(540)},
            {t("Résultat net"), n(100), n(80)},
            {t("Actif à court terme"), n(500), n(450)},
            {t("Passif à court terme"), n(250), n(250)},
            {t("Total de l'actif"), n(2000), n(1800)},
            {t("Capitaux propres"), n(800), n(700)}});
    auto v = FormValues(RatiosTool::descriptor().fields);
    v.setRange("data", "A1:C8", true);
    v.setColumn("labels", 0);
    v.setColumn("current", 1);
    v.setColumn("prior", 2);
    auto s = b.run(RatiosTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    EXPECT_DOUBLE_EQ(number(*s.result, "Current ratio"), 2);
    EXPECT_DOUBLE_EQ(number(*s.result, "Net margin"), 0.1);
    // The denominator is the mean of both periods, (800 + 700) / 2 = 750, which gives 13.33 %;
    // current equity alone would give 12.5 %.
    EXPECT_DOUBLE_EQ(number(*s.result, "Return on equity"), 100.0 / 750) << "average equity with a prior period";
    EXPECT_EQ(number(*s.result, "Debt to equity"), 0) << "no debt line counts as 0";
    EXPECT_TRUE(mentions(*s.result, "Flow ratios use the average"));
    v.setText("mapping", "equity=-1");
    s = b.run(RatiosTool::descriptor(), v);
    // The ratio stays in the list with a dash as its text when an input is missing, so metric is
    // expected to find it and the pointer is used directly.
    EXPECT_EQ(metric(*s.result, "Return on equity")->value.textView(), "\xE2\x80\x94") << "an explicit None unmatches the item";
    b.fill({{t("foo"), n(1)}, {t("bar"), n(2)}}, 20, 0);
    v.setRange("data", "A21:B22", false);
    // The new range has only two columns, so the prior-period choice is cleared before the run.
    v.put("prior", std::nullopt);
    EXPECT_EQ(b.run(RatiosTool::descriptor(), v).message, "No statement line could be matched. Check the label column or map the lines manually.");
}
