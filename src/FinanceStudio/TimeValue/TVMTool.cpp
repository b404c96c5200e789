/*
 * Defines a form tool that solves the time-value equation for one of five quantities and reports
 * all of them. The "solve" choice steers everything: it hides the field of the unknown, leaves
 * that quantity unset in the solver's input, and picks the headline figure, its format and the
 * marked row in the report. run() reads the form by the field ids that make() sets, so an id
 * changed in one must be changed in the other. The equation itself is solved in the FinanceModels
 * library.
 */
#include <cmath>

#include "FinanceModels/TVM/TVM.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Support/Fin.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio::TVMTool {

using namespace AnalysisKit;
using FinanceModels::TVMVariable;

namespace {

// One table ties the solver's variable to the form's option id and its label. It fills the "Solve
// for" list and is searched again in run(), so both accept the same ids.
constexpr struct {
    TVMVariable variable;
    const char* id;
    // The label is a lookup key, not display text; it goes through T() at each use because the
    // table is a compile-time constant.
    const char* label;
} quantities[] = {{TVMVariable::periods, "periods", "Number of periods (N)"},
                  {TVMVariable::rate, "rate", "Annual rate (I/Y)"},
                  {TVMVariable::presentValue, "presentValue", "Present value (PV)"},
                  {TVMVariable::payment, "payment", "Payment (PMT)"},
                  {TVMVariable::futureValue, "futureValue", "Future value (FV)"}};

FormField::Visibility unless(std::string variable) {
    // The name is captured by value because the returned function lives on in the field after this
    // call ends.
    return [variable](const FormValues& v) { return v.choice("solve") != variable; };
}

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.tvm";
    d.title = T("Time Value of Money");
    d.group = T("Time value");
    d.systemImage = "clock.arrow.circlepath";
    d.summary = T("Solves for the number of periods, the interest rate, the present value, the payment or the future value from the other four.");
    std::vector<FieldOption> options;
    for (const auto& q : quantities) options.push_back({q.id, T(q.label)});
    // The names passed to unless() are option ids from the table, not field ids: the field "pv" is
    // hidden by "presentValue" and "n" by "periods".
    d.fields = {FormField::choice("solve", T("Solve for"), options, "payment"),
                FormField::number("n", T("Number of periods (N)"), 300, 0, std::nullopt, T("payments"), std::nullopt, unless("periods")),
                FormField::percent("rate", T("Annual rate (I/Y)"), 0.06, -0.99, std::nullopt, std::nullopt, unless("rate")),
                FormField::number("pv", T("Present value (PV)"), 200000, std::nullopt, std::nullopt, std::nullopt, std::nullopt, unless("presentValue")),
                FormField::number("pmt", T("Payment (PMT)"), -1288.6, std::nullopt, std::nullopt, std::nullopt, std::nullopt, unless("payment")),
                FormField::number("fv", T("Future value (FV)"), 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, unless("futureValue")),
                FormField::integer("ppy", T("Payments per year"), 12, 1, 365)};
    // The shared compounding fields are appended here so that they follow the payments per year,
    // to which their default option refers.
    for (auto& f : Fin::compoundingFields()) d.fields.push_back(std::move(f));
    d.fields.push_back(FormField::choice("timing", T("Payment timing"), {{"end", T("End of period")}, {"begin", T("Beginning of period")}}, "end"));
    d.conventions = {T("Sign convention: money received is positive, money paid is negative (as in Excel and HP/TI calculators)."),
                     T("Equation: PV·(1+i)^N + PMT·(1+i·k)·((1+i)^N − 1)/i + FV = 0, with i the rate per payment period and k = 1 for payments at the beginning, 0 at the end."),
                     T("When compounding differs from the payment frequency: i = (1 + r/m)^(m/p) − 1; continuous compounding: i = e^(r/p) − 1."),
                     T("The effective annual rate is (1+i)^p − 1. The nominal rate is reported in the chosen compounding."),
                     T("The rate is found by Brent's method on the sign change nearest the guess; an error is reported when the cash flows cannot balance.")};
    d.runTitle = T("Solve");
    d.run = run;
    // The demo changes nothing, as the field defaults already describe a solvable case.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues&) {};
    return d;
}

std::optional<double> present(const FormValues& v, std::string_view id, bool solved) {
    // An unset optional marks the unknown. A number left in the hidden field is ignored, so it
    // cannot conflict with the result.
    if (solved) return std::nullopt;
    return v.number(id);  // NaN when empty: the library names the missing quantity
}

// A result that is not finite becomes a blank cell instead of a NaN or infinity in the report.
Value finite(double x) { return std::isfinite(x) ? Value::num(x) : Value(); }

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const FormValues& v = input.values;
    const std::string solve = v.choice("solve");
    const auto* q = std::find_if(std::begin(quantities), std::end(quantities), [&](const auto& x) { return solve == x.id; });
    // An id that is not in the table stops the run here, before q is dereferenced below.
    if (q == std::end(quantities)) throw ToolError(T("Choose the variable to solve for."));
    // At least one payment a year, since the term in years divides by this number.
    const double ppy = static_cast<double>(std::max<std::int64_t>(1, v.int64("ppy")));
    FinanceModels::TVMInputs in;
    in.periods = present(v, "n", q->variable == TVMVariable::periods);
    in.annualRate = present(v, "rate", q->variable == TVMVariable::rate);
    in.presentValue = present(v, "pv", q->variable == TVMVariable::presentValue);
    in.payment = present(v, "pmt", q->variable == TVMVariable::payment);
    in.futureValue = present(v, "fv", q->variable == TVMVariable::futureValue);
    in.paymentsPerYear = ppy;
    // Stays empty for "same as payments"; the same optional is later turned into the report's
    // text, so the label matches what was solved.
    in.compounding = Fin::compounding(v);
    in.timing = v.choice("timing") == "begin" ? FinanceModels::PaymentTiming::begin : FinanceModels::PaymentTiming::end;
    const auto s = FinanceModels::TVM::solve(in, q->variable);

    // The solution carries all five quantities; this picks the one that was asked for, with the
    // future value as the remaining case.
    const double solvedValue = q->variable == TVMVariable::periods        ? s.periods
                               : q->variable == TVMVariable::rate         ? s.annualRate
                               : q->variable == TVMVariable::presentValue ? s.presentValue
                               : q->variable == TVMVariable::payment      ? s.payment
                                                                          : s.futureValue;
    // Periods keep four decimals because the solved count need not be whole.
    const CellFormat solvedFormat = q->variable == TVMVariable::periods ? CellFormat::fixed(4)
                                    : q->variable == TVMVariable::rate  ? CellFormat::percent(4)
                                                                        : CellFormat::money();
    std::optional<std::string> detail;
    if (q->variable == TVMVariable::periods) detail = T("payments");
    // By the formulas in the conventions, 6% a year paid and compounded monthly gives 0.5% per
    // period and 1.005^12 − 1, about 6.17%, as the effective rate.
    ResultBlock::Metrics metrics{Metric::number(T(q->label), solvedValue, solvedFormat, detail),
                                 Metric::number(T("Rate per period"), s.periodicRate, CellFormat::percent(5)),
                                 Metric::number(T("Effective annual rate"), s.effectiveAnnualRate, CellFormat::percent(4))};
    auto mark = [&](TVMVariable var, const char* label) {
        // The bytes are an em dash in UTF-8; only the solved quantity's row gets the suffix.
        return var == q->variable ? T(label) + " \xE2\x80\x94 " + T("solved") : T(label);
    };
    // The rows list given and solved quantities alike, taken from the solution and not from the
    // form, so the table shows one consistent set.
    std::vector<ReportTable::Entry> rows{
        {mark(TVMVariable::periods, "Number of periods (N)"), finite(s.periods), CellFormat::fixed(4)},
        {mark(TVMVariable::rate, "Annual rate (I/Y)"), finite(s.annualRate), CellFormat::percent(4)},
        {mark(TVMVariable::presentValue, "Present value (PV)"), finite(s.presentValue), CellFormat::money()},
        {mark(TVMVariable::payment, "Payment (PMT)"), finite(s.payment), CellFormat::money()},
        {mark(TVMVariable::futureValue, "Future value (FV)"), finite(s.futureValue), CellFormat::money()},
        {T("Payments per year"), Value::num(ppy), CellFormat::integerFormat()},
        {T("Compounding"), Value::text(Fin::compoundingLabel(in.compounding, ppy, input.locale)), CellFormat::autoFormat()},
        {T("Payment timing"), Value::text(s.timing == FinanceModels::PaymentTiming::begin ? T("Beginning of period") : T("End of period")),
         CellFormat::autoFormat()},
        {T("Rate per period"), finite(s.periodicRate), CellFormat::percent(5)},
        {T("Effective annual rate"), finite(s.effectiveAnnualRate), CellFormat::percent(4)},
        {T("Term in years"), finite(s.periods / ppy), CellFormat::fixed(2)}};
    std::vector<std::string> notes{T("Signs follow the cash-flow convention: amounts received are positive, amounts paid are negative.")};
    // The total needs a payment and a finite term. With the defaults it is 300 times about
    // -1288.60, or roughly -386,580.
    if (s.payment != 0 && std::isfinite(s.periods))
        notes.push_back(T("Sum of the payments over the term: %@ (not discounted).", {Fmt::money(s.periods * s.payment, input.locale)}));
    return ToolResult(T("Time Value of Money"), T("Solved for: %@", {T(q->label)}),
                      {{std::move(metrics)}, {ReportTable::keyValue(T("Solution"), std::make_pair(T("Quantity"), T("Value")), rows)},
                       ResultBlock::note(std::move(notes))},
                      {}, T("TVM"));
}

}  // namespace FinanceStudio::TVMTool
