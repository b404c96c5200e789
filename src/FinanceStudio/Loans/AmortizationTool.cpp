/*
 * Turns the loan form into a payment schedule, reports it, and inserts it into the workbook on
 * request. Form values pass through terms(), which calls parseExtras(), into the schedule
 * calculation, and run() lays the result out as metrics, totals, a chart and a table. The two
 * result actions keep their own copies of the terms and schedule and hand them to insert() when
 * triggered. insert() writes live formulas only if ScheduleWriter finds no obstacle, and values
 * otherwise. balanceChart() is shared with the Canadian mortgage tool.
 */
#include <charconv>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FinanceModels/Money.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Loans/ScheduleWriter.hpp"
#include "FinanceStudio/Support/Fin.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace FinanceStudio::AmortizationTool {

using namespace AnalysisKit;
using FinanceModels::LoanType;
using FinanceModels::MoneyRounding;
using FinanceModels::Money::toDouble;

namespace {

// These sentences tell the user how the numbers are made, so a change to the calculation, to the
// rounding fallback in terms() or to the payment rules has to be reflected here too.
std::vector<std::string> conventions() {
    return {T("Payments are in arrears (end of period). The rate per payment period is i = r/p, or (1 + r/m)^(m/p) − 1 when compounding differs from the payment frequency."),
            T("Fixed payment: round(P·i / (1 − (1+i)^−n)); balloon: round((P − B·(1+i)^−n)·i / (1 − (1+i)^−n)); fixed principal: interest + round(P/n); interest-only: interest, principal repaid with the last payment."),
            T("Each period: interest = round(balance × i), computed in exact decimal arithmetic; the scheduled principal never exceeds the balance."),
            T("The final payment is interest + remaining balance, so every schedule ends at exactly 0.00; the difference with the regular payment is reported as the final payment adjustment."),
            T("Extra payments reduce principal right after the regular payment, are capped at the balance and shorten the loan; the regular payment is not recast."),
            T("Rounding: to the cent, half-up by default (what banks and Excel ROUND do); half-even, down and up are available."),
            T("Not modelled: negative amortization (a payment below the interest is an error), payment recast after prepayment, annuity-due loans.")};
}

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.amortization";
    d.title = T("Loan Amortization");
    d.group = T("Loans");
    d.systemImage = "calendar.badge.clock";
    d.summary = T("Builds the payment-by-payment schedule of a loan, with totals, and inserts it into the workbook as values or as live formulas.");
    // The ids given here are the string keys terms() reads back, so renaming one means changing
    // both places. The same holds for the choice ids further down.
    d.fields = {FormField::number("principal", T("Loan amount"), 250000, 0.01),
                FormField::percent("rate", T("Annual interest rate"), 0.065, 0),
                FormField::integer("periods", T("Number of payments"), 120, 1, 1200),
                FormField::integer("ppy", T("Payments per year"), 12, 1, 365)};
    for (auto& f : Fin::compoundingFields()) d.fields.push_back(std::move(f));
    // terms() compares three of these ids as strings. "fixedPayment" is not among them: it is what
    // remains when none of the three matches.
    d.fields.push_back(FormField::choice("type", T("Loan type"),
                                         {{"fixedPayment", T("Fixed payment")}, {"fixedPrincipal", T("Fixed principal")},
                                          {"interestOnly", T("Interest-only")}, {"balloon", T("Balloon")}}));
    // The predicate ties this field to the balloon type. terms() also reads the amount only for
    // that type, so a number left here does not affect other loans.
    d.fields.push_back(FormField::number("balloon", T("Balloon amount"), 50000, 0, std::nullopt, std::nullopt, std::nullopt,
                                         [](const FormValues& v) { return v.choice("type") == "balloon"; }));
    d.fields.push_back(FormField::number("extra", T("Recurring extra payment"), 0, 0, std::nullopt, std::nullopt, T("Added to every payment; 0 for none.")));
    d.fields.push_back(FormField::text("extras", T("One-off extra payments"), "", T("period:amount, e.g. 12:5000, 24:5000")));
    d.fields.push_back(FormField::choice("rounding", T("Rounding to the cent"),
                                         {{"halfUp", T("Half up")}, {"halfEven", T("Half even (banker's)")}, {"down", T("Down")}, {"up", T("Up")}}));
    d.conventions = conventions();
    d.runTitle = T("Build Schedule");
    // The descriptor's callback receives only the input, while run() also needs a way to ask which
    // functions exist. The lambda supplies the standard registry lookup; another caller of run()
    // can pass a different one.
    d.run = [](const ToolInput& in) { return run(in, standardFunction); };
    d.demo = [](DiduzUI::WorkbookSession&, FormValues&) {};
    return d;
}

std::string trimmed(std::string_view s) {
    return std::string(Platform::trimWhitespace(s));
}

}  // namespace

bool standardFunction(std::string_view name) { return DiduzCore::FunctionRegistry::standard()->lookup(name) != nullptr; }

const ToolDescriptor& descriptor() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and later calls cost nothing.
    static const ToolDescriptor d = make();
    return d;
}

// Parses text such as "12:5000; 24:5000" into extra payments keyed by payment number. Any
// malformed entry rejects the whole text with one ToolError that names the separator suited to the
// locale; empty text gives an empty map.
std::map<std::int64_t, Platform::Decimal> parseExtras(std::string_view text, std::string_view locale) {
    const bool comma = AnalysisKit::Fmt::decimalSeparator(locale) == ",";
    const ToolError bad(T("One-off extra payments must be written as period:amount, separated by %@ (for example 12:5000).", {comma ? ";" : ","}));
    std::map<std::int64_t, Platform::Decimal> out;
    // Starts with one empty entry so that back() is valid for the first character.
    std::vector<std::string> entries{""};
    for (char ch : text) {
        // A comma separates entries only where it is not the decimal separator. With a decimal
        // point, "12:5,000" therefore splits into "12:5" and "000", and the second part is
        // rejected for having no period instead of being read as 5000.
        if (ch == ';' || ch == '\n' || (!comma && ch == ',')) entries.emplace_back();
        else entries.back() += ch;
    }
    for (const auto& entry : entries) {
        if (entry.empty()) continue;
        std::vector<std::string> pieces;
        std::string cur;
        // The added colon flushes the last piece through the same branch as the others: "12:5000"
        // yields "12" at the first colon and "5000" at the added one.
        for (char ch : entry + ":") {
            if (ch == ':') {
                if (!cur.empty()) pieces.push_back(trimmed(cur));
                cur.clear();
            } else {
                cur += ch;
            }
        }
        if (pieces.size() != 2) throw bad;
        std::string_view p = pieces[0];
        // from_chars does not accept a leading plus sign, so one is removed first. The end pointer
        // check below rejects trailing characters such as "12x", and a period of zero or less is
        // refused because payments count from 1.
        if (!p.empty() && p.front() == '+') p.remove_prefix(1);
        std::int64_t period = 0;
        const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), period);
        if (p.empty() || ec != std::errc() || end != p.data() + p.size() || period < 1) throw bad;
        std::string amountText = pieces[1];
        // from_chars reads only a point as the decimal mark, whatever the locale, so "250,50"
        // becomes "250.50" first.
        if (comma) std::replace(amountText.begin(), amountText.end(), ',', '.');
        double amount = 0;
        const auto [aend, aec] = std::from_chars(amountText.data(), amountText.data() + amountText.size(), amount);
        // from_chars also accepts "inf" and "nan". The negated comparison catches NaN, for which
        // every ordering test is false, as well as negative amounts; isfinite stops infinity. Zero
        // is allowed.
        if (amountText.empty() || aec != std::errc() || aend != amountText.data() + amountText.size() || !(amount >= 0) || !std::isfinite(amount))
            throw bad;
        // Repeated periods add up instead of replacing each other: "12:5000; 12:1000" gives 6000
        // at payment 12.
        out[period] = out[period] + FinanceModels::Money::decimal(amount);
    }
    return out;
}

// Converts the form into loan terms, turning amounts into decimals so that the schedule does not
// work on binary doubles. Throws the ToolError of parseExtras() if the one-off payments cannot be
// read.
FinanceModels::LoanTerms terms(const ToolInput& input) {
    const FormValues& v = input.values;
    FinanceModels::LoanTerms t;
    const std::string type = v.choice("type");
    if (type == "fixedPrincipal") t.type.kind = LoanType::Kind::fixedPrincipal;
    else if (type == "interestOnly") t.type.kind = LoanType::Kind::interestOnly;
    else if (type == "balloon") t.type = {LoanType::Kind::balloon, FinanceModels::Money::decimal(v.number("balloon"))};
    // An unrecognised rounding id falls back to half-up. The 2 is the number of decimals, which
    // insertFormulas() also uses as the digits argument of ROUND.
    t.rounding = {FinanceModels::roundingModeFromString(v.choice("rounding")).value_or(MoneyRounding::Mode::halfUp), 2};
    t.principal = FinanceModels::Money::decimal(v.number("principal"));
    t.annualRate = v.number("rate");
    // At least one payment and one payment per year, whatever the form holds: both serve as
    // divisors later, and the live sheet needs at least one schedule row.
    t.periods = std::max<std::int64_t>(1, v.int64("periods"));
    t.paymentsPerYear = static_cast<double>(std::max<std::int64_t>(1, v.int64("ppy")));
    t.compounding = Fin::compounding(v);
    t.extraPayments = parseExtras(v.text("extras"), input.locale);
    // A recurring extra that is not a finite number counts as none.
    t.recurringExtraPayment = FinanceModels::Money::decimal(std::isfinite(v.number("extra")) ? v.number("extra") : 0);
    return t;
}

std::string typeLabel(const LoanType& type) {
    switch (type.kind) {
    case LoanType::Kind::fixedPrincipal: return T("Fixed principal");
    case LoanType::Kind::interestOnly: return T("Interest-only");
    case LoanType::Kind::balloon: return T("Balloon");
    default: return T("Fixed payment");
    }
}

std::string roundingLabel(MoneyRounding::Mode mode) {
    switch (mode) {
    case MoneyRounding::Mode::halfEven: return T("Half even (banker's)");
    case MoneyRounding::Mode::down: return T("Down");
    case MoneyRounding::Mode::up: return T("Up");
    default: return T("Half up");
    }
}

// Lists the inputs as label, value and number format for the sheet of inserted values. Numeric
// values are written with their format and the others as text, so the kind of Value chosen here
// decides how the row appears.
std::vector<AssumptionRow> assumptions(const FinanceModels::LoanTerms& t, std::string_view locale) {
    std::vector<AssumptionRow> rows{{T("Loan amount"), Value::num(toDouble(t.principal)), "#,##0.00"},
                                    {T("Annual interest rate"), Value::num(t.annualRate), "0.000%"},
                                    {T("Number of payments"), Value::num(double(t.periods)), "0"},
                                    {T("Payments per year"), Value::num(t.paymentsPerYear), "0"},
                                    {T("Compounding"), Value::text(Fin::compoundingLabel(t.compounding, t.paymentsPerYear, locale)), ""},
                                    {T("Rate per period"), Value::num(t.periodicRate()), "0.00000%"},
                                    {T("Loan type"), Value::text(typeLabel(t.type)), ""}};
    if (t.type.kind == LoanType::Kind::balloon) rows.push_back({T("Balloon amount"), Value::num(toDouble(t.type.balloon)), "#,##0.00"});
    if (t.recurringExtraPayment > Platform::Decimal())
        rows.push_back({T("Recurring extra payment"), Value::num(toDouble(t.recurringExtraPayment)), "#,##0.00"});
    // The map is ordered by key, so the one-off payments are listed by ascending payment number.
    for (const auto& [period, amount] : t.extraPayments)
        rows.push_back({T("Extra payment at period %d", {}, {period}), Value::num(toDouble(amount)), "#,##0.00"});
    rows.push_back({T("Rounding to the cent"), Value::text(roundingLabel(t.rounding.mode)), ""});
    return rows;
}

// Plots the balance after each payment against the payment number. The starting principal is not a
// point, which is why the caption speaks of the balance after the first payment. An empty schedule
// gives an empty line and zeros in the caption.
ChartBlock balanceChart(const FinanceModels::AmortizationSchedule& schedule, std::string_view locale) {
    std::vector<double> x, y;
    for (const auto& r : schedule.rows) {
        x.push_back(double(r.period));
        y.push_back(toDouble(r.balance));
    }
    const double first = y.empty() ? 0 : y.front(), last = y.empty() ? 0 : y.back();
    return ChartBlock{T("Outstanding balance"),
                      ChartKit::lines({line(T("Balance"), y, x)}, T("Payment number"), T("Outstanding balance"), "#,##0", false),
                      T("Balance falling from %@ after the first payment to %@ after payment %d.",
                        {Fmt::money(first, locale), Fmt::money(last, locale)}, {static_cast<std::int64_t>(y.size())}),
                      220};
}

// Adds the schedule sheet, selects its first cell and returns the message for the user. A live
// request that meets an obstacle still succeeds, as values, and the reason appears both in a note
// on the sheet and in the message.
std::string insert(DiduzUI::WorkbookSession& session, const FinanceModels::LoanTerms& t,
                   const FinanceModels::AmortizationSchedule& schedule, bool live, const HasFunction& hasFunction) {
    const std::optional<std::string> reason = live ? ScheduleWriter::formulaObstacle(t, hasFunction) : std::nullopt;
    // The new sheet goes directly after the current one.
    const std::int64_t at = session.sheetIndex() + 1;
    const std::string locale = session.locale();
    // All edits happen inside one perform() call, under one action name, which is what lets the
    // insertion be undone in one step. The lambda returns the index of the sheet it created.
    const std::int64_t sheet = session.perform(T("Insert Amortization Schedule"), DiduzUI::MutationOrigin::interface,
                                               [&](DiduzCore::CalcEngine& engine) -> std::int64_t {
                                                   if (live && !reason)
                                                       return ScheduleWriter::insertFormulas(engine, at, T("Amortization"),
                                                                                             T("Loan amortization schedule"), t)
                                                           .sheet;
                                                   std::vector<std::string> notes;
                                                   if (reason) notes.push_back(T("Inserted as values instead of live formulas: %@", {*reason}));
                                                   return ScheduleWriter::insertValues(engine, at, T("Amortization"), T("Loan amortization schedule"),
                                                                                       assumptions(t, locale), schedule, notes);
                                               });
    session.select(DiduzCore::RangeRef(0, 0, 0, 0), std::nullopt, sheet);
    // The name is read back from the workbook because addSheet() may have changed "Amortization"
    // to keep sheet names unique.
    const std::string name = session.workbook().sheets[static_cast<std::size_t>(sheet)]->name();
    if (!live) return T("Schedule inserted as values on sheet “%@”", {name});
    if (reason) return T("Inserted as values on “%@”: %@", {name, *reason});
    return T("Live schedule inserted on sheet “%@”", {name});
}

// Computes the schedule once and uses it for the metrics, table, chart and both insert actions, so
// they agree to the cent.
ToolResult run(const ToolInput& input, const HasFunction& hasFunction) {
    const auto t = terms(input);
    const auto schedule = FinanceModels::Amortization::schedule(t);
    const std::int64_t count = static_cast<std::int64_t>(schedule.rows.size());
    // Only a fixed-payment loan without extras has one figure that can be called the regular
    // payment. Fixed-principal payments, for instance, shrink with the interest, so there the
    // label says it is the first payment.
    const bool level = !(schedule.totalExtra > Platform::Decimal()) && t.type.kind == LoanType::Kind::fixedPayment;
    ResultBlock::Metrics metrics{Metric::number(level ? T("Regular payment") : T("First payment"), toDouble(schedule.scheduledPayment), CellFormat::money()),
                                 Metric::number(T("Payments made"), double(count), CellFormat::integerFormat()),
                                 Metric::number(T("Total interest"), toDouble(schedule.totalInterest), CellFormat::money()),
                                 Metric::number(T("Total paid"), toDouble(schedule.totalPaid), CellFormat::money())};
    if (schedule.balloonPayment > Platform::Decimal())
        metrics.push_back(Metric::number(T("Balloon paid at maturity"), toDouble(schedule.balloonPayment), CellFormat::money()));
    std::vector<ReportTable::Entry> totals{{T("Total interest"), Value::num(toDouble(schedule.totalInterest)), CellFormat::money()},
                                          {T("Total principal repaid"), Value::num(toDouble(schedule.totalPrincipal)), CellFormat::money()}};
    if (schedule.totalExtra > Platform::Decimal())
        totals.push_back({T("Total extra payments"), Value::num(toDouble(schedule.totalExtra)), CellFormat::money()});
    totals.push_back({T("Total paid"), Value::num(toDouble(schedule.totalPaid)), CellFormat::money()});
    totals.push_back({T("Final payment adjustment"), Value::num(toDouble(schedule.finalPaymentAdjustment)), CellFormat::money()});
    totals.push_back({T("Rate per period"), Value::num(schedule.periodicRate), CellFormat::percent(5)});
    // Uses the payments actually made, not the number requested: 96 monthly payments give 96 / 12
    // = 8.00 years even if 120 were entered.
    totals.push_back({T("Term in years"), Value::num(double(count) / t.paymentsPerYear), CellFormat::fixed(2)});
    std::vector<std::string> notes;
    if (count < t.periods) notes.push_back(T("Extra payments retire the loan after %d payments instead of %d.", {}, {count, t.periods}));
    // Asks the same question as insert(), with the same terms and lookup, so the user learns
    // before pressing the button that values will be written.
    if (auto reason = ScheduleWriter::formulaObstacle(t, hasFunction))
        notes.push_back(T("“Insert as live formulas” will insert values for this loan: %@", {*reason}));
    std::vector<ResultBlock> blocks{{std::move(metrics)},
                                    {ReportTable::keyValue(T("Totals"), std::nullopt, totals)},
                                    {balanceChart(schedule, input.locale)},
                                    {ScheduleWriter::scheduleTable(schedule, T("Amortization schedule"))}};
    if (!notes.empty()) blocks.push_back(ResultBlock::note(std::move(notes)));
    // Builds both buttons from one recipe; the live flag selects what insert() writes and also
    // marks the formula button as the primary one.
    auto action = [&](std::string id, std::string title, std::string symbol, std::string help, bool live) {
        ResultAction a;
        a.id = std::move(id);
        a.title = std::move(title);
        a.systemImage = std::move(symbol);
        a.help = std::move(help);
        a.isPrimary = live;
        // Captures by value because the button is pressed after run() has returned, when its
        // locals no longer exist. The session is the one passed in at that time.
        a.perform = [t, schedule, live, hasFunction](DiduzUI::WorkbookSession& s) -> std::optional<std::string> {
            return insert(s, t, schedule, live, hasFunction);
        };
        return a;
    };
    std::vector<ResultAction> actions{
        action("insert-values", T("Insert Schedule as Values"), "tablecells",
               T("New sheet with the assumptions and the full schedule as values. One step to undo."), false),
        action("insert-formulas", T("Insert Schedule as Live Formulas"), "function",
               T("New sheet with blue input cells and a schedule of formulas that recalculates. One step to undo."), true)};
    return ToolResult(T("Loan Amortization"),
                      T("%@ at %@, %d payments (%@)", {Fmt::money(toDouble(t.principal), input.locale), Fmt::percent(t.annualRate, 3, input.locale),
                                                       typeLabel(t.type)},
                        {t.periods}),
                      std::move(blocks), std::move(actions), T("Amortization"));
}

}  // namespace FinanceStudio::AmortizationTool
