/*
 * Writes a loan schedule to a new sheet, either as fixed values or as formulas that recalculate.
 * formulaObstacle() decides whether a loan can be expressed as formulas and has to be consulted
 * before insertFormulas(), which does not check again. insertValues() accepts any computed
 * schedule and takes its columns from scheduleTable(), the same table the studio displays. Both
 * writers move down the sheet through a BlockWriter whose row counter advances with each block, so
 * the order of the calls is the layout.
 */
#include "FinanceStudio/Loans/ScheduleWriter.hpp"

#include <algorithm>

#include "AnalysisKit/Model/ReportWriter.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "FinanceModels/Money.hpp"
#include "FinanceStudio/Support/BlockWriter.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio::ScheduleWriter {

using AnalysisKit::CellFormat;
using DiduzCore::Value;
using FinanceModels::LoanType;
using FinanceModels::Money::toDouble;

namespace {

// Adds a sheet under a unique name and returns its index. A position past the end is reduced to
// the sheet count: position 5 in a workbook of 3 sheets becomes 3. Without a position the choice
// is left to the engine.
std::int64_t addSheet(DiduzCore::CalcEngine& engine, std::optional<std::int64_t> at, const std::string& name) {
    const auto count = static_cast<std::int64_t>(engine.workbook().sheets.size());
    const std::string unique = AnalysisKit::ReportWriter::uniqueSheetName(name, engine.workbook());
    return engine.addSheet(unique, at ? std::optional<std::int64_t>(std::min(*at, count)) : std::nullopt);
}

// The first column is wide because it holds the labels and notes as well as the period numbers.
void widths(DiduzCore::CalcEngine& engine, std::int64_t sheet, std::int64_t columns) {
    engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
        meta.colWidths[0] = 250;
        for (std::int64_t c = 1; c < columns; ++c) meta.colWidths[c] = 112;
    });
}

// Rows are counted from 0 in the engine but from 1 in formula text, so row 18 is written as "19".
std::string row1(std::int64_t r) { return std::to_string(r + 1); }

}  // namespace

// Returns the first reason why formulas cannot reproduce the schedule, or nothing if they can.
// Since the answer is shown to the user, each return is a complete sentence.
std::optional<std::string> formulaObstacle(const FinanceModels::LoanTerms& terms, const AmortizationTool::HasFunction& hasFunction) {
    if (!terms.extraPayments.empty() || terms.recurringExtraPayment > Platform::Decimal() || terms.paymentOverride)
        return T("Extra or overridden payments shorten the loan, which a fixed block of formulas cannot follow.");
    if (terms.type.kind == LoanType::Kind::balloon)
        return T("Balloon loans are inserted as values (the final balloon settlement has no faithful formula layout).");
    if (terms.rounding.mode != FinanceModels::MoneyRounding::Mode::halfUp)
        return T("Only half-up rounding can be reproduced with the ROUND function.");
    if (!hasFunction("ROUND")) return T("The ROUND function is not available in this workbook's function library.");
    // EXP is required only for continuous compounding; the other rate formulas need just
    // operators.
    if (terms.compounding && terms.compounding->kind == FinanceModels::Compounding::Kind::continuous && !hasFunction("EXP"))
        return T("The EXP function (continuous compounding) is not available in this workbook's function library.");
    return std::nullopt;
}

// Builds the table with its heading as row 0 and the payments from row 1 on, an arrangement
// insertValues() relies on. The extra payment column exists only if something extra was paid, so
// the balance is in column 4 or 5 and is best found as the last column.
AnalysisKit::ReportTable scheduleTable(const FinanceModels::AmortizationSchedule& schedule, std::optional<std::string> title) {
    const bool extra = schedule.totalExtra > Platform::Decimal();
    std::vector<Value> head{Value::text(T("Period")), Value::text(T("Payment")), Value::text(T("Interest")), Value::text(T("Principal"))};
    if (extra) head.push_back(Value::text(T("Extra payment")));
    head.push_back(Value::text(T("Balance")));
    std::vector<std::vector<Value>> rows{std::move(head)};
    for (const auto& r : schedule.rows) {
        std::vector<Value> line{Value::num(double(r.period)), Value::num(toDouble(r.payment)), Value::num(toDouble(r.interest)),
                                Value::num(toDouble(r.principal))};
        if (extra) line.push_back(Value::num(toDouble(r.extra)));
        line.push_back(Value::num(toDouble(r.balance)));
        rows.push_back(std::move(line));
    }
    std::map<std::int64_t, CellFormat> formats{{0, CellFormat::integerFormat()}};
    // The column count is taken from the heading, so the optional column gets the money format
    // too.
    for (std::int64_t c = 1; c < static_cast<std::int64_t>(rows.front().size()); ++c) formats[c] = CellFormat::money();
    return AnalysisKit::ReportTable(std::move(title), std::move(rows), 1, false, std::move(formats));
}

// Writes assumptions, totals, schedule and notes from top to bottom and returns the sheet index.
// The assumptions are plain records here; editing them changes nothing else.
std::int64_t insertValues(DiduzCore::CalcEngine& engine, std::optional<std::int64_t> at, const std::string& name,
                          const std::string& title, const std::vector<AmortizationTool::AssumptionRow>& assumptions,
                          const FinanceModels::AmortizationSchedule& schedule, const std::vector<std::string>& notes) {
    const std::int64_t sheet = addSheet(engine, at, name);
    BlockWriter w{engine, sheet, 0, 0};
    w.title(title);
    w.note(T("Schedule inserted as values: it does not recalculate when the assumptions below are edited."));
    w.heading(T("Assumptions (as computed)"));
    for (const auto& a : assumptions) {
        // A value that is neither number nor text leaves its cell as an empty string.
        if (a.value.isNumber()) w.valueRow(a.label, *a.value.num(), a.format);
        else w.textRow(a.label, a.value.isText() ? std::string(a.value.textView()) : std::string());
    }
    w.heading(T("Totals"));  // one empty row above
    const std::string money = "#,##0.00";
    w.valueRow(T("Total interest"), toDouble(schedule.totalInterest), money, true);
    w.valueRow(T("Total principal repaid"), toDouble(schedule.totalPrincipal), money);
    w.valueRow(T("Total paid"), toDouble(schedule.totalPaid), money, true);
    w.valueRow(T("Number of payments"), double(schedule.rows.size()), "0");
    w.heading(T("Amortization schedule"));
    const auto table = scheduleTable(schedule, std::nullopt);
    std::vector<std::string> head;
    for (const auto& v : table.rows.front()) head.emplace_back(v.textView());
    w.header(head);
    // The header call has moved the writer on, so this is the first payment row. The loop below
    // skips the table's heading and advances the table index and the sheet row together.
    const std::int64_t first = w.row, columns = static_cast<std::int64_t>(head.size());
    for (std::size_t i = 1; i < table.rows.size(); ++i, ++w.row)
        for (std::int64_t c = 0; c < columns; ++c)
            engine.set(sheet, w.row, c, DiduzCore::CellInput::value(table.rows[i][static_cast<std::size_t>(c)]));
    // Without payments the last row would lie above the first, so no range is formatted.
    if (!schedule.rows.empty()) {
        const std::int64_t last = w.row - 1;
        engine.setStyle(sheet, DiduzCore::RangeRef(first, 1, last, columns - 1), [&](DiduzCore::CellStyle& s) { s.numberFormat = money; });
        engine.setStyle(sheet, DiduzCore::RangeRef(first, 0, last, 0), [](DiduzCore::CellStyle& s) { s.numberFormat = "0"; });
    }
    if (!notes.empty()) {
        ++w.row;
        for (const auto& n : notes) w.note(n);
    }
    widths(engine, sheet, columns);
    return sheet;
}

// Expects terms that passed formulaObstacle(). A type other than fixed payment or fixed principal
// is laid out as interest-only. Returns the sheet index and the positions of the key cells.
LiveSheet insertFormulas(DiduzCore::CalcEngine& engine, std::optional<std::int64_t> at, const std::string& name,
                         const std::string& title, const FinanceModels::LoanTerms& terms) {
    LiveSheet out;
    const std::int64_t sheet = out.sheet = addSheet(engine, at, name);
    const std::string s = std::to_string(terms.rounding.scale);
    const std::string money = "#,##0." + std::string(static_cast<std::size_t>(std::max<std::int64_t>(1, terms.rounding.scale)), '0');
    BlockWriter w{engine, sheet, 0, 0};
    w.title(title);
    w.note(T("Live model: edit the blue input cells and the schedule recalculates."));
    w.heading(T("Assumptions"));
    // Has to be called before the row is written, because writing moves w.row on. Column 1 is
    // where the values stand.
    auto keep = [&](const char* key, std::int64_t r) { out.cells[key] = DiduzCore::CellRef(r, 1); };
    keep("principal", w.row);
    const std::string Pr = w.input(T("Loan amount"), toDouble(terms.principal), money);
    keep("rate", w.row);
    const std::string Ra = w.input(T("Annual interest rate"), terms.annualRate, "0.000%");
    keep("paymentsPerYear", w.row);
    const std::string Py = w.input(T("Payments per year"), terms.paymentsPerYear, "0");
    std::string Cm;
    const auto& c = terms.compounding;
    if (c && c->kind == FinanceModels::Compounding::Kind::perYear) Cm = w.input(T("Compounding periods per year"), c->perYear, "0");
    keep("periods", w.row);
    // Not an input cell, because the number of schedule rows is fixed when the sheet is made. Its
    // reference is therefore built by hand from the row just written.
    w.valueRow(T("Number of payments"), double(terms.periods), "0");
    const std::string Np = BlockWriter::absolute(w.row - 1, 1);
    keep("periodicRate", w.row);
    // With 6 % a year and 12 payments, no separate compounding gives 0.50000 %, continuous gives
    // 0.50125 %, and 2 compounding periods a year give 0.49386 %.
    const std::string rateFormula = !c ? Ra + "/" + Py
                                    : c->kind == FinanceModels::Compounding::Kind::continuous
                                        ? "EXP(" + Ra + "/" + Py + ")-1"
                                        : "(1+" + Ra + "/" + Cm + ")^(" + Cm + "/" + Py + ")-1";
    const std::string Rp = w.formulaRow(T("Rate per period"), rateFormula, "0.00000%");
    const auto kind = terms.type.kind;
    std::string Pm;
    // Only this type has a constant payment cell; Pm stays empty for the others and is not used in
    // their rows.
    if (kind == LoanType::Kind::fixedPayment) {
        keep("payment", w.row);
        // One formula for every rate the input may later hold: the annuity form divides by zero at 0 %.
        Pm = w.formulaRow(T("Regular payment"),
                          "IF(" + Rp + "=0,ROUND(" + Pr + "/" + Np + "," + s + "),ROUND(" + Pr + "*" + Rp + "/(1-(1+" + Rp + ")^(-" + Np +
                              "))," + s + "))",
                          money, true);
    }
    // The totals stand above the schedule but sum it, so its position is needed in advance. From K
    // come a blank row, a heading, three totals, a blank row, a heading and the column header,
    // hence 8. Adding a row in between means changing that number. With K = 10 and 120 payments, F
    // is 18 and L is 137, so interest is SUM(C19:C138).
    const std::int64_t K = w.row, F = K + 8, N = terms.periods, L = F + N - 1;
    w.row = K;
    w.heading(T("Totals"));  // on K + 1
    keep("totalInterest", w.row);
    w.formulaRow(T("Total interest"), "SUM(C" + row1(F) + ":C" + row1(L) + ")", money, true);
    keep("totalPrincipal", w.row);
    w.formulaRow(T("Total principal repaid"), "SUM(D" + row1(F) + ":D" + row1(L) + ")", money);
    keep("totalPaid", w.row);
    w.formulaRow(T("Total paid"), "SUM(B" + row1(F) + ":B" + row1(L) + ")", money, true);
    w.heading(T("Amortization schedule"));  // on K + 6
    w.header({T("Period"), T("Payment"), T("Interest"), T("Principal"), T("Balance")});
    out.cells["firstRow"] = DiduzCore::CellRef(F, 0);
    // For 1000 at 1 % per period over 2 payments of 507.51: row 1 has interest 10.00, principal
    // 497.51 and balance 502.49; row 2 has interest 5.02, principal 502.49 and again a payment of
    // 507.51.
    for (std::int64_t p = 1; p <= N; ++p) {
        const std::int64_t r = F + p - 1;
        const std::string n = row1(r), prev = p == 1 ? Pr : "E" + row1(r - 1);
        const bool lastRow = p == N;
        engine.set(sheet, r, 0, DiduzCore::CellInput::value(Value::num(double(p))));
        w.formula(r, 2, "ROUND(" + prev + "*" + Rp + "," + s + ")", money);
        std::string principal;
        // The last payment takes the entire remaining balance, which absorbs earlier rounding. In
        // other rows MIN keeps the principal from exceeding the balance when the user edits the
        // inputs.
        if (lastRow) principal = prev;
        else if (kind == LoanType::Kind::fixedPayment) principal = "MIN(" + Pm + "-C" + n + "," + prev + ")";
        else if (kind == LoanType::Kind::fixedPrincipal) principal = "MIN(ROUND(" + Pr + "/" + Np + "," + s + ")," + prev + ")";
        else principal = "0";
        w.formula(r, 3, principal, money);
        w.formula(r, 1, "C" + n + "+D" + n, money);
        // Rounding removes the tiny remainder binary subtraction can leave before it reaches the
        // next row. The last row subtracts a value from itself and needs no rounding.
        w.formula(r, 4, lastRow ? prev + "-D" + n : "ROUND(" + prev + "-D" + n + "," + s + ")", money);
    }
    engine.setStyle(sheet, DiduzCore::RangeRef(F, 0, L, 0), [](DiduzCore::CellStyle& st) { st.numberFormat = "0"; });
    // The loop addressed its rows directly, so the writer still stands on the first schedule row.
    // Without this jump the notes would overwrite the schedule; the 2 leaves one blank row.
    w.row = L + 2;
    w.note(T("Each interest amount is ROUND(balance × rate per period); the last payment clears the balance, so the schedule ends at 0."));
    w.note(T("The number of rows is fixed: to change the number of payments, insert a new schedule."));
    w.note(T("Formulas compute in binary floating point; a rounding tie can differ by one cent from the decimal schedule shown in the studio."));
    widths(engine, sheet, 5);
    return out;
}

}  // namespace FinanceStudio::ScheduleWriter
