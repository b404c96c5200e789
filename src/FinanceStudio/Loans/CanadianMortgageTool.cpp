/*
 * Solves a Canadian mortgage from the form and presents the payment, the balance at the end of the
 * term and the full schedule. mortgage() turns form values into the model's input, solve() does
 * the arithmetic, and run() formats the result without recalculating amounts. The frequency table
 * feeds both the form's choices and the labels in the results. Insertion reuses ScheduleWriter and
 * the assumption rows and chart of the amortization tool, and writes values only.
 */
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FinanceModels/Loans/CanadianMortgage.hpp"
#include "FinanceModels/Money.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Loans/ScheduleWriter.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio::CanadianMortgageTool {

using namespace AnalysisKit;
using FinanceModels::CanadianPaymentFrequency;
using FinanceModels::Money::toDouble;

namespace {

// The ids link three places: the form choice, paymentFrequencyFromString() on the way in and
// toString() on the way out. An id that the parser does not know would be computed as monthly, and
// one that toString() does not return would be labelled as monthly.
constexpr struct {
    const char* id;
    const char* label;
} frequencies[] = {{"monthly", "Monthly"},   {"semiMonthly", "Semi-monthly"},        {"biWeekly", "Bi-weekly"},
                   {"weekly", "Weekly"},     {"acceleratedBiWeekly", "Accelerated bi-weekly"}, {"acceleratedWeekly", "Accelerated weekly"}};

// Finds the label by comparing the model's own name for the frequency with the table ids, and
// falls back to monthly if none matches.
std::string frequencyLabel(CanadianPaymentFrequency f) {
    const std::string_view raw = FinanceModels::toString(f);
    for (const auto& x : frequencies)
        if (raw == x.id) return T(x.label);
    return T("Monthly");
}

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.mortgage-ca";
    d.title = T("Canadian Mortgage");
    d.group = T("Loans");
    d.systemImage = "house";
    d.summary = T("Payment, schedule and term balance of a Canadian fixed-rate mortgage with semi-annual compounding, for regular and accelerated payment frequencies.");
    std::vector<FieldOption> options;
    // The choices come from the table, so a frequency added there appears in the form without a
    // change here.
    for (const auto& f : frequencies) options.push_back({f.id, T(f.label)});
    d.fields = {FormField::number("principal", T("Mortgage amount"), 400000, 0.01),
                FormField::percent("rate", T("Quoted annual rate"), 0.0514, 0),
                FormField::integer("years", T("Amortization"), 25, 1, 40, T("In years.")),
                FormField::integer("term", T("Term"), 5, 0, 40, T("In years; 0 for none.")),
                FormField::choice("frequency", T("Payment frequency"), options),
                FormField::choice("basis", T("Compounding"), {{"semi", T("Semi-annual (fixed rate)")}, {"monthly", T("Monthly (variable rate)")}})};
    // Text for the user that describes the model's formulas; it has to change along with them. The
    // compounding bases named here are the 2 and 12 periods a year set in mortgage().
    d.conventions = {
        T("Fixed-rate mortgages in Canada are quoted with semi-annual compounding, not in advance (Interest Act, R.S.C. 1985, c. I-15, s. 6): the rate per payment is i = (1 + j/2)^(2/f) − 1 for f payments a year."),
        T("Effective annual rate = (1 + j/2)² − 1. Variable-rate mortgages usually compound monthly (choose the monthly basis)."),
        T("Regular frequencies (12, 24, 26 or 52 payments a year): payment = round(P·i / (1 − (1+i)^−n)), n = amortization months × f / 12."),
        T("Accelerated bi-weekly = monthly payment ÷ 2 paid 26 times a year; accelerated weekly = monthly payment ÷ 4 paid 52 times a year. One extra monthly payment a year goes to principal, so the loan is retired early."),
        T("Balance at term end and interest paid during the term are read from the schedule after term months × f / 12 payments."),
        T("Amounts are rounded to the cent, half-up; interest each period is round(balance × i)."),
        T("Not modelled: lender-specific semi-monthly variants, prepayment penalties, mortgage-insurance premiums.")};
    d.runTitle = T("Compute");
    d.run = run;
    // The demo changes only the frequency, to an accelerated one, which makes the note about early
    // retirement part of the result.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) { v.setChoice("frequency", "acceleratedBiWeekly"); };
    return d;
}

// Builds the model's input from the form. The limits here hold whatever the form lets through, and
// the amounts are rounded to the cent.
FinanceModels::CanadianMortgage mortgage(const FormValues& v) {
    FinanceModels::CanadianMortgage m;
    m.principal = FinanceModels::Money::decimal(v.number("principal"));
    m.annualRate = v.number("rate");
    // The model counts in months: 25 years become 300. The lower bound of 1 rules out a mortgage
    // without payments, and the upper bound keeps the multiplication far from overflow.
    m.amortizationMonths = 12 * std::clamp<std::int64_t>(v.int64("years"), 1, 1000);
    const std::int64_t term = std::min<std::int64_t>(v.int64("term"), 1000);
    // A term of 0 means none, so termMonths is left unset instead of being stored as zero. A term
    // of 5 years becomes 60 months.
    if (term >= 1) m.termMonths = 12 * term;
    m.frequency = FinanceModels::paymentFrequencyFromString(v.choice("frequency")).value_or(CanadianPaymentFrequency::monthly);
    m.rounding = FinanceModels::MoneyRounding::cents();
    // Any basis other than "monthly" is treated as semi-annual, that is 2 compounding periods a
    // year.
    m.compounding = FinanceModels::Compounding::times(v.choice("basis") == "monthly" ? 12 : 2);
    return m;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

// Solves once and builds the metrics, summary, chart, table and insert action from that one
// result.
ToolResult run(const ToolInput& input) {
    const auto m = mortgage(input.values);
    const auto r = m.solve();
    // The label follows the frequency in the result, not the raw form choice, so it names what was
    // actually computed.
    const std::string label = frequencyLabel(r.frequency);
    // Taken from the model's input, so the wording below matches the compounding used. The exact
    // comparison works because mortgage() sets this to either 12 or 2.
    const bool monthlyBasis = m.compounding.perYear == 12;
    ResultBlock::Metrics metrics{Metric::number(T("Payment (%@)", {label}), toDouble(r.payment), CellFormat::money()),
                                 Metric::number(T("Effective annual rate"), r.effectiveAnnualRate, CellFormat::percent(4)),
                                 Metric::number(T("Total interest"), toDouble(r.totalInterest), CellFormat::money())};
    // The figures for the end of the term are optional. They are shown only when the solver
    // supplies them, so a missing value does not appear as a zero balance.
    if (r.balanceAtTermEnd) metrics.push_back(Metric::number(T("Balance at term end"), toDouble(*r.balanceAtTermEnd), CellFormat::money()));
    // Scheduled and actual payment counts are separate rows because accelerated payments can
    // finish the loan before the scheduled number is reached.
    std::vector<ReportTable::Entry> summary{
        {T("Mortgage amount"), Value::num(toDouble(m.principal)), CellFormat::money()},
        {T("Quoted annual rate"), Value::num(m.annualRate), CellFormat::percent(3)},
        {T("Payment frequency"), Value::text(label), CellFormat::autoFormat()},
        {T("Payments per year"), Value::num(r.paymentsPerYear), CellFormat::integerFormat()},
        {T("Payment"), Value::num(toDouble(r.payment)), CellFormat::money()},
        {T("Equivalent monthly payment"), Value::num(toDouble(r.monthlyPayment)), CellFormat::money()},
        {T("Rate per payment"), Value::num(r.periodicRate), CellFormat::percent(5)},
        {T("Effective annual rate"), Value::num(r.effectiveAnnualRate), CellFormat::percent(4)},
        {T("Scheduled payments"), Value::num(double(r.scheduledPayments)), CellFormat::integerFormat()},
        {T("Payments actually made"), Value::num(double(r.actualPayments)), CellFormat::integerFormat()},
        {T("Actual amortization (years)"), Value::num(r.actualAmortizationYears), CellFormat::fixed(2)},
        {T("Total interest"), Value::num(toDouble(r.totalInterest)), CellFormat::money()}};
    if (r.balanceAtTermEnd) summary.push_back({T("Balance at term end"), Value::num(toDouble(*r.balanceAtTermEnd)), CellFormat::money()});
    if (r.interestPaidDuringTerm)
        summary.push_back({T("Interest paid during the term"), Value::num(toDouble(*r.interestPaidDuringTerm)), CellFormat::money()});
    if (r.principalPaidDuringTerm)
        summary.push_back({T("Principal paid during the term"), Value::num(toDouble(*r.principalPaidDuringTerm)), CellFormat::money()});
    std::vector<std::string> notes;
    if (FinanceModels::isAccelerated(r.frequency))
        notes.push_back(T("Accelerated payments retire the mortgage in %@ years instead of %@.",
                          {Fmt::fixed(r.actualAmortizationYears, 2, true, input.locale), Fmt::fixed(double(m.amortizationMonths) / 12, 0, true, input.locale)}));
    // The same number fills both places in the formula. On the semi-annual basis with j = 5.14 %
    // and 12 payments a year, it reads (1 + 0.0514/2)^(2/12) − 1, about 0.4238 % per payment.
    const std::int64_t c = monthlyBasis ? 12 : 2;
    notes.push_back(T("Rate per payment i = (1 + j/%d)^(%d/f) − 1 with f = %@ payments a year.", {Fmt::number(r.paymentsPerYear, input.locale)}, {c, c}));
    // These rows go onto the inserted sheet and use spreadsheet number formats, unlike the summary
    // above, which uses CellFormat. A change to one list does not carry over to the other.
    std::vector<AmortizationTool::AssumptionRow> rows{
        {T("Mortgage amount"), Value::num(toDouble(m.principal)), "#,##0.00"},
        {T("Quoted annual rate"), Value::num(m.annualRate), "0.000%"},
        {T("Compounding"), Value::text(monthlyBasis ? T("Monthly (variable rate)") : T("Semi-annual (fixed rate)")), ""},
        {T("Payment frequency"), Value::text(label), ""},
        {T("Payment"), Value::num(toDouble(r.payment)), "#,##0.00"},
        {T("Rate per payment"), Value::num(r.periodicRate), "0.00000%"},
        {T("Effective annual rate"), Value::num(r.effectiveAnnualRate), "0.0000%"},
        {T("Amortization (years)"), Value::num(double(m.amortizationMonths) / 12), "0"}};
    ResultAction insert;
    insert.id = "insert-values";
    insert.title = T("Insert Schedule as Values");
    insert.systemImage = "tablecells";
    insert.help = T("New sheet with the assumptions and the full schedule as values. One step to undo.");
    insert.isPrimary = true;
    // Takes copies of the rows and the schedule, because the action runs after this function has
    // returned and its locals are gone.
    insert.perform = [rows, schedule = r.schedule, monthlyBasis](DiduzUI::WorkbookSession& s) -> std::optional<std::string> {
        const std::int64_t at = s.sheetIndex() + 1;
        // The compounding basis is repeated as a note, since the inserted values carry no formula
        // from which it could be read.
        const std::vector<std::string> notes{monthlyBasis ? T("Monthly compounding (variable rate); amounts rounded to the cent (half-up).")
                                                          : T("Semi-annual compounding, not in advance; amounts rounded to the cent (half-up).")};
        // The whole sheet is written within a single perform() call so that it forms one undo
        // step. The returned index is then used to select the sheet and to read its final name,
        // which may differ from "Mortgage" if that was taken.
        const std::int64_t sheet = s.perform(T("Insert Amortization Schedule"), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            return ScheduleWriter::insertValues(e, at, T("Mortgage"), T("Canadian mortgage schedule"), rows, schedule, notes);
        });
        s.select(DiduzCore::RangeRef(0, 0, 0, 0), std::nullopt, sheet);
        return T("Schedule inserted as values on sheet “%@”", {s.workbook().sheets[static_cast<std::size_t>(sheet)]->name()});
    };
    // The note block is added without a check for emptiness because the rate formula is always
    // among the notes.
    return ToolResult(T("Canadian Mortgage"),
                      T("%@ at %@ over %d years", {Fmt::money(toDouble(m.principal), input.locale), Fmt::percent(m.annualRate, 3, input.locale)},
                        {m.amortizationMonths / 12}),
                      {{std::move(metrics)},
                       {ReportTable::keyValue(T("Mortgage summary"), std::nullopt, summary)},
                       {AmortizationTool::balanceChart(r.schedule, input.locale)},
                       {ScheduleWriter::scheduleTable(r.schedule, T("Amortization schedule"))},
                       ResultBlock::note(std::move(notes))},
                      {std::move(insert)}, T("Mortgage"));
}

}  // namespace FinanceStudio::CanadianMortgageTool
